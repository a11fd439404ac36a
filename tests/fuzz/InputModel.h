#pragma once
// The fuzz targets of the drivers' input share this: an input assembler with buffers queued and
// handed back as the core does, and a plain model of what must come out of it. The model sees the
// bytes and losses as the assembler is handed them and checks, at every buffer handed back, that
// the bytes come out in order and nothing is invented, and that a loss is reported where it
// happened; once an overflow of the waiting queue has lost bytes at a place the model cannot
// know, it checks that what comes out is a part of what went in and that the counts add up.

#include "core/MidiInterface.h"
#include "platform/driver/HeaderRules.h"
#include "platform/driver/InputAssembler.h"
#include "platform/driver/InputStaging.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace pelk::fuzz {

inline void check(bool condition) {
    if (!condition) std::abort();
}

// The input as a stream of small numbers; zeros once it runs out.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
    bool done() const { return at_ >= data_.size(); }
    std::uint8_t byte() { return done() ? 0 : data_[at_++]; }
    std::span<const std::uint8_t> take(std::size_t count) {
        count = std::min(count, data_.size() - at_);
        const auto taken = data_.subspan(at_, count);
        at_ += count;
        return taken;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
};

// The capture rule written out plainly: of the bytes of a SysEx event every data byte, 0xF0 and
// 0xF7 are kept; of a byte stream, a message from 0xF0 through 0xF7, ended early by any status
// byte but a real-time one, which is never kept.
class ExpectedFilter {
public:
    explicit ExpectedFilter(driver::ByteOrigin origin) : origin_(origin) {}
    bool keeps(std::uint8_t byte) {
        if (origin_ == driver::ByteOrigin::SysExEvent) return byte < 0x80 || byte == 0xF0 || byte == 0xF7;
        if (byte >= 0xF8) return false;
        if (byte == 0xF0) return inMessage_ = true;
        if (byte >= 0x80) {
            const bool ends = byte == 0xF7 && inMessage_;
            inMessage_ = false;
            return ends;
        }
        return inMessage_;
    }
    void reset() { inMessage_ = false; }

private:
    driver::ByteOrigin origin_;
    bool inMessage_ = false;
};

class InputModel {
public:
    static constexpr std::size_t kBuffers = 8;

    InputModel(driver::ByteOrigin origin, std::size_t pendingCapacity)
        : filter_(origin),
          assembler_([this](unsigned message, midi::MidiHeader& header) { returned(message, header); },
                     pendingCapacity) {}

    driver::InputAssembler& assembler() { return assembler_; }

    // Gives buffer `which` a size; only while it is not queued.
    void sizeBuffer(std::size_t which, std::size_t size) {
        Buffer& buffer = buffers_[which % kBuffers];
        if ((buffer.header.dwFlags & midi::MHDR_INQUEUE) != 0) return;
        buffer.bytes.assign(std::max<std::size_t>(size, 1), 0xEE);
        buffer.header = {};
        buffer.header.lpData = buffer.bytes.data();
        buffer.header.dwBufferLength = static_cast<std::uint32_t>(buffer.bytes.size());
        check(driver::prepareHeader(buffer.header) == midi::MMSYSERR_NOERROR);
    }

    // Hands buffer `which` to the assembler; a buffer it holds already is refused untouched.
    void addBuffer(std::size_t which) {
        Buffer& buffer = buffers_[which % kBuffers];
        if (buffer.bytes.empty()) sizeBuffer(which, 16);
        const bool queued = (buffer.header.dwFlags & midi::MHDR_INQUEUE) != 0;
        const std::size_t before = assembler_.queuedBuffers();
        if (!queued) order_.push_back(&buffer.header);
        const midi::MidiStatus status = assembler_.addBuffer(buffer.header);
        if (queued) {
            check(status == midi::MIDIERR_STILLPLAYING);
            check(assembler_.queuedBuffers() == before);
        }
        check(status == midi::MMSYSERR_NOERROR || queued);
        settle();
    }

    void start() {
        assembler_.start();
        settle();
    }
    void stop() {
        assembler_.stop();
        check(!assembler_.started());
        settle();
    }
    void reset() {
        const std::size_t dropped = assembler_.pendingBytes();
        assembler_.reset();
        check(assembler_.queuedBuffers() == 0 && assembler_.pendingBytes() == 0 && order_.empty());
        settle(true);
        filter_.reset();
        if (!exact()) {
            dropped_ += dropped;
            gaps_.clear();
            return;
        }
        // Everything kept came back in the buffers but the waiting bytes, the newest ones.
        check(delivered_.size() + dropped == expected_.size());
        expected_.resize(delivered_.size());
        gaps_.clear();
    }

