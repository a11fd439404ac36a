// The instrument client on JACK: ports "in" and "out"; the process callback moves bytes between
// the ports and two lock-free ring buffers, and wakes the main loop through a pipe.

#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "Transport.h"

namespace pelk::instrument_app {

namespace {

// Size of each ring. JACK keeps one byte free, so 2097151 bytes are usable: 8128 records of a
// 256-byte piece and its two-byte size.
constexpr std::size_t kRingBytes = 1 << 21;
constexpr std::size_t kPieceLimit = 256;

// Two threads share this object: JACK's thread runs process(), the main loop calls the rest. Each
// ring has one writer and one reader: process() fills inRing_ for readInput(), and send() fills
// outRing_ for process(). A record in either ring is a 16-bit size followed by that many bytes.
// Counters touched by both threads are atomic, and a byte in the pipe tells the main loop that
// input came or room appeared.
class JackTransport final : public Transport {
public:
    ~JackTransport() override {
        if (client_ != nullptr) {
            // The callback must have stopped before the rings and the pipe it uses are released.
            jack_deactivate(client_);
            jack_client_close(client_);
        }
        if (inRing_ != nullptr) jack_ringbuffer_free(inRing_);
        if (outRing_ != nullptr) jack_ringbuffer_free(outRing_);
        for (const int fd : wake_) {
            if (fd >= 0) ::close(fd);
        }
    }

    bool open(const std::string& name, const std::string& server, std::string& error) {
        // Non-blocking at both ends: readInput() can empty the pipe without waiting, and the
        // callback cannot stall when it is full.
        if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
            error = "cannot make a pipe";
            return false;
        }
        inRing_ = jack_ringbuffer_create(kRingBytes);
        outRing_ = jack_ringbuffer_create(kRingBytes);
        if (inRing_ == nullptr || outRing_ == nullptr) {
            error = "out of memory";
            return false;
        }
        jack_status_t status{};
        // With JackNoStartServer a missing server is an error instead of being launched.
        // JackServerName tells jack_client_open to expect the extra server argument, so the flag
        // and the argument must go together.
        const auto options =
            static_cast<jack_options_t>(JackNoStartServer | (server.empty() ? 0 : JackServerName));
        client_ = server.empty() ? jack_client_open(name.c_str(), options, &status)
                                 : jack_client_open(name.c_str(), options, &status, server.c_str());
        if (client_ == nullptr) {
            error = "cannot reach the JACK server" + (server.empty() ? std::string() : " " + server);
            return false;
        }
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (in_ == nullptr || out_ == nullptr) {
            error = "cannot register the ports";
            return false;
        }
        // Activation comes last because process() may run from then on, and it uses the ports,
        // rings and pipe without checking them.
        jack_set_process_callback(client_, &JackTransport::process, this);
        if (jack_activate(client_) != 0) {
            error = "cannot activate the client";
            return false;
        }
        return true;
    }

    // JACK's port names include the client's name, so for a client called pelk this gives "pelk:in
    // pelk:out".
    std::string address() const override {
        return std::string(jack_port_name(in_)) + " " + jack_port_name(out_);
    }

    bool connect(const std::string& target, std::string& error) override {
        jack_port_t* port = jack_port_by_name(client_, target.c_str());
        if (port == nullptr) {
            error = "no JACK port " + target;
            return false;
        }
        const int flags = jack_port_flags(port);
        // Stays -1 if neither flag is set, which is then reported as a failure. The flags describe
        // the target: its input takes our "out", its output feeds our "in".
        int status = -1;
        if (flags & JackPortIsInput) status = jack_connect(client_, jack_port_name(out_), target.c_str());
        if (flags & JackPortIsOutput) status = jack_connect(client_, target.c_str(), jack_port_name(in_));
        // EEXIST means the ports are already connected, which is the state asked for.
        if (status != 0 && status != EEXIST) {
            error = "cannot connect to " + target;
            return false;
        }
        return true;
    }

    std::vector<pollfd> pollDescriptors() override { return {pollfd{wake_[0], POLLIN, 0}}; }

    void readInput(std::vector<std::uint8_t>& into, std::vector<std::size_t>& pieces) override {
        char sink[256];
        // The pipe is emptied before the ring is read. In the other order, the wake-up for a
        // record that arrived in between could be swallowed, leaving that record unread until the
        // next one.
        while (::read(wake_[0], sink, sizeof sink) > 0) {
        }
        std::uint16_t size = 0;
        // Size and bytes are written in two steps, so a size may be visible before its bytes.
        // Peeking leaves it in place until the whole record is there.
        while (jack_ringbuffer_peek(inRing_, reinterpret_cast<char*>(&size), sizeof size) == sizeof size &&
               jack_ringbuffer_read_space(inRing_) >= sizeof size + size) {
            jack_ringbuffer_read_advance(inRing_, sizeof size);
            const std::size_t start = into.size();
            into.resize(start + size);
            jack_ringbuffer_read(inRing_, reinterpret_cast<char*>(into.data() + start), size);
            pieces.push_back(size);
        }
    }

