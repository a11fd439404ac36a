// pelk-instrument: the virtual instrument as a MIDI client of its own, on the ALSA sequencer or
// on JACK. It answers every dump request it understands, records what it receives, and can send
// a .syx file instead.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "Transport.h"
#include "instrument/VirtualInstrument.h"

namespace {

using Clock = std::chrono::steady_clock;
using pelk::instrument::Pace;
using pelk::instrument_app::SendResult;
using pelk::instrument_app::Transport;

// Stands in for a wake-up the poll set may not give: a refused piece is offered again, and a
// transport still draining is looked at again, after this long.
constexpr std::chrono::milliseconds kBusyRetry{1};
constexpr std::chrono::milliseconds kClockInterval{20};
constexpr std::chrono::milliseconds kSensingInterval{300};

struct Options {
    bool jack = false;
    std::string name = "Pelk Instrument";
    std::string server;
    std::vector<std::string> connect;
    std::string record;
    std::string recordSent;
    std::string recordPieces;
    std::string send;
    std::string pace = "wire";
    // Only a wish: Sender brings it into the range the transport allows.
    std::size_t piece = 256;
    // 0 means no count ends the run; a signal does, or in send mode the end of the file.
    std::size_t untilReceived = 0;
    bool clock = false;
    bool quiet = false;
};

// Carries a signal into the poll loop: the handler writes to [1] and run() polls [0], so the
// recordings are written by ordinary code and not inside a handler.
int signalPipe[2] = {-1, -1};

// A handler may interrupt any code, so it does no more than write(), which is async-signal-safe.
// The result can be ignored: if the pipe is full, it is already readable and the loop wakes
// anyway.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
}

bool installSignalHandlers() {
    // The pipe comes before the handlers that write to it. O_NONBLOCK keeps a handler from hanging
    // on a full pipe.
    if (::pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    // The stream buffer iterators take the bytes raw, where formatted reading would skip those
    // that look like blanks. An empty file gives an empty vector and counts as read.
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// Writes through a temporary file, so a reader never sees half a recording.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // In the same folder as the target, so the rename stays within one file system and replaces
    // the old file in one step. When the writing fails, the file at path is left as it was.
    const std::string temporary = path + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) return false;
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Small writes may sit in the stream's buffer, so a full disk shows only once they are
        // flushed; hence the check comes after this.
        file.flush();
        if (!file) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Hands queued bytes to the transport in pieces; at wire pace a piece goes when its last byte
// would have arrived over a cable, so the far end never gets bytes sooner than a cable brings them.
class Sender {
public:
    // A piece of 0 would send nothing and keep pump() looping for ever, so it becomes 1; one above
    // maxPiece() is cut to that.
    Sender(Transport& transport, Pace pace, std::size_t piece)
        : transport_(transport),
          pace_(pace),
          piece_(std::clamp<std::size_t>(piece, 1, transport.maxPiece())) {}

    // May be called while earlier bytes are still going out: sent_ stays a valid index, since
    // bytes are only added at the end and pending_ is emptied only when all of it has gone.
    void queue(const std::vector<std::uint8_t>& bytes) {
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    }
    bool idle() const { return sent_ == pending_.size(); }
    // Counts over the whole run, unlike sent_, which starts again at 0 whenever the queue runs
    // empty.
    std::size_t sentBytes() const { return totalSent_; }

    // Sends what is due; returns how long the caller may wait before calling again (nothing: until input).
    std::optional<std::chrono::milliseconds> pump(bool& failed) {
        while (!idle()) {
            const std::size_t size = std::min(piece_, pending_.size() - sent_);
            const Clock::time_point now = Clock::now();
            if (pace_ == Pace::Wire) {
                // Fixed once for each piece and kept while the transport is busy, so a retry does
                // not wait a whole wire time again. It counts from now: if a piece takes 80 ms and
                // the one before was due at 80 but went at 83, this one is due at 163, and
                // lateness is never caught up with a faster piece.
                if (!deadline_) deadline_ = std::max(now, lastDeadline_) + pelk::instrument::wireTime(size);
                if (now < *deadline_) {
                    // Rounded up, as 0.4 ms left would otherwise become a wait of 0 and the caller
                    // would spin until the deadline.
                    return std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - now);
                }
            }
            const SendResult result = transport_.send(std::span(pending_).subspan(sent_, size));
            // sent_ has not moved, so the next call offers the same bytes again.
            if (result == SendResult::Busy) return kBusyRetry;
            if (result == SendResult::Failed) {
                failed = true;
                return std::nullopt;
            }
            sent_ += size;
            totalSent_ += size;
            // Only an accepted piece closes its deadline; the next turn of the loop then sets one
            // for the piece after it.
            if (deadline_) lastDeadline_ = *deadline_;
            deadline_.reset();
        }
        pending_.clear();
        sent_ = 0;
        return std::nullopt;
    }

private:
    Transport& transport_;
    Pace pace_;
    std::size_t piece_;
    std::vector<std::uint8_t> pending_;
    std::size_t sent_ = 0;
    std::size_t totalSent_ = 0;
    // Set while a piece at wire pace waits to go, empty between pieces and throughout at fast
    // pace.
    std::optional<Clock::time_point> deadline_;
    Clock::time_point lastDeadline_{};
};

