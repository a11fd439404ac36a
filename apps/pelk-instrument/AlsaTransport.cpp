// The instrument client on the ALSA sequencer: one duplex port, SysEx sent as direct events to
// its subscribers in pieces of at most 256 bytes, each once every reader has room for it,
// everything received decoded back to bytes.

#include <alsa/asoundlib.h>

#include <cerrno>

#include "Transport.h"
#include "platform/alsa/SequencerSender.h"

namespace pelk::instrument_app {

namespace {

// maxPiece() reports this limit to the caller; send() itself does not split or check a longer
// piece.
constexpr std::size_t kPieceLimit = 256;
constexpr std::size_t kInputBufferBytes = 1 << 20;
// Size of the sequencer's own queue for this client, where events wait until readInput() takes
// them. When it overruns, events are lost and the next read reports -ENOSPC.
constexpr std::size_t kInputPoolCells = 2000;

// Owns one sequencer handle, one port and one decoder, all made by open(), which must succeed
// before the other methods are called. Input flows from the sequencer through readInput() and
// append() into the caller's byte vector; output goes straight to the port's subscribers, with no
// queue kept here. The handle is non-blocking, so a full receiver shows up as Busy and an empty
// input as a return, not as a wait.
class AlsaTransport final : public Transport {
public:
    // open() can stop halfway, so either pointer may still be null. Closing the handle also
    // removes the port.
    ~AlsaTransport() override {
        if (decoder_ != nullptr) snd_midi_event_free(decoder_);
        if (seq_ != nullptr) snd_seq_close(seq_);
    }

    // On failure the parts already made stay in the members, and the destructor releases them.
    bool open(const std::string& name, std::string& error) {
        // Non-blocking mode is what ends the loop in readInput(): with a blocking handle, the read
        // after the last event would wait for more input.
        int status = snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
        if (status < 0) {
            // Keeps the destructor from closing a handle that was never opened.
            seq_ = nullptr;
            error = std::string("cannot open the ALSA sequencer: ") + snd_strerror(status);
            return false;
        }
        snd_seq_set_client_name(seq_, name.c_str());
        port_ = snd_seq_create_simple_port(seq_, name.c_str(),
                                           SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ |
                                               SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE |
                                               SND_SEQ_PORT_CAP_DUPLEX,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port_ < 0) {
            error = std::string("cannot create the port: ") + snd_strerror(port_);
            return false;
        }
        snd_seq_set_input_buffer_size(seq_, kInputBufferBytes);
        snd_seq_set_client_pool_input(seq_, kInputPoolCells);
        status = snd_midi_event_new(kInputBufferBytes, &decoder_);
        if (status < 0) {
            decoder_ = nullptr;
            error = std::string("cannot make an event decoder: ") + snd_strerror(status);
            return false;
        }
        // Turns running status off, so that each decoded message carries its status byte. Two
        // notes on one channel come out as 90 3C 40 90 3E 40, not 90 3C 40 3E 40, and each piece
        // can be read without the one before it.
        snd_midi_event_no_status(decoder_, 1);
        return true;
    }

    std::string address() const override {
        return std::to_string(snd_seq_client_id(seq_)) + ":" + std::to_string(port_);
    }

    // Looks at what the target port permits and subscribes in each matching direction. One
    // direction that succeeds is enough: a port that can only be read gives input alone and still
    // returns true.
    bool connect(const std::string& target, std::string& error) override {
        snd_seq_addr_t addr;
        if (snd_seq_parse_address(seq_, &addr, target.c_str()) < 0) {
            error = "no sequencer port " + target;
            return false;
        }
        snd_seq_port_info_t* info = nullptr;
        snd_seq_port_info_alloca(&info);
        if (snd_seq_get_any_port_info(seq_, addr.client, addr.port, info) < 0) {
            error = "no sequencer port " + target;
            return false;
        }
        const unsigned caps = snd_seq_port_info_get_capability(info);
        bool connected = false;
        // Both bits are needed: the first permits the access itself, the SUBS one lets a
        // subscription use it.
        if ((caps & SND_SEQ_PORT_CAP_WRITE) && (caps & SND_SEQ_PORT_CAP_SUBS_WRITE)) {
            connected |= snd_seq_connect_to(seq_, port_, addr.client, addr.port) >= 0;
        }
        if ((caps & SND_SEQ_PORT_CAP_READ) && (caps & SND_SEQ_PORT_CAP_SUBS_READ)) {
            connected |= snd_seq_connect_from(seq_, port_, addr.client, addr.port) >= 0;
        }
        if (!connected) error = "cannot connect to " + target;
        return connected;
    }

