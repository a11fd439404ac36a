#include "platform/sim/SimMidi.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string_view>

namespace pelk::sim {

using namespace midi;

namespace {

struct ErrorText {
    MidiStatus status;
    std::string_view text;
};

// The driver's own words for each status it can report.
constexpr std::array<ErrorText, 20> kErrorTexts = {{
    {MMSYSERR_NOERROR, "The MIDI operation succeeded."},
    {MMSYSERR_ERROR, "The MIDI driver reported an unspecified error."},
    {MMSYSERR_BADDEVICEID, "There is no MIDI device with that number."},
    {MMSYSERR_NOTENABLED, "The MIDI driver is not enabled."},
    {MMSYSERR_ALLOCATED, "The MIDI device is already in use by another program."},
    {MMSYSERR_INVALHANDLE, "The MIDI port is not open."},
    {MMSYSERR_NODRIVER, "No MIDI driver is installed."},
    {MMSYSERR_NOMEM, "The MIDI driver ran out of memory."},
    {MMSYSERR_NOTSUPPORTED, "The MIDI driver cannot do that."},
    {MMSYSERR_BADERRNUM, "There is no text for that MIDI error number."},
    {MMSYSERR_INVALFLAG, "The MIDI driver was given a flag it does not know."},
    {MMSYSERR_INVALPARAM, "The MIDI driver was given a bad buffer or value."},
    {MIDIERR_UNPREPARED, "The MIDI buffer was not prepared before use."},
    {MIDIERR_STILLPLAYING, "The MIDI port still holds a buffer."},
    {MIDIERR_NOMAP, "There is no MIDI map."},
    {MIDIERR_NOTREADY, "The MIDI port is busy; try again."},
    {MIDIERR_NODEVICE, "The MIDI device is missing."},
    {MIDIERR_INVALIDSETUP, "The MIDI setup is damaged."},
    {MIDIERR_OVERFLOW, "The MIDI input came faster than it could be taken."},
    {MIDIERR_LOST, "The virtual MIDI system went away. Choose MIDI Setup to reopen the ports."},
}};

struct Fault {
    MidiStatus status = 0;
    int fromCall = 1;
    int count = 1;
};

constexpr std::size_t kCallKinds = static_cast<std::size_t>(MidiCall::InGetErrorText) + 1;

}  // namespace

struct SimMidi::Impl {
    explicit Impl(MessageQueue& q) : queue(q) {}

    MessageQueue& queue;
    std::vector<std::string> outputNames{kSimOutputName};
    std::vector<std::string> inputNames{kSimInputName};
    std::array<int, kCallKinds> calls{};
    std::vector<MidiCall> log;
    bool recording = true;
    std::size_t recordLimit = SimMidi::kDefaultRecordLimit;
    std::size_t recorded = 0;
    std::size_t unrecordedLong = 0;
    std::array<std::vector<Fault>, kCallKinds> faults{};

    // Output side.
    MidiOutHandle outHandle = 0;
    WindowHandle outWindow = 0;
    std::uint32_t outDevice = 0;
    bool autoComplete = true;
    bool damageNext = false;
    bool lost = false;  // the system went away; a port opened again brings it back

    // Whether the driver holds the header, by its own records rather than the header's flags,
    // which the caller could have overwritten.
    static bool holds(const std::deque<MidiHeader*>& queued, const MidiHeader& header) {
        return std::find(queued.begin(), queued.end(), &header) != queued.end();
    }
    std::deque<MidiHeader*> outQueue;
    std::set<MidiHeader*> outPrepared;
    std::vector<std::vector<std::uint8_t>> longMessages;
    std::vector<std::uint32_t> shortMessages;
    std::function<void(std::span<const std::uint8_t>)> listener;

    // Input side.
    MidiInHandle inHandle = 0;
    WindowHandle inWindow = 0;
    std::uint32_t inDevice = 0;
    bool started = false;
    std::deque<MidiHeader*> inQueue;
    std::set<MidiHeader*> inPrepared;
    std::size_t dropped = 0;

    std::uintptr_t nextHandle = 0x5100;