// The real-time bytes many instruments send all the time: a timing clock (0xF8) every 20 ms and
// active sensing (0xFE) every 300 ms. Each goes on its own between the pieces of whatever else
// is going out, so at wire pace they land inside a SysEx message, as they do on a cable.
class RealTimeClock {
public:
    explicit RealTimeClock(Transport& transport) : transport_(transport) {
        const Clock::time_point now = Clock::now();
        // Both beats are due from the start, so the first pump() sends both.
        for (Beat& beat : beats_) beat.next = now;
    }

    std::size_t sentBytes() const { return sent_; }

    // Sends what is due; returns how long the caller may wait before calling again.
    std::chrono::milliseconds pump(bool& failed) {
        const Clock::time_point now = Clock::now();
        for (Beat& beat : beats_) {
            if (beat.next > now) continue;
            const SendResult result = transport_.sendRealTime(beat.byte);
            // The beat keeps its time and stays due for the next call. One sent earlier in this
            // loop has already moved on, so it is not sent twice.
            if (result == SendResult::Busy) return kBusyRetry;
            if (result == SendResult::Failed) {
                failed = true;
                return kBusyRetry;
            }
            // For a clock byte due at 100 ms but sent at 175, the next time is max(120, 175) =
            // 175: one more goes at the next call, and from there the 20 ms spacing holds again.
            ++sent_;
            // A beat missed while the process was held up is not made up for in a burst.
            beat.next = std::max(beat.next + beat.interval, now);
        }
        Clock::time_point next = beats_[0].next;
        for (const Beat& beat : beats_) next = std::min(next, beat.next);
        // The result ends up as a poll timeout, where a negative number means waiting without
        // limit, so it is kept at 0 or above.
        return std::max(std::chrono::milliseconds{0}, std::chrono::ceil<std::chrono::milliseconds>(next - now));
    }

private:
    struct Beat {
        std::uint8_t byte;
        std::chrono::milliseconds interval;
        Clock::time_point next{};
    };
    Transport& transport_;
    Beat beats_[2] = {{0xF8, kClockInterval}, {0xFE, kSensingInterval}};
    std::size_t sent_ = 0;
};

// Runs as the instrument's message observer, on standard error, so that standard output carries
// just the ready line.
void describe(const pelk::instrument::ReceivedMessage& message) {
    if (!message.request) {
        std::cerr << "pelk-instrument: not answered: " << message.size << "-byte "
                  << (message.complete ? "message" : "message cut off by a status byte");
        for (std::size_t i = 0; i < std::min<std::size_t>(message.bytes.size(), 16); ++i) {
            // Room for a blank, two hex digits and the closing NUL.
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", message.bytes[i]);
            std::cerr << hex;
        }
        std::cerr << (message.size > 16 ? " ...\n" : "\n");
        return;
    }
    const pelk::instrument::Request& request = *message.request;
    // Channels are held from 0 and shown from 1, so a stored 0 reads as channel 1.
    std::cerr << "pelk-instrument: " << pelk::instrument::modelName(request.model) << " " << request.what
              << ", channel " << request.channel + 1 << ": answering " << request.replySize() << " bytes in "
              << request.replyMessages() << (request.replyMessages() == 1 ? " message\n" : " messages\n");
}