    // The assembler was handed these bytes (receive).
    void handed(std::span<const std::uint8_t> bytes) {
        for (const std::uint8_t byte : bytes) {
            if (filter_.keeps(byte)) expected_.push_back(byte);
        }
    }
    // The assembler was told of a loss (markLoss).
    void lossHanded(std::uint64_t bytes) {
        reportedLoss_ += bytes;
        ++lossesHanded_;
        if (gaps_.empty() || gaps_.back().position != expected_.size()) gaps_.push_back({expected_.size()});
        ++gaps_.back().losses;
    }
    // Checks what the assembler handed back since the last call, once the model has been told
    // everything the assembler was handed meanwhile.
    void settle(bool reset = false) {
        noteOverflow();
        for (Return& back : returns_) check(back, reset);
        returns_.clear();
    }

    // Hands bytes straight to the assembler, which loses none of them while they fit its room.
    void receive(std::span<const std::uint8_t> bytes, driver::ByteOrigin origin) {
        const std::size_t room = assembler_.room();
        const std::uint64_t lost = assembler_.lostBytes();
        assembler_.receive(bytes, origin);
        if (bytes.size() <= room) check(assembler_.lostBytes() == lost);
        handed(bytes);
        settle();
    }
    void markLoss(std::uint64_t bytes) {
        assembler_.markLoss(bytes);
        lossHanded(bytes);
        settle();
    }

    // Lets everything waiting come out into fresh buffers, then checks that every byte kept came
    // out (or was lost to an overflow or dropped by a reset) and every loss was reported at its
    // place, and hands every buffer back.
    void finish() {
        start();
        // Every buffer takes at least one byte or one loss.
        const std::size_t rounds = assembler_.pendingBytes() + lossesHanded_ + kBuffers;
        for (std::size_t round = 0; round < rounds && assembler_.pendingBytes() > 0; ++round) {
            const std::size_t which = round % kBuffers;
            sizeBuffer(which, 4096);
            addBuffer(which);
        }
        check(assembler_.pendingBytes() == 0);
        // One more empty buffer takes a loss that was the last thing to happen.
        for (std::size_t which = 0; which < kBuffers; ++which) {
            if ((buffers_[which].header.dwFlags & midi::MHDR_INQUEUE) != 0) continue;
            addBuffer(which);
            break;
        }
        const std::uint64_t overflow = assembler_.lostBytes() - reportedLoss_;
        if (exact()) {
            for (const Gap& gap : gaps_) check(gap.reports > 0);
        }
        assembler_.reset();
        settle(true);
        for (const Buffer& buffer : buffers_) check((buffer.header.dwFlags & midi::MHDR_INQUEUE) == 0);
        if (exact()) {
            check(delivered_ == expected_);
            return;
        }
        check(delivered_.size() + overflow + dropped_ == expected_.size());
        check(isSubsequence());
    }

    bool overflowed() const { return overflowed_; }

private:
    struct Buffer {
        std::vector<std::uint8_t> bytes;
        midi::MidiHeader header;
    };
    struct Return {
        unsigned message = 0;
        std::vector<std::uint8_t> recorded;
        std::uint32_t length = 0;
        bool started = false;
    };
    struct Gap {
        std::size_t position = 0;  // kept bytes before it
        unsigned losses = 0;
        unsigned reports = 0;
    };

    bool exact() const { return !overflowed_; }

    void noteOverflow() {
        check(assembler_.lostBytes() >= reportedLoss_);
        if (assembler_.lostBytes() > reportedLoss_) overflowed_ = true;
    }

    bool isSubsequence() const {
        std::size_t at = 0;
        for (const std::uint8_t byte : expected_) {
            if (at < delivered_.size() && delivered_[at] == byte) ++at;
        }
        return at == delivered_.size();
    }

    void returned(unsigned message, midi::MidiHeader& header) {
        check(message == pelk::MM_MIM_LONGDATA || message == pelk::MM_MIM_LONGERROR);
        check(!order_.empty() && order_.front() == &header);
        order_.pop_front();
        check((header.dwFlags & midi::MHDR_DONE) != 0 && (header.dwFlags & midi::MHDR_INQUEUE) == 0);
        check(header.dwBytesRecorded <= header.dwBufferLength);
        returns_.push_back({message, std::vector<std::uint8_t>(header.lpData, header.lpData + header.dwBytesRecorded),
                            header.dwBufferLength, assembler_.started()});
    }