    // Counts the call and returns the status of a fault that strikes it, 0 when none does.
    MidiStatus enter(MidiCall call) {
        const auto index = static_cast<std::size_t>(call);
        const int number = ++calls[index];
        if (roomFor(sizeof(MidiCall))) log.push_back(call);
        for (const Fault& fault : faults[index]) {
            if (number < fault.fromCall) continue;
            if (fault.count >= 0 && number >= fault.fromCall + fault.count) continue;
            return fault.status;
        }
        return MMSYSERR_NOERROR;
    }

    // Whether the records take bytes more; counts them in when they do.
    bool roomFor(std::size_t bytes) {
        if (!recording || recorded > recordLimit || recordLimit - recorded < bytes) return false;
        recorded += bytes;
        return true;
    }

    void returnOutput(MidiHeader* header) {
        header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
        if (damageNext) header->dwFlags |= MHDR_DAMAGED;
        damageNext = false;
        queue.postMessage(outWindow, MM_MOM_DONE, outHandle, lParamFromHeader(header));
    }

    void returnInput(unsigned message) {
        MidiHeader* header = inQueue.front();
        inQueue.pop_front();
        header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
        queue.postMessage(inWindow, message, inHandle, lParamFromHeader(header));
    }

    void take(std::uint8_t byte) {
        if (inHandle == 0 || !started || inQueue.empty() || lost) {
            ++dropped;
            return;
        }
        MidiHeader* header = inQueue.front();
        header->lpData[header->dwBytesRecorded++] = byte;
        if (byte == 0xF7 || header->dwBytesRecorded >= header->dwBufferLength) returnInput(MM_MIM_LONGDATA);
    }
};

namespace {

MidiStatus copyErrorText(MidiStatus status, char* text, unsigned capacity) {
    if (text == nullptr || capacity == 0) return MMSYSERR_INVALPARAM;
    const auto found = std::find_if(kErrorTexts.begin(), kErrorTexts.end(),
                                    [status](const ErrorText& entry) { return entry.status == status; });
    if (found == kErrorTexts.end()) {
        text[0] = '\0';
        return MMSYSERR_BADERRNUM;
    }
    const std::size_t length = std::min<std::size_t>(found->text.size(), capacity - 1);
    std::memcpy(text, found->text.data(), length);
    text[length] = '\0';
    return MMSYSERR_NOERROR;
}

void copyName(const std::string& name, char (&field)[kProductNameCapacity]) {
    midi::copyProductName(name, field);
}

}  // namespace

SimMidi::SimMidi(MessageQueue& queue) : impl_(std::make_shared<Impl>(queue)) {}

void SimMidi::setOutputDevices(std::vector<std::string> names) { impl_->outputNames = std::move(names); }
void SimMidi::setInputDevices(std::vector<std::string> names) { impl_->inputNames = std::move(names); }

void SimMidi::injectFault(MidiCall call, MidiStatus status, int fromCall, int count) {
    impl_->faults[static_cast<std::size_t>(call)].push_back({status, fromCall, count});
}

int SimMidi::callCount(MidiCall call) const { return impl_->calls[static_cast<std::size_t>(call)]; }
const std::vector<MidiCall>& SimMidi::callLog() const { return impl_->log; }

void SimMidi::setRecording(bool on, std::size_t limitBytes) {
    impl_->recording = on;
    impl_->recordLimit = limitBytes;
}

std::size_t SimMidi::recordedBytes() const { return impl_->recorded; }
std::size_t SimMidi::unrecordedLongMessages() const { return impl_->unrecordedLong; }

void SimMidi::setAutoCompleteOutput(bool on) { impl_->autoComplete = on; }
bool SimMidi::outputInFlight() const { return !impl_->outQueue.empty(); }

void SimMidi::completeOutput() {
    Impl& sim = *impl_;
    if (sim.outQueue.empty()) return;
    MidiHeader* header = sim.outQueue.front();
    sim.outQueue.pop_front();
    sim.returnOutput(header);
}

void SimMidi::damageNextOutput() { impl_->damageNext = true; }

const std::vector<std::vector<std::uint8_t>>& SimMidi::longMessages() const { return impl_->longMessages; }
const std::vector<std::uint32_t>& SimMidi::shortMessages() const { return impl_->shortMessages; }
void SimMidi::setOutputListener(std::function<void(std::span<const std::uint8_t>)> listener) {
    impl_->listener = std::move(listener);
}
bool SimMidi::outputOpen() const { return impl_->outHandle != 0; }
std::uint32_t SimMidi::openedOutputDevice() const { return impl_->outDevice; }
std::size_t SimMidi::preparedOutputHeaders() const { return impl_->outPrepared.size(); }
std::size_t SimMidi::preparedInputHeaders() const { return impl_->inPrepared.size(); }

void SimMidi::loseMidiSystem() {
    Impl& sim = *impl_;
    if (sim.lost || (sim.inHandle == 0 && sim.outHandle == 0)) return;
    sim.lost = true;
    if (!sim.inQueue.empty() && sim.inQueue.front()->dwBytesRecorded > 0) sim.returnInput(MM_MIM_LONGDATA);
    sim.queue.postMessage(sim.inHandle != 0 ? sim.inWindow : sim.outWindow, MM_MIDI_LOST, MIDIERR_LOST, 0);
    while (!sim.outQueue.empty()) {
        MidiHeader* header = sim.outQueue.front();
        sim.outQueue.pop_front();
        sim.damageNext = true;
        sim.returnOutput(header);
    }
}

bool SimMidi::midiSystemLost() const { return impl_->lost; }

void SimMidi::receive(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) impl_->take(byte);
}