int run(const Options& options) {
    // The pace and the file to send are checked before the transport is opened, so a bad argument
    // ends the run before any client appears. A bad pace gives 2, as a usage error; the later
    // failures give 1.
    const std::optional<Pace> pace = pelk::instrument::parsePace(options.pace);
    if (!pace) {
        std::cerr << "pelk-instrument: --pace takes wire or fast\n";
        return 2;
    }
    std::vector<std::uint8_t> file;
    if (!options.send.empty() && !readFile(options.send, file)) {
        std::cerr << "pelk-instrument: cannot read " << options.send << "\n";
        return 1;
    }
    // Installed before the transport opens: a signal that comes while ports are being connected
    // waits in the pipe and ends the loop at its first poll, by the normal way out.
    if (!installSignalHandlers()) {
        std::cerr << "pelk-instrument: cannot install the signal handlers\n";
        return 1;
    }

    std::string error;
    std::unique_ptr<Transport> transport =
        options.jack ? pelk::instrument_app::openJackTransport(options.name, options.server, error)
                     : pelk::instrument_app::openAlsaTransport(options.name, error);
    if (!transport) {
        std::cerr << "pelk-instrument: " << error << "\n";
        return 1;
    }
    for (const std::string& target : options.connect) {
        if (!transport->connect(target, error)) {
            std::cerr << "pelk-instrument: " << error << "\n";
            return 1;
        }
    }
    // Printed only once every connection is made, so a script may wait for this line before it
    // sends. std::endl flushes it, which matters when standard output is a pipe.
    std::cout << "ready " << transport->address() << std::endl;

    const bool sendMode = !options.send.empty();
    pelk::instrument::Recording recording = pelk::instrument::kRecordNothing;
    recording.received = !options.record.empty();
    // In send mode the bytes sent are those of the file, which is at hand already, so the
    // instrument need not keep them.
    recording.sent = !options.recordSent.empty() && !sendMode;
    recording.limitBytes = pelk::instrument::Recording::kDefaultLimit;
    pelk::instrument::VirtualInstrument instrument(recording);
    if (!options.quiet && !sendMode) instrument.setMessageObserver(describe);
    Sender sender(*transport, *pace, options.piece);
    if (sendMode) sender.queue(file);
    std::optional<RealTimeClock> clock;
    if (options.clock) clock.emplace(*transport);

    std::vector<std::uint8_t> arrived;
    std::vector<std::size_t> pieces;
    bool failed = false;
    for (;;) {
        // Sending comes before polling, so a reply queued in the last turn starts at once. No
        // value means nothing is due, and the poll then waits for input alone.
        std::optional<std::chrono::milliseconds> wait = sender.pump(failed);
        if (clock && !failed) {
            const std::chrono::milliseconds beat = clock->pump(failed);
            wait = wait ? std::min(*wait, beat) : beat;
        }
        if (failed) {
            std::cerr << "pelk-instrument: the transport refused the bytes\n";
            break;
        }
        // With --until-received the count alone does not end the run: queued replies must have
        // gone and the transport must have let go of them too.
        const bool received =
            options.untilReceived != 0 && instrument.receivedByteCount() >= options.untilReceived;
        if (received && sender.idle() && transport->drained()) break;
        // Without a count to wait for, send mode ends when the file is out. Bytes handed over may
        // still be inside the transport, so it looks again each millisecond rather than closing on
        // them.
        if (sendMode && sender.idle() && options.untilReceived == 0) {
            if (transport->drained()) break;
            wait = kBusyRetry;
        }
        std::vector<pollfd> fds = transport->pollDescriptors();
        // Last in the list, so that fds.back() finds it however many descriptors the transport
        // has.
        fds.push_back(pollfd{signalPipe[0], POLLIN, 0});
        const int timeout = wait ? static_cast<int>(wait->count()) : -1;
        // An interrupted poll is no failure: the signal's byte is in the pipe, and this turn or
        // the next one sees it.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
        if (fds.back().revents & POLLIN) {
            // What had arrived by the time of the signal still goes into the recording. Its reply
            // is not queued, as nothing more is sent after the loop.
            arrived.clear();
            transport->readInput(arrived, pieces);
            instrument.receive(arrived);
            break;
        }

        arrived.clear();
        // Read after a timeout as well. arrived holds this turn's bytes alone, while pieces grows
        // over the whole run for --record-pieces.
        transport->readInput(arrived, pieces);
        if (arrived.empty()) continue;
        const std::vector<std::uint8_t> reply = instrument.receive(arrived);
        // In send mode the reply is thrown away, so that only the file and any real-time bytes go
        // out.
        if (!sendMode) sender.queue(reply);
    }

    int status = failed ? 1 : 0;
    if (transport->inputOverflows() != 0) {
        std::cerr << "pelk-instrument: input arrived faster than it was read; lost "
                  << transport->inputOverflows() << " time(s)\n";
        status = 1;
    }
    // A recording cut at its limit is reported but leaves the exit status alone, unlike lost
    // input, which means the recording has gaps.
    if (instrument.recordTruncated()) {
        std::cerr << "pelk-instrument: the recordings keep only their first "
                  << pelk::instrument::Recording::kDefaultLimit << " bytes\n";
    }
    if (!options.record.empty() && !writeFile(options.record, instrument.receivedBytes())) {
        std::cerr << "pelk-instrument: cannot write " << options.record << "\n";
        status = 1;
    }
    std::vector<std::uint8_t> sent = sendMode ? file : instrument.sentBytes();
    // Replies are recorded when made, not when sent. If 4000 bytes were made and a signal came
    // after 1024 had gone, only those 1024 are written. Real-time bytes are counted apart and are
    // not in this file.
    sent.resize(std::min(sent.size(), sender.sentBytes()));
    if (!options.recordSent.empty() && !writeFile(options.recordSent, sent)) {
        std::cerr << "pelk-instrument: cannot write " << options.recordSent << "\n";
        status = 1;
    }
    if (!options.recordPieces.empty()) {
        std::ofstream file(options.recordPieces, std::ios::trunc);
        for (const std::size_t piece : pieces) file << piece << '\n';
        if (!file) {
            std::cerr << "pelk-instrument: cannot write " << options.recordPieces << "\n";
            status = 1;
        }
    }
    if (!options.quiet) {
        std::cerr << "pelk-instrument: received " << instrument.receivedByteCount() << " bytes, sent "
                  << sender.sentBytes();
        if (clock) std::cerr << " and " << clock->sentBytes() << " real-time bytes";
        std::cerr << "\n";
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Each option below is bound to a field here by reference, and the values set in the struct
    // are the defaults the help shows.
    Options options;
    CLI::App app{"Pelk's test instrument: a stand-in for the instruments Pelk talks to, as an ALSA sequencer or "
                 "JACK client of its own. It answers dump requests and records what it receives.",
                 "pelk-instrument"};
    app.set_version_flag("--version", std::string("Pelk ") + PELK_VERSION, "Print the version and exit");
    app.add_flag("--jack", options.jack, "Be a JACK client (default: an ALSA sequencer client)");
    app.add_option("--name", options.name, "Client and port name")->capture_default_str();
    app.add_option("--server", options.server, "JACK server name");
    app.add_option("--connect", options.connect,
                   "Port to connect to in both directions (ALSA client:port or name; JACK full port name)");
    app.add_option("--record", options.record, "Write every byte received to this file on exit");
    app.add_option("--record-sent", options.recordSent, "Write every byte sent to this file on exit");
    app.add_option("--record-pieces", options.recordPieces,
                   "Write the size of every piece received, one a line, to this file on exit");
    app.add_option("--send", options.send, "Send this .syx file, then exit");
    app.add_option("--pace", options.pace,
                   "wire: no faster than a MIDI cable; fast: as fast as the transport carries "
                   "(on ALSA, each piece as soon as every reader has room for it)")
        ->capture_default_str();
    app.add_option("--piece", options.piece, "Bytes handed to the transport at a time (at most 256)")
        ->capture_default_str();
    app.add_option("--until-received", options.untilReceived,
                   "Exit once this many bytes have arrived and everything due has been sent");
    app.add_flag("--clock", options.clock,
                 "Run a clock while working: 0xF8 every 20 ms and 0xFE every 300 ms, inside SysEx too");
    app.add_flag("--quiet", options.quiet, "Do not describe the requests received");
    // The macro itself returns from main after --help, --version or a bad argument, so run()
    // starts only with a complete set of options.
    CLI11_PARSE(app, argc, argv);
    return run(options);
}
