/*
 * Serves the MIDI calls over a list of transports, with at most one output and one input port open
 * at a time, and reports back by posting messages to the window given at open. Device numbers run
 * through the transports in the order they were added. Long output is cut into pieces by a pacer
 * and sent from the caller's thread or the worker, or handed whole to the transport, while input
 * comes from a transport's thread through Host::deliver into the assembler. The output lock guards
 * all output state; on the input side the port lock may be held while the inbox lock is taken, not
 * the reverse.
 */
#include "platform/driver/MidiFront.h"

#include "platform/driver/HeaderRules.h"
#include "platform/driver/Signal.h"

#if !defined(_WIN32)
#include <pthread.h>
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace pelk::driver {

using namespace midi;

namespace {

// The handle counter starts here and is raised before use, so the first port opened gets 0x5101.
// Input and output draw from the same counter, so an input handle is not mistaken for an output
// handle, nor an old handle for a reopened port.
constexpr MidiOutHandle kFirstHandle = 0x5100;

// The last refusal a transport explained, kept so that a later error text query can add the
// reason. It applies only when the status asked about equals the one stored here.
struct Failure {
    MidiStatus status = MMSYSERR_NOERROR;
    std::string reason;
    // Index into the entries; SIZE_MAX stands for no transport and fails the bounds check in
    // errorText().
    std::size_t entry = SIZE_MAX;
};

}  // namespace

struct Entry;

// What one transport calls back into. Each callback first checks that its own entry is the one
// behind the open port, so a transport that is attached but not in use cannot touch another's
// port. The callbacks take the port locks themselves, so a transport must not call outputDamaged()
// or messageDone() from inside sendPiece(), sendTimedPiece() or sendShort(), which run under the
// output lock.
class Host final : public TransportHost {
public:
    Host(MidiFront::Impl& front, Entry& entry) : front_(front), entry_(entry) {}

    bool deliver(FunctionRef<bool(InputAssembler&)> take) override;
    void shortMessage(std::uint32_t message) override;
    void outputDamaged() override;
    void messageDone(MidiHeader& header, bool damaged) override;
    void portsLost(LParam ports, std::string_view what) override;
    void portsBack(LParam ports) override;
    void wakeFront() override;

private:
    MidiFront::Impl& front_;
    Entry& entry_;
};

// One transport with its host, its cached device names and its loss state. The host keeps a
// reference to the entry, so an entry must stay at one address for life.
struct Entry {
    Entry(MidiFront::Impl& front, std::unique_ptr<Transport> owned, std::size_t position)
        : transport(std::move(owned)), host(front, *this), index(position) {}

    std::unique_ptr<Transport> transport;
    TransportTraits traits;
    Host host;
    // Position in the entries, stored in a Failure to find the transport again.
    std::size_t index;
    std::vector<std::string> outNames;
    std::vector<std::string> inNames;
    // Whether outNames has been filled at least once; an empty list alone could also mean a
    // transport without devices.
    bool outListed = false;
    bool inListed = false;
    // Changed with atomic bit operations, because deliver() reads it before taking a lock and loss
    // and return may be reported from a transport's thread. Opening a port clears that direction's
    // bit.
    std::atomic<LParam> lostPorts{0};  // kMidiLostOutput, kMidiLostInput: the ports lost

    mutable std::mutex lostWordsLock;
    std::string lostWords;  // under lostWordsLock: the transport's words for what went, if not the system

    bool outputLost() const { return (lostPorts & kMidiLostOutput) != 0; }
    bool inputLost() const { return (lostPorts & kMidiLostInput) != 0; }
    // Copies the words, so the caller's view need not outlive the call.
    void setLostWords(std::string_view words) {
        std::lock_guard held(lostWordsLock);
        lostWords = words;
    }
    std::string lostWordsNow() const {
        std::lock_guard held(lostWordsLock);
        return lostWords;
    }
};

// The open output port. The headers belong to the caller of the interface; only pointers are kept,
// and a header stays in held until its MM_MOM_DONE is posted or the call that queued it fails.
struct OutState {
    mutable std::mutex lock;  // everything below
    // Turns false at the start of closing, while entry is cleared only after the transport has
    // closed; in between, no more pieces are sent.
    bool open = false;
    Entry* entry = nullptr;
    WindowHandle window = 0;
    std::uint32_t device = 0;
    OutputPacer pacer{kSysExPieceSize};
    std::vector<MidiHeader*> held;  // handed over and not yet back, in order
    // Serves the count of prepared headers; whether a header may be queued is decided by
    // checkQueueable().
    std::set<MidiHeader*> prepared;
    // Set when the transport was busy: no piece is offered again before this time.
    std::optional<WireTime> retryAt;
};

// The open input port. Buffers pass from the inbox into the assembler and leave through
// inputNotify(), and held covers them over that whole way.
struct InState {
    mutable std::mutex lock;  // the assembler, entry, window, device
    std::optional<InputAssembler> assembler;
    // Atomic because deliver(), midiInAddBuffer() and the error text calls read it without the
    // port lock.
    std::atomic<Entry*> entry{nullptr};
    WindowHandle window = 0;
    std::uint32_t device = 0;
    // While bytes keep arriving a transport's thread takes the lock again the moment it lets
    // go, so a caller announces itself and the transport's thread waits for its turn to end.
    std::atomic<int> callers{0};
    std::condition_variable turnEnded;
    // Buffers queued by midiInAddBuffer, checked and marked queued, that the next delivery (or
    // caller's turn) moves into the assembler; so queueing a buffer never waits for a delivery.
    mutable std::mutex inboxLock;  // inbox, held, prepared
    std::vector<MidiHeader*> inbox;
    std::unordered_set<MidiHeader*> held;  // in the inbox or the assembler
    std::set<MidiHeader*> prepared;
    std::atomic<bool> inboxFilled{false};
    // Set while bytes wait for buffers (in the transport, or in the assembler's queue): only
    // then does queueing a buffer need to wake the transport.
    std::atomic<bool> waitingForBuffers{false};

    // Moves the queued buffers into the assembler; under lock.
    void takeInbox() {
        if (!inboxFilled.exchange(false)) return;
        std::vector<MidiHeader*> taken;
        {
            // Held just for the swap, so midiInAddBuffer() does not wait while the assembler fills
            // buffers.
            std::lock_guard held(inboxLock);
            taken.swap(inbox);
        }
        for (auto* header : taken) {
            if (assembler) assembler->adoptBuffer(*header);
        }
    }
};

// The input port's lock, taken for a caller of the interface ahead of the transport's thread.
class CallerTurn {
public:
    explicit CallerTurn(InState& in) : in_(in) {
        // Announced before the lock is asked for: from here on deliver() stays in its wait, even
        // when it gets the lock first.
        ++in_.callers;
        in_.lock.lock();
        // Every caller's turn starts with the assembler knowing all buffers queued so far, so a
        // reset also hands back a buffer added just before it.
        in_.takeInbox();
    }
    ~CallerTurn() {
        // Counted down while the lock is still held, so deliver() cannot test the count, miss the
        // change and then sleep through the notification.
        --in_.callers;
        in_.lock.unlock();
        in_.turnEnded.notify_all();
    }
    CallerTurn(const CallerTurn&) = delete;
    CallerTurn& operator=(const CallerTurn&) = delete;

private:
    InState& in_;
};

// All state behind the interface, and the steps shared by the calls, the worker and the
// transports' callbacks.
struct MidiFront::Impl {
    Impl(MessageQueue& messages, FrontOptions options)
        : queue(messages),
          clock(options.clock != nullptr ? *options.clock : steady),
          ownThread(options.ownThread),
          labelDevices(options.labelDevices) {}

    MessageQueue& queue;
    SteadyClock steady;
    const Clock& clock;
    bool ownThread;
    bool labelDevices;
    // Asked at the start of each midiIn and midiOut call when set; a status other than
    // MMSYSERR_NOERROR ends the call with that fault.
    CallGate* gate = nullptr;
    // A deque, because adding at its end leaves existing elements in place: each host, each open
    // port and each Route holds a reference or pointer to an entry.
    std::deque<Entry> entries;
    OutState out;
    InState in;
    // Zero while no output is open. It is set and cleared under the output lock but compared
    // without it when a call is admitted.
    std::atomic<MidiOutHandle> outHandle{0};
    std::atomic<MidiInHandle> inHandle{0};
    std::uintptr_t nextHandle = kFirstHandle;
    Failure outFailure;
    Failure inFailure;

    std::thread worker;
    std::atomic<bool> stopping{false};
    // A pushed transport is served: the thread then sends pieces at their times and runs ahead of
    // ordinary threads. A pulled one places each piece a period after its release, so the thread
    // hands it over and posts what is done at the usual priority.
    std::atomic<bool> sendsPieces{false};
    Signal wake;

    MidiStatus enter(MidiCall call) const { return gate == nullptr ? MMSYSERR_NOERROR : gate->enter(call); }
    // Does nothing when the worker already runs, so each added transport may ask for it. Without
    // ownThread no thread is made, and MidiFront::service() has to be called from outside at the
    // times it returns.
    void startWorker() {
        if (!ownThread || worker.joinable()) return;
        worker = std::thread([this] { run(); });
    }
    void run() {
        bool preferred = false;
        while (!stopping) {
            // Looked at on every round, since a pushed transport may be added after the worker has
            // started for a pulled one.
            if (sendsPieces && !preferred) {
                preferThisThread();
                preferred = true;
            }
            const auto next = service();
            // Tested again because stopping may have been set during service(); the thread then
            // leaves without waiting.
            if (stopping) return;
            if (next) {
                wake.waitUntil(toSteady(*next));
            } else {
                wake.wait();
            }
            wake.drain();
        }
    }
    // Lets the thread run the moment a piece is due, ahead of ordinary threads, where the
    // system allows it; without it the thread runs at the usual priority.
    static void preferThisThread() {
#if !defined(_WIN32)
        sched_param param{};
        // The lowest real-time level is enough, as a SCHED_FIFO thread runs before all threads of
        // the ordinary policy. A refusal by the system is ignored.
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
#endif
    }
    // Has the worker run service() again and work out a new wake time, for instance after a
    // message was submitted while it slept without a deadline. Without a worker it does nothing.
    void kick() {
        if (worker.joinable()) wake.post();
    }

    std::optional<WireTime> service();
    std::optional<WireTime> serviceOutputHeld(WireTime now);
    // The system refused a piece: every message on its way out comes back, marked failed where
    // it did not leave whole; under the output lock.
    void failOutputHeld();
    // Runs change on the open input port's assembler in the caller's turn; the transport first
    // hands over what has arrived when flush is set, and is woken after when wake is.
    void changeInput(FunctionRef<void(InputAssembler&)> change, bool flush, bool wake) {
        Transport& transport = *in.entry.load()->transport;
        // Comes before the turn is taken: bytes handed over go through deliver(), which needs the
        // port lock and waits until no caller is announced, so flushing inside the turn would
        // block forever.
        if (flush) transport.flush();
        {
            CallerTurn held(in);
            change(*in.assembler);
        }
        // Outside the turn for the same reason: a transport that delivers on being woken must be
        // able to get the lock.
        if (wake) transport.wake();
    }
    void postDone(MidiHeader& header);
    void inputNotify(unsigned message, MidiHeader& header);

    // A device number resolved to a transport and to the device's position within that transport's
    // own list.
    struct Route {
        Entry* entry;
        std::size_t device;
    };
    std::optional<Route> route(std::uint32_t device, bool output);
    unsigned count(bool output);
    // A transport's device names in one direction, asked again when afresh or never asked.
    static const std::vector<std::string>& names(Entry& entry, bool output, bool afresh);
    // A device's name as the interface gives it: with its transport's label when so made.
    std::string shownName(const Entry& entry, const std::string& name) const {
        const std::string_view label = entry.transport->label();
        if (!labelDevices || label.empty()) return name;
        return std::string(label) + std::string(kDeviceLabelEnd) + name;
    }

    // Compares addresses, so it is the same header object that counts, not equal contents.
    bool holdsOut(const MidiHeader& header) const {
        return std::find(out.held.begin(), out.held.end(), &header) != out.held.end();
    }
    bool outValid(MidiOutHandle handle) const { return handle != 0 && handle == outHandle.load(); }
    bool inValid(MidiInHandle handle) const { return handle != 0 && handle == inHandle.load(); }
    // The gate's fault for the call, or INVALHANDLE for a handle that is not the open port's.
    MidiStatus admitOut(MidiCall call, MidiOutHandle handle) const {
        if (const auto fault = enter(call)) return fault;
        return outValid(handle) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
    }
    MidiStatus admitIn(MidiCall call, MidiInHandle handle) const {
        if (const auto fault = enter(call)) return fault;
        return inValid(handle) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
    }
    MidiStatus errorText(MidiStatus status, const Failure& failure, Entry* first, Entry* second, char* text,
                         unsigned capacity) const;
};

// Returns the cached list itself, so a later call with afresh set changes what the reference
// shows. The list is asked for at first use and then kept until the devices are counted again.
const std::vector<std::string>& MidiFront::Impl::names(Entry& entry, bool output, bool afresh) {
    bool& listed = output ? entry.outListed : entry.inListed;
    std::vector<std::string>& names = output ? entry.outNames : entry.inNames;
    if (afresh || !listed) {
        names = output ? entry.transport->outputNames() : entry.transport->inputNames();
        listed = true;
    }
    return names;
}

unsigned MidiFront::Impl::count(bool output) {
    unsigned total = 0;
    // Counting is what renews the lists. Between two counts route() works on the same names, so a
    // device number keeps its meaning even if a device is plugged in meanwhile.
    for (auto& entry : entries) total += static_cast<unsigned>(names(entry, output, true).size());
    return total;
}

// Walks the transports, taking each one's device count off the number until it fits. With two
// devices on the first and three on the second, device 3 does not fit in 2, becomes 1 and is the
// second transport's device 1; device 5 runs past the end and gives nothing.
std::optional<MidiFront::Impl::Route> MidiFront::Impl::route(std::uint32_t device, bool output) {
    std::size_t position = device;
    for (auto& entry : entries) {
        const std::size_t size = names(entry, output, false).size();
        if (position < size) return Route{&entry, position};
        position -= size;
    }
    return std::nullopt;
}

// Called under the output lock, after the header has left held. The order matters, because the
// receiver of MM_MOM_DONE may unprepare or resend the header at once, and a header still in held
// would be refused with MIDIERR_STILLPLAYING.
void MidiFront::Impl::postDone(MidiHeader& header) {
    markReturned(header);
    queue.postMessage(out.window, MM_MOM_DONE, outHandle.load(), lParamFromHeader(&header));
}

// The assembler calls this for a buffer it hands back, while the port lock is held, so window is
// stable. The header leaves held before the message goes out, so whoever receives it can queue the
// buffer again.
void MidiFront::Impl::inputNotify(unsigned message, MidiHeader& header) {
    {
        std::lock_guard held(in.inboxLock);
        in.held.erase(&header);
    }
    queue.postMessage(in.window, message, inHandle.load(), lParamFromHeader(&header));
}

// Sends the pieces that are due, returns the messages that are done, and gives the time it wants
// to run next, or nothing when no work is left. It must run under the output lock, and both the
// worker and midiOutLongMsg() call it. Ports that take whole messages have nothing to do here.
std::optional<WireTime> MidiFront::Impl::serviceOutputHeld(WireTime now) {
    if (!out.open || out.entry == nullptr) return std::nullopt;
    const auto& traits = out.entry->traits;
    if (traits.output == OutputStyle::WholeMessages) return std::nullopt;
    // While a retry is pending only the sending is skipped; finished messages are still returned
    // below.
    if (!out.retryAt || *out.retryAt <= now) {
        out.retryAt.reset();
        while (auto piece = out.pacer.nextPiece(now)) {
            if (traits.output == OutputStyle::Pulled) {
                // The transport places it at its release, so the cable counts from there.
                const auto outcome = out.entry->transport->sendTimedPiece(piece->bytes, piece->release);
                if (outcome == PieceOutcome::Failed) {
                    failOutputHeld();
                    break;
                }
                if (outcome == PieceOutcome::Busy) {
                    // The piece was not reported to the pacer as sent, so it is still the next one
                    // when the retry comes.
                    out.retryAt = now + traits.retryAfter;
                    break;
                }
                out.pacer.pieceSent(piece->release);
                continue;
            }
            // The piece is on its way from the moment it is handed over; the time the call takes
            // is part of the piece's cable time.
            const auto handedOver = clock.now();
            const auto outcome = out.entry->transport->sendPiece(piece->bytes);
            // Refreshed because the call may have taken a while; the next piece and the finished
            // messages are then judged by the present time.
            now = clock.now();
            if (outcome == PieceOutcome::Failed) {
                failOutputHeld();
                break;
            }
            if (outcome == PieceOutcome::Busy) {
                out.retryAt = now + traits.retryAfter;
                break;
            }
            out.pacer.pieceSent(handedOver);
        }
    }
    // A message can be fully handed over and still not be done, as the pacer releases it by time.
    // This also runs after a failure, when the pacer has already been emptied.
    while (auto* header = out.pacer.takeDone(now)) {
        std::erase(out.held, header);
        postDone(*header);
    }
    std::optional<WireTime> next = out.pacer.nextWake();
    // Waking before the retry time could send nothing. If the transport was busy at 200 ms with a
    // retry after 5 ms and the pacer names 201 ms, the next run is at 205 ms.
    if (next && out.retryAt) next = std::max(*next, *out.retryAt);
    return next;
}

void MidiFront::Impl::failOutputHeld() {
    outFailure = Failure{MMSYSERR_ERROR, out.entry->transport->refusalReason(), out.entry->index};
    std::vector<MidiHeader*> returned;
    returned.swap(out.held);
    // The pacer is asked about each message before takeAll() empties it, since afterwards it could
    // no longer tell which ones had left whole.
    for (auto* header : returned) {
        if (!out.pacer.allSent(*header)) header->dwFlags |= MHDR_FAILED;
    }
    (void)out.pacer.takeAll();
    out.retryAt.reset();
    for (auto* header : returned) postDone(*header);
}

// One round of work for the output port and then for every transport, returning the earliest time
// any of them named. The transports are served after the output lock is let go, so they may call
// back into their hosts.
std::optional<WireTime> MidiFront::Impl::service() {
    auto now = clock.now();
    std::optional<WireTime> next;
    {
        std::lock_guard held(out.lock);
        next = serviceOutputHeld(now);
    }
    // Sending may have used up time, so the transports get a fresh reading.
    now = clock.now();
    for (auto& entry : entries) {
        const auto due = entry.transport->service(now);
        if (due) next = next ? std::min(*next, *due) : due;
    }
    return next;
}

// Looks for words in a fixed order and stops at the first found: the loss words of an open port's
// transport, the open ports' transports, the transport that failed last, any other transport, then
// the driver's general text. A status nobody knows gives an empty string and MMSYSERR_BADERRNUM.
MidiStatus MidiFront::Impl::errorText(MidiStatus status, const Failure& failure, Entry* first, Entry* second,
                                      char* text, unsigned capacity) const {
    if (text == nullptr || capacity == 0) return MMSYSERR_INVALPARAM;
    std::string_view words;
    // A loss of less than the whole system is told in the words its transport gave for it.
    std::string lostWords;
    if (status == MIDIERR_LOST) {
        for (Entry* entry : {first, second}) {
            if (entry != nullptr && entry->lostPorts != 0 && lostWords.empty()) lostWords = entry->lostWordsNow();
        }
        words = lostWords;
    }
    for (Entry* entry : {first, second}) {
        if (entry != nullptr && words.empty()) words = entry->transport->ownText(status);
    }
    if (words.empty() && failure.entry < entries.size()) words = entries[failure.entry].transport->ownText(status);
    for (const auto& entry : entries) {
        if (words.empty()) words = entry.transport->ownText(status);
    }
    if (words.empty()) words = driver::errorText(status);
    if (words.empty()) {
        text[0] = '\0';
        return MMSYSERR_BADERRNUM;
    }
    // The reason is added only when the stored failure has the very status asked about; otherwise
    // an old reason would be attached to a different error.
    if (failure.status != status || failure.reason.empty() || status == MMSYSERR_NOERROR) return copyText(words, text, capacity);
    std::string joined(words);
    // Joins the two as one sentence: the text "Device in use." with the reason "held elsewhere"
    // becomes "Device in use: held elsewhere".
    if (!joined.empty() && joined.back() == '.') joined.pop_back();
    joined += ": " + failure.reason;
    return copyText(joined, text, capacity);
}

// The host's side.

bool Host::deliver(FunctionRef<bool(InputAssembler&)> take) {
    auto& in = front_.in;
    if (in.entry.load() != &entry_ || entry_.inputLost()) return false;
    std::unique_lock held(in.lock);
    // Gives way to every announced caller; the wait releases the lock, so the callers can finish.
    in.turnEnded.wait(held, [&in] { return in.callers == 0; });
    // Checked again because the port may have been closed or lost while this thread waited.
    if (in.entry.load() != &entry_ || entry_.inputLost()) return false;
    for (;;) {
        in.takeInbox();
        if (!in.assembler) return false;
        const bool holding = take(*in.assembler);
        in.waitingForBuffers = holding || in.assembler->pendingBytes() > 0;
        // A buffer queued after the flag was set wakes the transport; one queued before it is
        // seen here.
        if (!(in.waitingForBuffers && in.inboxFilled)) return true;
    }
}

// Short messages skip the assembler and its buffers: they are posted at once while input is
// started and dropped otherwise.
void Host::shortMessage(std::uint32_t message) {
    auto& in = front_.in;
    std::lock_guard held(in.lock);
    if (in.entry.load() != &entry_ || !in.assembler || !in.assembler->started()) return;
    front_.queue.postMessage(in.window, MM_MIM_DATA, front_.inHandle.load(), static_cast<LParam>(message));
}

void Host::outputDamaged() {
    auto& out = front_.out;
    std::lock_guard held(out.lock);
    if (out.entry == &entry_) out.pacer.markDamaged();
}

// For transports that take whole messages: they report here when one has gone out. A header that
// is not in held, such as one reported twice, is ignored, so MM_MOM_DONE is posted once.
void Host::messageDone(MidiHeader& header, bool damaged) {
    auto& out = front_.out;
    std::lock_guard held(out.lock);
    if (out.entry != &entry_) return;
    const auto found = std::find(out.held.begin(), out.held.end(), &header);
    if (found == out.held.end()) return;
    out.held.erase(found);
    if (damaged) header.dwFlags |= MHDR_DAMAGED;
    front_.postDone(header);
}

// Every byte taken in goes back to the core, then the core hears of the loss, and only then do
// the messages on their way out come back.
void Host::portsLost(LParam ports, std::string_view what) {
    auto& in = front_.in;
    auto& out = front_.out;
    bool inHere = (ports & kMidiLostInput) != 0 && in.entry.load() == &entry_;
    bool outHere = false;
    if ((ports & kMidiLostOutput) != 0) {
        std::lock_guard held(out.lock);
        outHere = out.open && out.entry == &entry_;
    }
    const LParam here = (outHere ? kMidiLostOutput : 0) | (inHere ? kMidiLostInput : 0);
    if (here == 0) return;
    // Told again while the loss lasts, only the words change (the system went after the device).
    entry_.setLostWords(what);
    // Keeps only the directions not lost before. If input was already lost and both are named now,
    // just the output bit is new: input is not finished twice and the message names output alone.
    const LParam newly = here & ~entry_.lostPorts.fetch_or(here);
    if (newly == 0) return;
    inHere = (newly & kMidiLostInput) != 0;
    outHere = (newly & kMidiLostOutput) != 0;
    WindowHandle window = 0;
    if (inHere) {
        CallerTurn held(in);
        // Returns the partly filled buffer now, so its message is in the queue ahead of
        // MM_MIDI_LOST.
        if (in.assembler) in.assembler->finish();
        window = in.window;
    }
    // One loss of both directions gives one message. It goes to the input's window if there is
    // one, and otherwise to the output's.
    if (window == 0) {
        std::lock_guard held(out.lock);
        window = out.window;
    }
    front_.queue.postMessage(window, MM_MIDI_LOST, MIDIERR_LOST, newly);
    if (!outHere) return;
    // The lock was released for the post, so the port is checked again before its messages are
    // returned.
    std::lock_guard held(out.lock);
    if (out.entry != &entry_) return;
    // A pushed piece has reached the system when it is handed over, so a message whose every
    // piece was handed over came through whole.
    const bool pushed = entry_.traits.output == OutputStyle::Pushed;
    std::vector<MidiHeader*> returned;
    returned.swap(out.held);
    for (auto* header : returned) {
        if (!(pushed && out.pacer.allSent(*header))) header->dwFlags |= MHDR_DAMAGED;  // the system went away under it
    }
    (void)out.pacer.takeAll();
    for (auto* header : returned) front_.postDone(*header);
}

// Input resumes before the core hears the ports are back, so nothing sent after the news is
// missed.
void Host::portsBack(LParam ports) {
    auto& in = front_.in;
    auto& out = front_.out;
    const LParam back = ports & entry_.lostPorts.load();
    if (back == 0) return;
    WindowHandle window = 0;
    if ((back & kMidiLostInput) != 0 && in.entry.load() == &entry_) {
        CallerTurn held(in);
        if (in.assembler) in.assembler->resume();
        window = in.window;
    }
    {
        std::lock_guard held(out.lock);
        if (window == 0 && out.open && out.entry == &entry_) window = out.window;
    }
    // Clears the bits in one atomic step and stops if they were already gone, so the news is not
    // posted twice. They are cleared even when no port is open to be told.
    if ((entry_.lostPorts.fetch_and(~back) & back) == 0) return;
    if (window == 0) return;
    front_.queue.postMessage(window, MM_MIDI_BACK, MMSYSERR_NOERROR, back);
}

void Host::wakeFront() { front_.kick(); }

// The interface.

MidiFront::MidiFront(MessageQueue& queue, FrontOptions options) : impl_(std::make_unique<Impl>(queue, options)) {}

// The worker is joined first because it calls into the transports. The transports then go while
// their hosts and the port state still exist, as a transport may call its host until it is
// destroyed.
MidiFront::~MidiFront() {
    auto& impl = *impl_;
    if (impl.worker.joinable()) {
        impl.stopping = true;
        impl.wake.post();
        impl.worker.join();
    }
    for (auto& entry : impl.entries) entry.transport.reset();
}

Transport& MidiFront::addTransport(std::unique_ptr<Transport> transport) {
    auto& impl = *impl_;
    auto& entry = impl.entries.emplace_back(impl, std::move(transport), impl.entries.size());
    // The host is attached before the worker can serve this transport, and the traits are read
    // once and kept for every later decision about output.
    entry.transport->attach(entry.host);
    entry.traits = entry.transport->traits();
    if (entry.traits.output == OutputStyle::Pushed) impl.sendsPieces = true;
    // A transport that takes whole messages does not need the worker for its output, so it does
    // not start one.
    if (entry.traits.output != OutputStyle::WholeMessages) impl.startWorker();
    return *entry.transport;
}

std::size_t MidiFront::transportCount() const { return impl_->entries.size(); }

void MidiFront::setCallGate(CallGate* gate) { impl_->gate = gate; }

std::optional<WireTime> MidiFront::service() { return impl_->service(); }

bool MidiFront::outputOpen() const { return impl_->outHandle != 0; }

bool MidiFront::outputInFlight() const {
    std::lock_guard held(impl_->out.lock);
    return !impl_->out.held.empty();
}

std::uint32_t MidiFront::openedOutputDevice() const {
    std::lock_guard held(impl_->out.lock);
    return impl_->out.device;
}

bool MidiFront::inputOpen() const { return impl_->inHandle != 0; }

bool MidiFront::inputStarted() const {
    std::lock_guard held(impl_->in.lock);
    return impl_->in.assembler && impl_->in.assembler->started();
}

std::uint32_t MidiFront::openedInputDevice() const {
    std::lock_guard held(impl_->in.lock);
    return impl_->in.device;
}

// Counts buffers in the inbox as well as those in the assembler, and does not wait for a delivery
// in progress.
std::size_t MidiFront::queuedInputBuffers() const {
    std::lock_guard held(impl_->in.inboxLock);
    return impl_->in.held.size();
}

std::size_t MidiFront::waitingInputBytes() const {
    std::lock_guard held(impl_->in.lock);
    return impl_->in.assembler ? impl_->in.assembler->pendingBytes() : 0;
}

std::uint64_t MidiFront::lostInputBytes() const {
    std::lock_guard held(impl_->in.lock);
    return impl_->in.assembler ? impl_->in.assembler->lostBytes() : 0;
}

std::size_t MidiFront::preparedOutputHeaders() const {
    std::lock_guard held(impl_->out.lock);
    return impl_->out.prepared.size();
}

std::size_t MidiFront::preparedInputHeaders() const {
    std::lock_guard held(impl_->in.inboxLock);
    return impl_->in.prepared.size();
}

unsigned MidiFront::midiOutGetNumDevs() {
    // This call returns a count and has no status to give, so a gate fault shows as no devices.
    if (impl_->enter(MidiCall::OutGetNumDevs) != MMSYSERR_NOERROR) return 0;
    return impl_->count(true);
}

unsigned MidiFront::midiInGetNumDevs() {
    if (impl_->enter(MidiCall::InGetNumDevs) != MMSYSERR_NOERROR) return 0;
    return impl_->count(false);
}

MidiStatus MidiFront::midiOutGetDevCaps(std::uint32_t device, MidiOutCaps& caps) {
    if (const auto fault = impl_->enter(MidiCall::OutGetDevCaps)) return fault;
    const auto target = impl_->route(device, true);
    if (!target) return MMSYSERR_BADDEVICEID;
    copyProductName(impl_->shownName(*target->entry, target->entry->outNames[target->device]), caps.szPname);
    return MMSYSERR_NOERROR;
}

MidiStatus MidiFront::midiInGetDevCaps(std::uint32_t device, MidiInCaps& caps) {
    if (const auto fault = impl_->enter(MidiCall::InGetDevCaps)) return fault;
    const auto target = impl_->route(device, false);
    if (!target) return MMSYSERR_BADDEVICEID;
    copyProductName(impl_->shownName(*target->entry, target->entry->inNames[target->device]), caps.szPname);
    return MMSYSERR_NOERROR;
}

// Opens the transport's port first and sets up the shared state only on success, so a failure
// leaves the front closed and handle untouched. An unknown device is reported before a port that
// is already open.
MidiStatus MidiFront::midiOutOpen(MidiOutHandle& handle, std::uint32_t device, WindowHandle window) {
    auto& impl = *impl_;
    if (const auto fault = impl.enter(MidiCall::OutOpen)) return fault;
    const auto target = impl.route(device, true);
    if (!target) return MMSYSERR_BADDEVICEID;
    if (impl.outHandle != 0) return MMSYSERR_ALLOCATED;
    auto result = target->entry->transport->openOutput(target->device);
    if (!result.ok()) {
        impl.outFailure = Failure{result.status, std::move(result.reason), target->entry->index};
        return result.status;
    }
    const auto opened = ++impl.nextHandle;
    {
        std::lock_guard held(impl.out.lock);
        auto& out = impl.out;
        out.entry = target->entry;
        out.window = window;
        out.device = device;
        // A new pacer for each opening, with this transport's piece size and cable speed and no
        // timing left from the port before.
        out.pacer = OutputPacer(target->entry->traits.maxPiece, target->entry->traits.perByte);
        out.held.clear();
        out.retryAt.reset();
        out.open = true;
        // A port just opened starts as not lost, whatever happened to the one before.
        target->entry->lostPorts &= ~kMidiLostOutput;
        impl.outHandle = opened;
    }
    handle = opened;
    return MMSYSERR_NOERROR;
}

MidiStatus MidiFront::midiOutPrepareHeader(MidiOutHandle handle, MidiHeader& header) {
    auto& impl = *impl_;
    if (const auto refused = impl.admitOut(MidiCall::OutPrepareHeader, handle)) return refused;
    std::lock_guard held(impl.out.lock);
    if (impl.out.entry->outputLost()) return MIDIERR_LOST;
    if (impl.holdsOut(header)) return MIDIERR_STILLPLAYING;
    if (const auto status = prepareHeader(header); status != MMSYSERR_NOERROR) return status;
    impl.out.prepared.insert(&header);
    return MMSYSERR_NOERROR;
}

// Works after a loss too, unlike preparing, so the caller can still release its headers. Only a
// message not yet back is refused.
MidiStatus MidiFront::midiOutUnprepareHeader(MidiOutHandle handle, MidiHeader& header) {
    auto& impl = *impl_;
    if (const auto refused = impl.admitOut(MidiCall::OutUnprepareHeader, handle)) return refused;
    std::lock_guard held(impl.out.lock);
    if (impl.holdsOut(header)) return MIDIERR_STILLPLAYING;
    header.dwFlags &= ~(MHDR_PREPARED | MHDR_INQUEUE);
    impl.out.prepared.erase(&header);
    return MMSYSERR_NOERROR;
}

// Queues one long message. For paced output a refused piece does not show in the return value: the
// message comes back through MM_MOM_DONE with MHDR_FAILED. For whole output a refusal is returned
// here and no MM_MOM_DONE is posted.
MidiStatus MidiFront::midiOutLongMsg(MidiOutHandle handle, MidiHeader& header) {
    auto& impl = *impl_;
    if (const auto refused = impl.admitOut(MidiCall::OutLongMsg, handle)) return refused;
    Entry* entry = nullptr;
    {
        std::lock_guard held(impl.out.lock);
        auto& out = impl.out;
        entry = out.entry;
        if (entry->outputLost()) return MIDIERR_LOST;
        if (impl.holdsOut(header)) return MIDIERR_STILLPLAYING;
        if (const auto status = checkQueueable(header); status != MMSYSERR_NOERROR) return status;
        if (entry->traits.output != OutputStyle::WholeMessages) {
            // The first pieces go at once from the caller's thread when the cable is free; the
            // front's thread sends the rest at their times.
            const auto status = out.pacer.submit(header, impl.clock.now());
            if (status != MMSYSERR_NOERROR) return status;
            out.held.push_back(&header);
            (void)impl.serviceOutputHeld(impl.clock.now());
        } else {
            // Entered in held before sendWhole() is called, since messageDone() may come before
            // that call returns and ignores headers it does not find.
            markQueued(header);
            out.held.push_back(&header);
        }
    }
    if (entry->traits.output == OutputStyle::Pulled) {
        impl.kick();  // the done time, and the rest of the pieces, are the front thread's
        return MMSYSERR_NOERROR;
    }
    if (entry->traits.output == OutputStyle::Pushed) {
        // What the message set off within the transport (an answer at once) happens now too.
        const auto now = impl.clock.now();
        // Done after the output lock is released, because an immediate answer is input and may
        // call back into the hosts.
        for (auto& each : impl.entries) (void)each.transport->service(now);
        impl.kick();
        return MMSYSERR_NOERROR;
    }
    // Called without the output lock, which messageDone() needs.
    auto result = entry->transport->sendWhole(header);
    if (result.ok()) return MMSYSERR_NOERROR;
    std::lock_guard held(impl.out.lock);
    std::erase(impl.out.held, &header);
    header.dwFlags &= ~MHDR_INQUEUE;
    impl.outFailure = Failure{result.status, std::move(result.reason), entry->index};
    return result.status;
}

MidiStatus MidiFront::midiOutShortMsg(MidiOutHandle handle, std::uint32_t message) {
    auto& impl = *impl_;
    if (const auto refused = impl.admitOut(MidiCall::OutShortMsg, handle)) return refused;
    const auto unpacked = unpackShortMessage(message);
    // A length of zero means the packed value holds no message that can be sent.
    if (unpacked.length == 0) return MMSYSERR_INVALPARAM;
    // Held across the send, so the port cannot be closed in the middle of it. The message goes
    // straight to the transport and does not pass through the pacer.
    std::lock_guard held(impl.out.lock);
    if (impl.out.entry->outputLost()) return MIDIERR_LOST;
    auto result = impl.out.entry->transport->sendShort(unpacked);
    if (result.ok()) return MMSYSERR_NOERROR;
    impl.outFailure = Failure{result.status, std::move(result.reason), impl.out.entry->index};
    return result.status;
}

// Refuses while a message is out or the pacer still counts cable time; the caller has to wait for
// its MM_MOM_DONE messages first.
MidiStatus MidiFront::midiOutClose(MidiOutHandle handle) {
    auto& impl = *impl_;
    if (const auto refused = impl.admitOut(MidiCall::OutClose, handle)) return refused;
    Entry* entry = nullptr;
    WindowHandle window = 0;
    {
        std::lock_guard held(impl.out.lock);
        if (!impl.out.held.empty() || !impl.out.pacer.idle()) return MIDIERR_STILLPLAYING;
        entry = impl.out.entry;
        window = impl.out.window;
        // Closed to new calls and to the worker before the lock is released, so no piece is sent
        // while the transport closes its port.
        impl.out.open = false;
        impl.outHandle = 0;
    }
    // Runs without the lock, so a transport whose thread is waiting in a callback can finish. The
    // entry stays set until afterwards, and such callbacks still find their port.
    entry->transport->closeOutput();
    {
        std::lock_guard held(impl.out.lock);
        impl.out.entry = nullptr;
    }
    impl.queue.postMessage(window, MM_MOM_CLOSE, handle, 0);
    return MMSYSERR_NOERROR;
}

MidiStatus MidiFront::midiOutGetErrorText(MidiStatus status, char* text, unsigned capacity) {
    auto& impl = *impl_;
    if (const auto fault = impl.enter(MidiCall::OutGetErrorText)) return fault;
    Entry* outEntry = nullptr;
    Failure failure;  // the front's thread records a refused piece
    {
        std::lock_guard held(impl.out.lock);
        outEntry = impl.out.entry;
        // Copied under the lock, as the text is put together after it is released.
        failure = impl.outFailure;
    }
    return impl.errorText(status, failure, outEntry, impl.in.entry.load(), text, capacity);
}

MidiStatus MidiFront::midiInOpen(MidiInHandle& handle, std::uint32_t device, WindowHandle window) {
    auto& impl = *impl_;
    if (const auto fault = impl.enter(MidiCall::InOpen)) return fault;
    const auto target = impl.route(device, false);
    if (!target) return MMSYSERR_BADDEVICEID;
    if (impl.inHandle != 0) return MMSYSERR_ALLOCATED;
    auto& in = impl.in;
    const auto opened = ++impl.nextHandle;
    {
        CallerTurn held(in);
        in.window = window;
        in.device = device;
        in.waitingForBuffers = false;
        // The assembler and the entry are in place before openInput() runs, so bytes that arrive
        // during that call are taken in and wait until midiInStart().
        in.assembler.emplace([&impl](unsigned message, MidiHeader& header) { impl.inputNotify(message, header); });
        in.entry = target->entry;
        target->entry->lostPorts &= ~kMidiLostInput;
        impl.inHandle = opened;
    }
    auto result = target->entry->transport->openInput(target->device);
    if (!result.ok()) {
        {
            // Takes everything back as if the port had never been opened. The handle number is
            // used up all the same.
            CallerTurn held(in);
            in.entry = nullptr;
            in.assembler.reset();
            impl.inHandle = 0;
        }
        impl.inFailure = Failure{result.status, std::move(result.reason), target->entry->index};
        return result.status;
    }
    handle = opened;
    return MMSYSERR_NOERROR;
}

// Uses the inbox lock alone, so preparing a buffer does not wait for a delivery.
MidiStatus MidiFront::midiInPrepareHeader(MidiInHandle handle, MidiHeader& header) {
    auto& impl = *impl_;
    if (const auto refused = impl.admitIn(MidiCall::InPrepareHeader, handle)) return refused;
    std::lock_guard held(impl.in.inboxLock);
    if (impl.in.held.contains(&header)) return MIDIERR_STILLPLAYING;
    if (const auto status = prepareHeader(header); status != MMSYSERR_NOERROR) return status;
    impl.in.prepared.insert(&header);
    return MMSYSERR_NOERROR;
}

MidiStatus MidiFront::midiInUnprepareHeader(MidiInHandle handle, MidiHeader& header) {
    auto& impl = *impl_;
    if (const auto refused = impl.admitIn(MidiCall::InUnprepareHeader, handle)) return refused;
    std::lock_guard held(impl.in.inboxLock);
    if (impl.in.held.contains(&header)) return MIDIERR_STILLPLAYING;
    header.dwFlags &= ~(MHDR_PREPARED | MHDR_INQUEUE);
    impl.in.prepared.erase(&header);
    return MMSYSERR_NOERROR;
}

// Hands the buffer to the inbox, not to the assembler, so it never needs the port lock that a
// delivery may hold for long.
MidiStatus MidiFront::midiInAddBuffer(MidiInHandle handle, MidiHeader& header) {
    auto& impl = *impl_;
    if (const auto refused = impl.admitIn(MidiCall::InAddBuffer, handle)) return refused;
    auto& in = impl.in;
    {
        std::lock_guard held(in.inboxLock);
        if (in.held.contains(&header)) return MIDIERR_STILLPLAYING;
        // Membership in held decides whether a buffer is queued, so a flag left from an earlier
        // round is cleared before checkQueueable() looks at it.
        header.dwFlags &= ~MHDR_INQUEUE;
        if (const auto status = checkQueueable(header); status != MMSYSERR_NOERROR) return status;
        header.dwBytesRecorded = 0;
        markQueued(header);
        in.held.insert(&header);
        in.inbox.push_back(&header);
        in.inboxFilled = true;
    }
    // Only while bytes wait does the transport need to deliver (and so take the buffer) now.
    if (!in.waitingForBuffers) return MMSYSERR_NOERROR;
    if (Entry* entry = in.entry.load()) entry->transport->wake();
    return MMSYSERR_NOERROR;
}

MidiStatus MidiFront::midiInStart(MidiInHandle handle) {
    auto& impl = *impl_;
    if (const auto refused = impl.admitIn(MidiCall::InStart, handle)) return refused;
    // The transport is woken afterwards so that bytes it kept back can flow into the buffers now.
    impl.changeInput([](InputAssembler& assembler) { assembler.start(); }, false, true);
    return MMSYSERR_NOERROR;
}

MidiStatus MidiFront::midiInStop(MidiInHandle handle) {
    auto& impl = *impl_;
    if (const auto refused = impl.admitIn(MidiCall::InStop, handle)) return refused;
    // Flushing first puts the bytes that arrived before the stop into the buffers, so they do not
    // wait for the next start.
    impl.changeInput([](InputAssembler& assembler) { assembler.stop(); }, true, false);
    return MMSYSERR_NOERROR;
}

MidiStatus MidiFront::midiInReset(MidiInHandle handle) {
    auto& impl = *impl_;
    if (const auto refused = impl.admitIn(MidiCall::InReset, handle)) return refused;
    // Flushes so the returned buffers hold all that had arrived, and wakes the transport because
    // the assembler has dropped its waiting bytes and has room again.
    impl.changeInput([](InputAssembler& assembler) { assembler.reset(); }, true, true);
    return MMSYSERR_NOERROR;
}

MidiStatus MidiFront::midiInClose(MidiInHandle handle) {
    auto& impl = *impl_;
    if (const auto refused = impl.admitIn(MidiCall::InClose, handle)) return refused;
    auto& in = impl.in;
    Entry* entry = nullptr;
    WindowHandle window = 0;
    {
        CallerTurn held(in);
        {
            std::lock_guard inbox(in.inboxLock);
            // Buffers still queued keep the port open; midiInReset() brings them back first. The
            // turn has just emptied the inbox, but those buffers remain in held.
            if (!in.held.empty()) return MIDIERR_STILLPLAYING;
        }
        entry = in.entry;
        window = in.window;
        // Cleared before the transport closes, so a delivery that was waiting for this turn finds
        // the port gone and returns false.
        in.entry = nullptr;
        in.assembler.reset();
        in.waitingForBuffers = false;
        impl.inHandle = 0;
    }
    // Outside the turn, so a transport thread inside deliver() can leave before its port is
    // closed.
    entry->transport->closeInput();
    impl.queue.postMessage(window, MM_MIM_CLOSE, handle, 0);
    return MMSYSERR_NOERROR;
}

MidiStatus MidiFront::midiInGetErrorText(MidiStatus status, char* text, unsigned capacity) {
    auto& impl = *impl_;
    if (const auto fault = impl.enter(MidiCall::InGetErrorText)) return fault;
    Entry* outEntry = nullptr;
    {
        std::lock_guard held(impl.out.lock);
        outEntry = impl.out.entry;
    }
    // The input's transport is asked first here, while the output call puts its own first; the
    // order decides whose wording wins.
    return impl.errorText(status, impl.inFailure, impl.in.entry.load(), outEntry, text, capacity);
}

}  // namespace pelk::driver