void SimMidi::receiveShortMessage(std::uint32_t message) {
    Impl& sim = *impl_;
    if (sim.inHandle == 0 || !sim.started) return;
    sim.queue.postMessage(sim.inWindow, MM_MIM_DATA, sim.inHandle, static_cast<LParam>(message));
}

void SimMidi::returnBufferWithError() {
    Impl& sim = *impl_;
    if (sim.inQueue.empty()) return;
    sim.returnInput(MM_MIM_LONGERROR);
}

std::size_t SimMidi::queuedInputBuffers() const { return impl_->inQueue.size(); }
std::size_t SimMidi::droppedInputBytes() const { return impl_->dropped; }
bool SimMidi::inputOpen() const { return impl_->inHandle != 0; }
bool SimMidi::inputStarted() const { return impl_->started; }
std::uint32_t SimMidi::openedInputDevice() const { return impl_->inDevice; }

unsigned SimMidi::midiOutGetNumDevs() {
    if (impl_->enter(MidiCall::OutGetNumDevs) != MMSYSERR_NOERROR) return 0;
    return static_cast<unsigned>(impl_->outputNames.size());
}

unsigned SimMidi::midiInGetNumDevs() {
    if (impl_->enter(MidiCall::InGetNumDevs) != MMSYSERR_NOERROR) return 0;
    return static_cast<unsigned>(impl_->inputNames.size());
}

MidiStatus SimMidi::midiOutGetDevCaps(std::uint32_t device, MidiOutCaps& caps) {
    if (MidiStatus fault = impl_->enter(MidiCall::OutGetDevCaps)) return fault;
    if (device >= impl_->outputNames.size()) return MMSYSERR_BADDEVICEID;
    copyName(impl_->outputNames[device], caps.szPname);
    return MMSYSERR_NOERROR;
}

MidiStatus SimMidi::midiInGetDevCaps(std::uint32_t device, MidiInCaps& caps) {
    if (MidiStatus fault = impl_->enter(MidiCall::InGetDevCaps)) return fault;
    if (device >= impl_->inputNames.size()) return MMSYSERR_BADDEVICEID;
    copyName(impl_->inputNames[device], caps.szPname);
    return MMSYSERR_NOERROR;
}

MidiStatus SimMidi::midiOutOpen(MidiOutHandle& out, std::uint32_t device, WindowHandle window) {
    Impl& sim = *impl_;
    if (MidiStatus fault = sim.enter(MidiCall::OutOpen)) return fault;
    if (device >= sim.outputNames.size()) return MMSYSERR_BADDEVICEID;
    if (sim.outHandle != 0) return MMSYSERR_ALLOCATED;
    sim.lost = false;
    sim.outHandle = ++sim.nextHandle;
    sim.outWindow = window;
    sim.outDevice = device;
    out = sim.outHandle;
    sim.queue.postMessage(window, MM_MOM_OPEN, sim.outHandle, 0);
    return MMSYSERR_NOERROR;
}