    std::vector<pollfd> pollDescriptors() override {
        std::vector<pollfd> fds(static_cast<std::size_t>(snd_seq_poll_descriptors_count(seq_, POLLIN)));
        snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
        return fds;
    }

    // Reads until the sequencer has nothing left. Each event that yields bytes adds one entry to
    // pieces, so a 256-byte SysEx event followed by a note on adds 256 and 3, and the entries sum
    // to the bytes appended.
    void readInput(std::vector<std::uint8_t>& into, std::vector<std::size_t>& pieces) override {
        for (;;) {
            snd_seq_event_t* event = nullptr;
            const int status = snd_seq_event_input(seq_, &event);
            // An overrun is counted but does not end the loop, since later events can still be
            // read.
            if (status == -ENOSPC) {
                ++overflows_;
                continue;
            }
            if (status < 0 || event == nullptr) return;
            const std::size_t before = into.size();
            append(*event, into);
            // Events with no MIDI bytes, such as notices about subscriptions, append nothing and
            // must not leave an empty piece.
            if (into.size() > before) pieces.push_back(into.size() - before);
        }
    }

    std::size_t maxPiece() const override { return kPieceLimit; }

    // Asks for room before sending, so a full reader gives Busy with nothing sent and the caller
    // can offer the same piece again. The errors that mean a passing shortage also become Busy;
    // other errors are final.
    SendResult send(std::span<const std::uint8_t> piece) override {
        if (!pelk::alsa::receiversHaveRoom(seq_, port_, piece.size())) return SendResult::Busy;
        const int status = pelk::alsa::sendSysExDirect(seq_, port_, piece);
        if (status >= 0) return SendResult::Sent;
        if (status == -EAGAIN || status == -ENOMEM || status == -EWOULDBLOCK) return SendResult::Busy;
        return SendResult::Failed;
    }

    // A clock or active sensing event of its own, straight to the subscribers.
    SendResult sendRealTime(std::uint8_t byte) override {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        // The sequencer has an event type for each of these bytes. Others, such as 0xF9 and 0xFD,
        // are refused before anything is sent.
        switch (byte) {
        case 0xF8: event.type = SND_SEQ_EVENT_CLOCK; break;
        case 0xFA: event.type = SND_SEQ_EVENT_START; break;
        case 0xFB: event.type = SND_SEQ_EVENT_CONTINUE; break;
        case 0xFC: event.type = SND_SEQ_EVENT_STOP; break;
        case 0xFE: event.type = SND_SEQ_EVENT_SENSING; break;
        case 0xFF: event.type = SND_SEQ_EVENT_RESET; break;
        default: return SendResult::Failed;
        }
        if (!pelk::alsa::receiversHaveRoom(seq_, port_, 1)) return SendResult::Busy;
        snd_seq_ev_set_source(&event, port_);
        snd_seq_ev_set_subs(&event);
        // Direct events skip the sequencer's timed queues and are delivered at once.
        snd_seq_ev_set_direct(&event);
        const int status = snd_seq_event_output_direct(seq_, &event);
        if (status >= 0) return SendResult::Sent;
        if (status == -EAGAIN || status == -ENOMEM || status == -EWOULDBLOCK) return SendResult::Busy;
        return SendResult::Failed;
    }

    // Nothing waits in this class: a piece has either been passed to the sequencer or was refused.
    bool drained() override { return true; }

    std::size_t inputOverflows() const override { return overflows_; }

private:
    void append(const snd_seq_event_t& event, std::vector<std::uint8_t>& into) {
        // SysEx bytes lie outside the event, at a pointer with a length, and are copied whatever
        // their number, so they never meet the 16-byte buffer below. The copy must be made before
        // the next event is read.
        if (event.type == SND_SEQ_EVENT_SYSEX) {
            const auto* bytes = static_cast<const std::uint8_t*>(event.data.ext.ptr);
            into.insert(into.end(), bytes, bytes + event.data.ext.len);
            return;
        }
        // Large enough for the longest expansion: an NRPN event becomes four controller messages,
        // 12 bytes with each status repeated.
        unsigned char buffer[16];
        const long size = snd_midi_event_decode(decoder_, buffer, sizeof buffer, &event);
        // The decoder returns a negative value for an event that has no MIDI form; it is skipped.
        if (size > 0) into.insert(into.end(), buffer, buffer + size);
    }

    snd_seq_t* seq_ = nullptr;
    snd_midi_event_t* decoder_ = nullptr;
    int port_ = -1;
    std::size_t overflows_ = 0;
};

}  // namespace

std::unique_ptr<Transport> openAlsaTransport(const std::string& name, std::string& error) {
    auto transport = std::make_unique<AlsaTransport>();
    if (!transport->open(name, error)) return nullptr;
    return transport;
}

}  // namespace pelk::instrument_app