    void check(const Return& back, bool reset) {
        const auto& recorded = back.recorded;
        // A buffer comes back at its 0xF7, so that byte can only be its last.
        if (!recorded.empty()) {
            check(std::find(recorded.begin(), recorded.end() - 1, std::uint8_t{0xF7}) == recorded.end() - 1);
        }
        if (back.message == pelk::MM_MIM_LONGDATA && !reset) {
            const bool full = recorded.size() == back.length;
            const bool ended = !recorded.empty() && recorded.back() == 0xF7;
            // Besides a full or ended buffer, stop() hands back the one it was filling.
            check(full || ended || (!back.started && !recorded.empty()));
        }
        check(back.message != pelk::MM_MIM_LONGERROR || lossesHanded_ > 0 || overflowed_);
        delivered_.insert(delivered_.end(), recorded.begin(), recorded.end());
        if (!exact()) return;
        check(delivered_.size() <= expected_.size());
        check(std::equal(recorded.begin(), recorded.end(), expected_.begin() + (delivered_.size() - recorded.size())));
        while (!gaps_.empty() && gaps_.front().position < delivered_.size()) {
            check(gaps_.front().reports > 0);  // bytes after a loss came out before it was reported
            gaps_.pop_front();
        }
        if (back.message != pelk::MM_MIM_LONGERROR) return;
        check(!gaps_.empty() && gaps_.front().position == delivered_.size());
        check(gaps_.front().reports < gaps_.front().losses);
        ++gaps_.front().reports;
    }

    static void check(bool condition) { fuzz::check(condition); }

    ExpectedFilter filter_;
    std::array<Buffer, kBuffers> buffers_{};
    std::deque<midi::MidiHeader*> order_;
    std::vector<Return> returns_;
    std::vector<std::uint8_t> expected_;  // kept bytes, less those a reset dropped
    std::vector<std::uint8_t> delivered_;
    std::deque<Gap> gaps_;  // reported losses not yet passed by the bytes coming out
    std::uint64_t reportedLoss_ = 0;
    std::uint64_t lossesHanded_ = 0;
    std::uint64_t dropped_ = 0;
    bool overflowed_ = false;
    driver::InputAssembler assembler_;  // last: it calls back into the members above
};

// A staging store in front of the model's assembler, with the bytes and losses it holds kept
// alongside, so that the model is told exactly what each feed hands over.
class StagedInput {
public:
    StagedInput(InputModel& model, driver::ByteOrigin origin) : model_(model), origin_(origin) {}

    void append(std::span<const std::uint8_t> bytes) {
        staging_.append(bytes);
        if (bytes.empty()) return;
        held_.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), false});
    }
    void markLoss() {
        staging_.markLoss();
        if (!held_.empty() && held_.back().loss) return;
        held_.push_back({{}, true});
    }
    // Feeds at most limit bytes; the assembler never loses any of them.
    std::size_t feed(std::size_t limit) {
        const std::size_t before = staging_.size();
        const std::size_t fed = staging_.feed(model_.assembler(), limit, origin_);
        check(fed <= limit && fed <= before && staging_.size() == before - fed);
        std::size_t left = fed;
        for (;;) {
            while (!held_.empty() && held_.front().loss) {
                held_.pop_front();
                model_.lossHanded(0);
            }
            if (left == 0 || held_.empty()) break;
            Held& front = held_.front();
            const std::size_t count = std::min(left, front.bytes.size());
            model_.handed(std::span(front.bytes).first(count));
            front.bytes.erase(front.bytes.begin(), front.bytes.begin() + static_cast<std::ptrdiff_t>(count));
            if (front.bytes.empty()) held_.pop_front();
            left -= count;
        }
        check(left == 0);
        model_.settle();
        check(!model_.overflowed());
        check(staging_.empty() == held_.empty());
        return fed;
    }
    void clear() {
        staging_.clear();
        held_.clear();
        check(staging_.empty());
    }
    // Feeds everything held, queueing buffers as it needs them.
    void drainAll() {
        model_.start();
        const std::size_t rounds = staging_.size() + held_.size() + 2 * InputModel::kBuffers;
        for (std::size_t round = 0; round < rounds && !staging_.empty(); ++round) {
            feed(SIZE_MAX);
            if (staging_.empty()) break;
            model_.sizeBuffer(round % InputModel::kBuffers, 4096);
            model_.addBuffer(round % InputModel::kBuffers);
        }
        check(staging_.empty());
    }

private:
    struct Held {
        std::vector<std::uint8_t> bytes;
        bool loss = false;
    };

    InputModel& model_;
    driver::ByteOrigin origin_;
    driver::InputStaging staging_;
    std::deque<Held> held_;
};

// The operations on buffers that every input target decodes from its input: queue one, give one a
// size, start, stop. Returns false for an operation code it does not know.
inline bool bufferOperation(std::uint8_t code, Reader& input, InputModel& model) {
    switch (code) {
    case 0: model.addBuffer(input.byte()); return true;
    case 1: {
        const std::uint8_t which = input.byte();
        const std::uint8_t size = input.byte();
        model.sizeBuffer(which, size < 0xF0 ? 1 + size % 64 : 256 * (size - 0xEF));
        return true;
    }
    case 2: model.start(); return true;
    case 3: model.stop(); return true;
    default: return false;
    }
}

}  // namespace pelk::fuzz