MidiStatus SimMidi::midiOutPrepareHeader(MidiOutHandle out, MidiHeader& header) {
    Impl& sim = *impl_;
    if (MidiStatus fault = sim.enter(MidiCall::OutPrepareHeader)) return fault;
    if (out == 0 || out != sim.outHandle) return MMSYSERR_INVALHANDLE;
    if (sim.lost) return MIDIERR_LOST;
    if (Impl::holds(sim.outQueue, header)) return MIDIERR_STILLPLAYING;
    if (header.lpData == nullptr && header.dwBufferLength != 0) return MMSYSERR_INVALPARAM;
    header.dwFlags |= MHDR_PREPARED;
    sim.outPrepared.insert(&header);
    return MMSYSERR_NOERROR;
}

MidiStatus SimMidi::midiOutUnprepareHeader(MidiOutHandle out, MidiHeader& header) {
    Impl& sim = *impl_;
    if (MidiStatus fault = sim.enter(MidiCall::OutUnprepareHeader)) return fault;
    if (out == 0 || out != sim.outHandle) return MMSYSERR_INVALHANDLE;
    if (Impl::holds(sim.outQueue, header)) return MIDIERR_STILLPLAYING;
    header.dwFlags &= ~MHDR_PREPARED;
    sim.outPrepared.erase(&header);
    return MMSYSERR_NOERROR;
}