    std::size_t maxPiece() const override { return kPieceLimit; }

    // Space for the whole record is checked first, so Busy leaves the ring untouched. Sent means
    // only that the piece is in the ring; process() passes it to JACK later. The size is stored in
    // 16 bits, which pieces within maxPiece() fit.
    SendResult send(std::span<const std::uint8_t> piece) override {
        const auto size = static_cast<std::uint16_t>(piece.size());
        if (jack_ringbuffer_write_space(outRing_) < sizeof size + piece.size()) return SendResult::Busy;
        jack_ringbuffer_write(outRing_, reinterpret_cast<const char*>(&size), sizeof size);
        jack_ringbuffer_write(outRing_, reinterpret_cast<const char*>(piece.data()), piece.size());
        handedOver_.fetch_add(1);
        return SendResult::Sent;
    }

    // A JACK event of its own, in order with the pieces.
    SendResult sendRealTime(std::uint8_t status) override { return send(std::span(&status, 1)); }

    // Everything handed over was written into a period that has since been processed.
    bool drained() override {
        // If the last piece is written in cycle 7, cycleAtLastWrite_ is 7 and this turns true once
        // cycles_ reaches 8. Before the first cycle it is false even with nothing sent, since 0 is
        // not above 0.
        return written_.load() == handedOver_.load() && cycles_.load() > cycleAtLastWrite_.load();
    }

    std::size_t inputOverflows() const override { return overflows_.load(); }

private:
    static int process(jack_nframes_t frames, void* self) {
        static_cast<JackTransport*>(self)->process(frames);
        return 0;
    }

    // Runs once per period on JACK's real-time thread, so it must not wait, lock or allocate.
    // Input is moved first, then output.
    void process(jack_nframes_t frames) {
        bool wake = false;
        void* inBuffer = jack_port_get_buffer(in_, frames);
        const std::uint32_t count = jack_midi_get_event_count(inBuffer);
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, inBuffer, i) != 0) continue;
            const auto size = static_cast<std::uint16_t>(event.size);
            // Tests the full event.size, because the 16-bit copy would turn 65537 into 1. An event
            // that is too long or finds no room is dropped whole and counted, so the records in
            // the ring stay intact.
            if (event.size > 0xFFFF || jack_ringbuffer_write_space(inRing_) < sizeof size + event.size) {
                overflows_.fetch_add(1);
                continue;
            }
            jack_ringbuffer_write(inRing_, reinterpret_cast<const char*>(&size), sizeof size);
            jack_ringbuffer_write(inRing_, reinterpret_cast<const char*>(event.buffer), event.size);
            wake = true;
        }

        void* outBuffer = jack_port_get_buffer(out_, frames);
        // The output buffer must be cleared in every period, even with nothing to send, before
        // events are reserved in it.
        jack_midi_clear_buffer(outBuffer);
        std::uint16_t size = 0;
        while (jack_ringbuffer_peek(outRing_, reinterpret_cast<char*>(&size), sizeof size) == sizeof size &&
               jack_ringbuffer_read_space(outRing_) >= sizeof size + size) {
            // A piece that no longer fits in this period stays in the ring, size included, and is
            // tried again in the next.
            if (jack_midi_max_event_size(outBuffer) < size) break;
            // All pieces get frame 0 of the period and keep the order in which they were reserved.
            jack_midi_data_t* room = jack_midi_event_reserve(outBuffer, 0, size);
            if (room == nullptr) break;
            jack_ringbuffer_read_advance(outRing_, sizeof size);
            jack_ringbuffer_read(outRing_, reinterpret_cast<char*>(room), size);
            written_.fetch_add(1);
            cycleAtLastWrite_.store(cycles_.load());
            // Taking a piece freed ring space, so a sender that got Busy can try again.
            wake = true;
        }
        // Raised before the wake-up byte is written, so the main loop finds drained() up to date
        // when it wakes.
        cycles_.fetch_add(1);
        if (wake) {
            const char byte = 1;
            // A failed write can be ignored when the pipe is full: it is then readable already and
            // the main loop will wake.
            [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &byte, 1);
        }
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_ringbuffer_t* inRing_ = nullptr;
    jack_ringbuffer_t* outRing_ = nullptr;
    int wake_[2] = {-1, -1};
    std::atomic<std::size_t> overflows_{0};
    std::atomic<std::uint64_t> handedOver_{0};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> cycles_{0};
    std::atomic<std::uint64_t> cycleAtLastWrite_{0};
};

}  // namespace

std::unique_ptr<Transport> openJackTransport(const std::string& name, const std::string& server,
                                             std::string& error) {
    auto transport = std::make_unique<JackTransport>();
    // Returning here destroys the transport, whose destructor releases whatever open() had made.
    if (!transport->open(name, server, error)) return nullptr;
    return transport;
}

}  // namespace pelk::instrument_app
