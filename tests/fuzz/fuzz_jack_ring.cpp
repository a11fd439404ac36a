// The JACK driver's input ring: the process thread's cycles write events (or count them lost
// when the ring is full), the reading thread takes whole records out into the input assembler,
// interleaved with the buffer operations decoded from the input. Checks that an event is lost
// only when the ring has no room for it, that every lost byte is reported once the ring has
// room again, that the reader stops only on a whole record the assembler has no room for, and,
// through the model in InputModel.h, what comes out of the assembler.
// Input: the ring's size, then operations; a cycle is a count of events, each a length and bytes.

#include "InputModel.h"
#include "platform/jack/InputRing.h"

#include <cstdint>
#include <deque>
#include <memory>

using namespace pelk;

namespace {

struct RingDeleter {
    void operator()(jack_ringbuffer_t* ring) const { jack_ringbuffer_free(ring); }
};

// What the ring holds, record by record: an event's bytes, or a loss of `lost` bytes.
struct Record {
    std::vector<std::uint8_t> bytes;
    bool loss = false;
    std::uint32_t lost = 0;
    std::size_t ringSize() const { return loss ? 4 : 4 + bytes.size(); }
};

class RingHarness {
public:
    RingHarness(std::size_t ringSize, fuzz::InputModel& model)
        : ring_(jack_ringbuffer_create(ringSize)), model_(model) {
        fuzz::check(ring_ != nullptr);
    }

    // One process cycle with these events.
    void cycle(const std::vector<std::span<const std::uint8_t>>& events) {
        flushMark([&] { writer_.flushLoss(ring_.get()); });
        for (const auto event : events) write(event);
    }

    // The reading thread's turn.
    void read() {
        const std::size_t before = jack_ringbuffer_read_space(ring_.get());
        const bool heldBack = jack::readInputRing(ring_.get(), &model_.assembler(), scratch_);
        std::size_t consumed = before - jack_ringbuffer_read_space(ring_.get());
        while (consumed > 0) {
            fuzz::check(!records_.empty() && records_.front().ringSize() <= consumed);
            const Record& record = records_.front();
            consumed -= record.ringSize();
            if (record.loss) {
                model_.lossHanded(record.lost);
                handedLoss_ += record.lost;
            } else {
                model_.handed(record.bytes);
            }
            records_.pop_front();
        }
        model_.settle();
        // The assembler never overflows behind the ring: its queue holds more than any event.
        fuzz::check(!model_.overflowed());
        if (!heldBack) {
            fuzz::check(records_.empty());
            return;
        }
        fuzz::check(!records_.empty() && !records_.front().loss);
        fuzz::check(model_.assembler().pendingBytes() > 0 &&
                    model_.assembler().room() < records_.front().bytes.size());
    }

    // Ends with an empty cycle and reads until the ring is empty, queueing buffers as it needs
    // them; every lost byte has then been reported.
    void finish() {
        model_.start();
        for (std::size_t round = 0; round < 256; ++round) {
            cycle({});
            read();
            if (records_.empty() && !writer_.lossPending()) break;
            model_.sizeBuffer(round % fuzz::InputModel::kBuffers, 4096);
            model_.addBuffer(round % fuzz::InputModel::kBuffers);
        }
        fuzz::check(records_.empty() && !writer_.lossPending() && pendingLoss_ == 0);
        fuzz::check(handedLoss_ == droppedBytes_);
    }

private:
    template <typename Flush>
    void flushMark(Flush flush) {
        const std::size_t space = jack_ringbuffer_write_space(ring_.get());
        const std::size_t before = jack_ringbuffer_read_space(ring_.get());
        flush();
        const bool marked = pendingLoss_ != 0 && space >= 4;
        fuzz::check(jack_ringbuffer_read_space(ring_.get()) - before == (marked ? 4u : 0u));
        if (marked) {
            records_.push_back({{}, true, pendingLoss_});
            pendingLoss_ = 0;
        }
        fuzz::check(writer_.lossPending() == (pendingLoss_ != 0));
    }

    void write(std::span<const std::uint8_t> event) {
        const std::size_t space = jack_ringbuffer_write_space(ring_.get());
        const std::size_t before = jack_ringbuffer_read_space(ring_.get());
        writer_.write(ring_.get(), event);
        const bool marked = pendingLoss_ != 0 && space >= 4;
        const std::size_t left = space - (marked ? 4 : 0);
        const bool written = (pendingLoss_ == 0 || marked) && left >= 4 + event.size();
        const std::size_t grown = jack_ringbuffer_read_space(ring_.get()) - before;
        fuzz::check(grown == (marked ? 4u : 0u) + (written ? 4 + event.size() : 0u));
        if (marked) {
            records_.push_back({{}, true, pendingLoss_});
            pendingLoss_ = 0;
        }
        if (written) {
            records_.push_back({std::vector<std::uint8_t>(event.begin(), event.end())});
        } else {
            pendingLoss_ += static_cast<std::uint32_t>(event.size());
            droppedBytes_ += event.size();
        }
        fuzz::check(writer_.lossPending() == (pendingLoss_ != 0));
    }

    std::unique_ptr<jack_ringbuffer_t, RingDeleter> ring_;
    fuzz::InputModel& model_;
    jack::InputRingWriter writer_;
    std::vector<std::uint8_t> scratch_;
    std::deque<Record> records_;
    std::uint32_t pendingLoss_ = 0;
    std::uint64_t droppedBytes_ = 0;
    std::uint64_t handedLoss_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader input(std::span(data, size));
    const std::size_t ringSize = std::size_t{16} << (input.byte() % 8);

    // A waiting queue larger than any event, as the driver's is.
    fuzz::InputModel model(driver::ByteOrigin::Stream, 256);
    RingHarness ring(ringSize, model);
    std::vector<std::span<const std::uint8_t>> events;
    while (!input.done()) {
        const std::uint8_t code = input.byte() % 8;
        // The driver reads what the ring holds before it stops or resets the assembler.
        if (code == 3 || code == 4) ring.read();
        if (fuzz::bufferOperation(code, input, model)) continue;
        switch (code) {
        case 4: model.reset(); break;
        case 5:
        case 6: {
            events.clear();
            for (std::uint8_t count = input.byte() % 4; count > 0; --count) events.push_back(input.take(input.byte() % 200));
            ring.cycle(events);
            break;
        }
        default: ring.read(); break;
        }
    }
    ring.finish();
    model.finish();
    return 0;
}