MidiStatus SimMidi::midiOutLongMsg(MidiOutHandle out, MidiHeader& header) {
    Impl& sim = *impl_;
    if (MidiStatus fault = sim.enter(MidiCall::OutLongMsg)) return fault;
    if (out == 0 || out != sim.outHandle) return MMSYSERR_INVALHANDLE;
    if (Impl::holds(sim.outQueue, header)) return MIDIERR_STILLPLAYING;
    if ((header.dwFlags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
    header.dwFlags = (header.dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
    const std::span<const std::uint8_t> bytes(header.lpData, header.dwBufferLength);
    if (sim.roomFor(sizeof(std::vector<std::uint8_t>) + bytes.size())) {
        sim.longMessages.emplace_back(bytes.begin(), bytes.end());
    } else {
        ++sim.unrecordedLong;
    }
    // The listener may answer at once; it gets a copy, since the header may be reused meanwhile.
    std::vector<std::uint8_t> sent;
    if (sim.listener) sent.assign(bytes.begin(), bytes.end());
    if (sim.autoComplete) {
        sim.returnOutput(&header);
    } else {
        sim.outQueue.push_back(&header);
    }
    if (sim.listener) sim.listener(sent);
    return MMSYSERR_NOERROR;
}

MidiStatus SimMidi::midiOutShortMsg(MidiOutHandle out, std::uint32_t message) {
    Impl& sim = *impl_;
    if (MidiStatus fault = sim.enter(MidiCall::OutShortMsg)) return fault;
    if (out == 0 || out != sim.outHandle) return MMSYSERR_INVALHANDLE;
    if (sim.roomFor(sizeof message)) sim.shortMessages.push_back(message);
    return MMSYSERR_NOERROR;
}

MidiStatus SimMidi::midiOutClose(MidiOutHandle out) {
    Impl& sim = *impl_;
    if (MidiStatus fault = sim.enter(MidiCall::OutClose)) return fault;
    if (out == 0 || out != sim.outHandle) return MMSYSERR_INVALHANDLE;
    if (!sim.outQueue.empty()) return MIDIERR_STILLPLAYING;
    sim.queue.postMessage(sim.outWindow, MM_MOM_CLOSE, sim.outHandle, 0);
    sim.outHandle = 0;
    sim.outWindow = 0;
    return MMSYSERR_NOERROR;
}

MidiStatus SimMidi::midiOutGetErrorText(MidiStatus status, char* text, unsigned capacity) {
    if (MidiStatus fault = impl_->enter(MidiCall::OutGetErrorText)) return fault;
    return copyErrorText(status, text, capacity);
}

MidiStatus SimMidi::midiInOpen(MidiInHandle& in, std::uint32_t device, WindowHandle window) {
    Impl& sim = *impl_;
    if (MidiStatus fault = sim.enter(MidiCall::InOpen)) return fault;
    if (device >= sim.inputNames.size()) return MMSYSERR_BADDEVICEID;
    if (sim.inHandle != 0) return MMSYSERR_ALLOCATED;
    sim.inHandle = ++sim.nextHandle;
    sim.inWindow = window;
    sim.inDevice = device;
    sim.started = false;
    in = sim.inHandle;
    sim.queue.postMessage(window, MM_MIM_OPEN, sim.inHandle, 0);
    return MMSYSERR_NOERROR;
}

MidiStatus SimMidi::midiInPrepareHeader(MidiInHandle in, MidiHeader& header) {
    Impl& sim = *impl_;
    if (MidiStatus fault = sim.enter(MidiCall::InPrepareHeader)) return fault;
    if (in == 0 || in != sim.inHandle) return MMSYSERR_INVALHANDLE;
    if (Impl::holds(sim.inQueue, header)) return MIDIERR_STILLPLAYING;
    if (header.lpData == nullptr || header.dwBufferLength == 0) return MMSYSERR_INVALPARAM;
    header.dwFlags |= MHDR_PREPARED;
    sim.inPrepared.insert(&header);
    return MMSYSERR_NOERROR;
}

MidiStatus SimMidi::midiInUnprepareHeader(MidiInHandle in, MidiHeader& header) {
    Impl& sim = *impl_;
    if (MidiStatus fault = sim.enter(MidiCall::InUnprepareHeader)) return fault;
    if (in == 0 || in != sim.inHandle) return MMSYSERR_INVALHANDLE;
    if (Impl::holds(sim.inQueue, header)) return MIDIERR_STILLPLAYING;
    header.dwFlags &= ~MHDR_PREPARED;
    sim.inPrepared.erase(&header);
    return MMSYSERR_NOERROR;
}

MidiStatus SimMidi::midiInAddBuffer(MidiInHandle in, MidiHeader& header) {
    Impl& sim = *impl_;
    if (MidiStatus fault = sim.enter(MidiCall::InAddBuffer)) return fault;
    if (in == 0 || in != sim.inHandle) return MMSYSERR_INVALHANDLE;
    if (Impl::holds(sim.inQueue, header)) return MIDIERR_STILLPLAYING;
    if ((header.dwFlags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
    header.dwFlags = (header.dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
    header.dwBytesRecorded = 0;
    sim.inQueue.push_back(&header);
    return MMSYSERR_NOERROR;
}

MidiStatus SimMidi::midiInStart(MidiInHandle in) {
    Impl& sim = *impl_;
    if (MidiStatus fault = sim.enter(MidiCall::InStart)) return fault;
    if (in == 0 || in != sim.inHandle) return MMSYSERR_INVALHANDLE;
    sim.started = true;
    return MMSYSERR_NOERROR;
}

MidiStatus SimMidi::midiInStop(MidiInHandle in) {
    Impl& sim = *impl_;
    if (MidiStatus fault = sim.enter(MidiCall::InStop)) return fault;
    if (in == 0 || in != sim.inHandle) return MMSYSERR_INVALHANDLE;
    sim.started = false;
    if (!sim.inQueue.empty() && sim.inQueue.front()->dwBytesRecorded > 0) sim.returnInput(MM_MIM_LONGDATA);
    return MMSYSERR_NOERROR;
}

MidiStatus SimMidi::midiInReset(MidiInHandle in) {
    Impl& sim = *impl_;
    if (MidiStatus fault = sim.enter(MidiCall::InReset)) return fault;
    if (in == 0 || in != sim.inHandle) return MMSYSERR_INVALHANDLE;
    sim.started = false;
    while (!sim.inQueue.empty()) sim.returnInput(MM_MIM_LONGDATA);
    return MMSYSERR_NOERROR;
}

MidiStatus SimMidi::midiInClose(MidiInHandle in) {
    Impl& sim = *impl_;
    if (MidiStatus fault = sim.enter(MidiCall::InClose)) return fault;
    if (in == 0 || in != sim.inHandle) return MMSYSERR_INVALHANDLE;
    if (!sim.inQueue.empty()) return MIDIERR_STILLPLAYING;
    sim.queue.postMessage(sim.inWindow, MM_MIM_CLOSE, sim.inHandle, 0);
    sim.inHandle = 0;
    sim.inWindow = 0;
    sim.started = false;
    return MMSYSERR_NOERROR;
}

MidiStatus SimMidi::midiInGetErrorText(MidiStatus status, char* text, unsigned capacity) {
    if (MidiStatus fault = impl_->enter(MidiCall::InGetErrorText)) return fault;
    return copyErrorText(status, text, capacity);
}

}  // namespace pelk::sim
