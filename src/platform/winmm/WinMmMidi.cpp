/*
 * Carries the program's MIDI calls to winmm, with one Port record per opened device whose address
 * serves both as the handle given out and as the callback's instance value. Preparing pairs the
 * caller's header with a system MIDIHDR over the same bytes; queueing looks that pair up, and
 * portCallback goes back from the system's header to the caller's, marks it returned and posts the
 * notification. On output, the sending pointer is claimed before a long message goes out and
 * released when it is done. A header has to be prepared on the port that queues it, and be back
 * from the system before it is unprepared.
 */
#include "platform/winmm/WinMmMidi.h"

#include <windows.h>
#include <mmsystem.h>
// The interface's own member names, which the system's headers turn into their A forms.
#undef midiOutGetDevCaps
#undef midiInGetDevCaps
#undef midiOutGetErrorText
#undef midiInGetErrorText

#include <atomic>
#include <span>
#include <vector>

#include "platform/driver/HeaderRules.h"
#include "platform/winmm/MessageJoiner.h"
#include "platform/win32/Text.h"

namespace pelk::winmm {

using midi::MidiHeader;
using midi::MidiStatus;

struct WinMmMidi::Port {
    MessageQueue* queue = nullptr;
    WindowHandle window = 0;
    bool output = false;
    HMIDIOUT out = nullptr;
    HMIDIIN in = nullptr;
    // Guards the headers map. portCallback does not take it, so winmm may be called with it held
    // without the two waiting on each other.
    std::mutex lock;
    std::map<MidiHeader*, std::unique_ptr<MIDIHDR>> headers;  // the system's header of each of ours
    // The caller's header now on its way out, null when the port is free. It is atomic because
    // midiOutLongMsg claims it while the callback may clear it on a thread of the system's.
    std::atomic<MidiHeader*> sending{nullptr};
    // Joining chunks into whole messages: the bytes of the message begun and not yet ended, and
    // the joined bytes on their way out in a header of the port's own.
    bool joinMessages = false;
    MessageJoiner joiner;
    // The system reads these bytes while the message plays, so the vector must stay unchanged
    // until joinedHeader has been handed back and unprepared.
    std::vector<std::uint8_t> joined;
    MIDIHDR joinedHeader{};
    bool joinedPrepared = false;
};

namespace {

// Whether winmm runs on Wine, whose drivers answer to wine_get_version in ntdll.
bool runsOnWine() {
    // GetModuleHandleW adds no reference to the module, so there is nothing to free afterwards.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Hands a returned system header's news back to ours and posts the notification.
void CALLBACK portCallback(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR parameter1, DWORD_PTR) {
    auto* port = reinterpret_cast<WinMmMidi::Port*>(instance);
    if (port == nullptr) return;
    auto* raw = reinterpret_cast<MIDIHDR*>(parameter1);
    auto* header = raw != nullptr ? reinterpret_cast<MidiHeader*>(raw->dwUser) : nullptr;
    switch (message) {
    case MOM_DONE:
        if (header == nullptr) return;
        // The order matters: the header is marked and the port freed before the notification is
        // posted, so a window that answers MM_MOM_DONE by sending the next message is not turned
        // away with STILLPLAYING.
        driver::markReturned(*header);
        port->sending.store(nullptr);
        port->queue->postMessage(port->window, MM_MOM_DONE, 0, midi::lParamFromHeader(header));
        return;
    case MIM_LONGDATA:
    case MIM_LONGERROR:
        if (header == nullptr) return;
        // The count is copied before the header is marked returned, so whoever sees the mark also
        // finds the right number of bytes.
        header->dwBytesRecorded = raw->dwBytesRecorded;
        driver::markReturned(*header);
        port->queue->postMessage(port->window, message == MIM_LONGDATA ? MM_MIM_LONGDATA : MM_MIM_LONGERROR, 0,
                                 midi::lParamFromHeader(header));
        return;
    case MOM_CLOSE: port->queue->postMessage(port->window, MM_MOM_CLOSE, 0, 0); return;
    case MIM_CLOSE: port->queue->postMessage(port->window, MM_MIM_CLOSE, 0, 0); return;
    default: return;
    }
}

// Callers hold the port's lock for the lookup. The result may be used after the lock is released,
// since the MIDIHDR has its own heap allocation and stays put until the header is unprepared or
// the port closes.
MIDIHDR* systemHeader(WinMmMidi::Port& port, MidiHeader& header) {
    const auto found = port.headers.find(&header);
    return found == port.headers.end() ? nullptr : found->second.get();
}

MidiStatus copySystemText(MidiStatus status, char* text, unsigned capacity, bool output) {
    if (text == nullptr || capacity == 0) return MMSYSERR_INVALPARAM;
    // The driver layer's own wording comes first; winmm is asked just for codes that have none
    // there, and if it knows none either, copyErrorText gets the last word.
    if (!driver::errorText(status).empty()) return driver::copyErrorText(status, text, capacity);
    wchar_t words[MAXERRORLENGTH] = {};
    const MMRESULT found = output ? ::midiOutGetErrorTextW(status, words, MAXERRORLENGTH)
                                  : ::midiInGetErrorTextW(status, words, MAXERRORLENGTH);
    if (found != MMSYSERR_NOERROR) return driver::copyErrorText(status, text, capacity);
    return driver::copyText(win32::narrow(words), text, capacity);
}

}  // namespace

// Unprepares the port's header of joined bytes once the system has handed it back.
void releaseJoined(WinMmMidi::Port& port) {
    if (!port.joinedPrepared) return;
    ::midiOutUnprepareHeader(port.out, &port.joinedHeader, sizeof(MIDIHDR));
    port.joinedPrepared = false;
}

// Sends header's chunk joined into whole messages; a chunk that ends no message is done at once.
MidiStatus sendJoined(WinMmMidi::Port& port, MidiHeader& header) {
    // The last joined header still points into port.joined, so it is unprepared before that vector
    // is replaced. The caller has already claimed sending, which means the earlier message is
    // done.
    releaseJoined(port);
    // With chunks F0 01 and 02 F7, the first call gets nothing back and its header is reported
    // done at once; the second gets F0 01 02 F7 and sends those four bytes.
    port.joined = port.joiner.take(std::span(header.lpData, header.dwBufferLength));
    // No system call is made on this path, so no MOM_DONE will follow; the steps of portCallback
    // are done here in the same order.
    if (port.joined.empty()) {
        driver::markReturned(header);
        port.sending.store(nullptr);
        port.queue->postMessage(port.window, MM_MOM_DONE, 0, midi::lParamFromHeader(&header));
        return MMSYSERR_NOERROR;
    }
    // A fresh structure drops the flags left from the previous use.
    port.joinedHeader = MIDIHDR{};
    port.joinedHeader.lpData = reinterpret_cast<LPSTR>(port.joined.data());
    port.joinedHeader.dwBufferLength = static_cast<DWORD>(port.joined.size());
    // The joined bytes may come from several chunks, but their done notice belongs to the chunk
    // that released them; the earlier ones were already reported.
    port.joinedHeader.dwUser = reinterpret_cast<DWORD_PTR>(&header);
    MMRESULT status = ::midiOutPrepareHeader(port.out, &port.joinedHeader, sizeof(MIDIHDR));
    if (status != MMSYSERR_NOERROR) return status;
    // Set before the send, so that if midiOutLongMsg fails the header is still unprepared by the
    // next send or by closing.
    port.joinedPrepared = true;
    return ::midiOutLongMsg(port.out, &port.joinedHeader, sizeof(MIDIHDR));
}

// Wine is looked for once here; each output port copies the answer when it opens.
WinMmMidi::WinMmMidi(MessageQueue& queue) : queue_(queue), joinMessages_(runsOnWine()) {}

WinMmMidi::~WinMmMidi() {
    for (auto& [handle, port] : ports_) {
        // A header still queued cannot be unprepared, so the reset first makes the system hand
        // everything back. That runs portCallback, so the message queue and any caller's headers
        // still queued must exist at this point.
        if (port->output) {
            ::midiOutReset(port->out);
            releaseJoined(*port);
            for (auto& [header, raw] : port->headers) ::midiOutUnprepareHeader(port->out, raw.get(), sizeof(MIDIHDR));
            ::midiOutClose(port->out);
        } else {
            ::midiInReset(port->in);
            for (auto& [header, raw] : port->headers) ::midiInUnprepareHeader(port->in, raw.get(), sizeof(MIDIHDR));
            ::midiInClose(port->in);
        }
    }
}

// Input and output ports share one map, so the direction is checked too: an input handle given to
// an output call yields null and is answered with INVALHANDLE.
WinMmMidi::Port* WinMmMidi::outPort(midi::MidiOutHandle handle) const {
    const auto found = ports_.find(handle);
    return found != ports_.end() && found->second->output ? found->second.get() : nullptr;
}

WinMmMidi::Port* WinMmMidi::inPort(midi::MidiInHandle handle) const {
    const auto found = ports_.find(handle);
    return found != ports_.end() && !found->second->output ? found->second.get() : nullptr;
}

unsigned WinMmMidi::midiOutGetNumDevs() { return ::midiOutGetNumDevs(); }

unsigned WinMmMidi::midiInGetNumDevs() { return ::midiInGetNumDevs(); }

MidiStatus WinMmMidi::midiOutGetDevCaps(std::uint32_t device, midi::MidiOutCaps& caps) {
    MIDIOUTCAPSW system{};
    const MMRESULT status = ::midiOutGetDevCapsW(device, &system, sizeof system);
    if (status != MMSYSERR_NOERROR) return status;
    // The product name is the one field carried over; when the system call fails, caps is left
    // untouched.
    driver::copyProductName(win32::narrow(system.szPname), caps.szPname);
    return MMSYSERR_NOERROR;
}

MidiStatus WinMmMidi::midiInGetDevCaps(std::uint32_t device, midi::MidiInCaps& caps) {
    MIDIINCAPSW system{};
    const MMRESULT status = ::midiInGetDevCapsW(device, &system, sizeof system);
    if (status != MMSYSERR_NOERROR) return status;
    driver::copyProductName(win32::narrow(system.szPname), caps.szPname);
    return MMSYSERR_NOERROR;
}

MidiStatus WinMmMidi::midiOutOpen(midi::MidiOutHandle& out, std::uint32_t device, WindowHandle window) {
    auto port = std::make_unique<Port>();
    port->queue = &queue_;
    port->window = window;
    port->output = true;
    port->joinMessages = joinMessages_;
    // The Port is allocated before the open call because its address is the callback's instance
    // value. Moving the unique_ptr into the map later does not change that address; if opening
    // fails, the Port is freed on return.
    const MMRESULT status = ::midiOutOpen(&port->out, device, reinterpret_cast<DWORD_PTR>(&portCallback),
                                          reinterpret_cast<DWORD_PTR>(port.get()), CALLBACK_FUNCTION);
    if (status != MMSYSERR_NOERROR) return status;
    out = reinterpret_cast<midi::MidiOutHandle>(port.get());
    ports_[out] = std::move(port);
    return MMSYSERR_NOERROR;
}

MidiStatus WinMmMidi::midiOutPrepareHeader(midi::MidiOutHandle out, MidiHeader& header) {
    Port* port = outPort(out);
    if (port == nullptr) return MMSYSERR_INVALHANDLE;
    // Preparing twice succeeds without making a second MIDIHDR, which would replace the one the
    // system already knows.
    if ((header.dwFlags & MHDR_PREPARED) != 0) return MMSYSERR_NOERROR;
    if (const MidiStatus status = driver::prepareHeader(header); status != MMSYSERR_NOERROR) return status;
    auto raw = std::make_unique<MIDIHDR>();
    raw->lpData = reinterpret_cast<LPSTR>(header.lpData);
    raw->dwBufferLength = header.dwBufferLength;
    // The way back for portCallback from the system's header to the caller's. The caller's header
    // is known by its address, so it must not move while prepared.
    raw->dwUser = reinterpret_cast<DWORD_PTR>(&header);
    const MMRESULT status = ::midiOutPrepareHeader(port->out, raw.get(), sizeof(MIDIHDR));
    if (status != MMSYSERR_NOERROR) {
        // Undoes the preparation above, so that the caller's header does not claim to be prepared
        // while the system has no counterpart for it.
        driver::unprepareHeader(header);
        return status;
    }
    const std::lock_guard held(port->lock);
    port->headers[&header] = std::move(raw);
    return MMSYSERR_NOERROR;
}

MidiStatus WinMmMidi::midiOutUnprepareHeader(midi::MidiOutHandle out, MidiHeader& header) {
    Port* port = outPort(out);
    if (port == nullptr) return MMSYSERR_INVALHANDLE;
    if ((header.dwFlags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
    const std::lock_guard held(port->lock);
    // The pair is dropped after the system has agreed to unprepare it; on a refusal it stays in
    // the map and the call can be repeated.
    if (MIDIHDR* raw = systemHeader(*port, header)) {
        const MMRESULT status = ::midiOutUnprepareHeader(port->out, raw, sizeof(MIDIHDR));
        if (status != MMSYSERR_NOERROR) return status;
        port->headers.erase(&header);
    }
    return driver::unprepareHeader(header);
}

MidiStatus WinMmMidi::midiOutLongMsg(midi::MidiOutHandle out, MidiHeader& header) {
    Port* port = outPort(out);
    if (port == nullptr) return MMSYSERR_INVALHANDLE;
    if (const MidiStatus status = driver::checkQueueable(header); status != MMSYSERR_NOERROR) return status;
    MIDIHDR* raw = nullptr;
    {
        const std::lock_guard held(port->lock);
        raw = systemHeader(*port, header);
    }
    // The map belongs to one port, so a header prepared on another port is refused here even if
    // its flags say prepared.
    if (raw == nullptr) return MIDIERR_UNPREPARED;
    MidiHeader* idle = nullptr;
    // Claims the port in one atomic step, so of two threads sending at once just one gets through.
    // The refused header has not been marked queued yet and needs no undoing.
    if (!port->sending.compare_exchange_strong(idle, &header)) return MIDIERR_STILLPLAYING;
    // Pointer and length are taken again at each send, so a change made to the caller's header
    // since preparing takes effect.
    raw->lpData = reinterpret_cast<LPSTR>(header.lpData);
    raw->dwBufferLength = header.dwBufferLength;
    // Marked before the send because the done callback can run before midiOutLongMsg returns;
    // marking afterwards could put a finished header back in the queued state.
    driver::markQueued(header);
    const MMRESULT status =
        port->joinMessages ? sendJoined(*port, header) : ::midiOutLongMsg(port->out, raw, sizeof(MIDIHDR));
    if (status != MMSYSERR_NOERROR) {
        // A refused message brings no done notice, so the mark and the claim are taken back here.
        // Left in place, they would make later long messages and midiOutClose answer STILLPLAYING.
        header.dwFlags &= ~MHDR_INQUEUE;
        port->sending.store(nullptr);
        return status;
    }
    return MMSYSERR_NOERROR;
}

MidiStatus WinMmMidi::midiOutShortMsg(midi::MidiOutHandle out, std::uint32_t message) {
    Port* port = outPort(out);
    if (port == nullptr) return MMSYSERR_INVALHANDLE;
    // Goes straight to the system, neither joined nor counted in sending, so it is not held back
    // by a long message on its way out.
    return ::midiOutShortMsg(port->out, message);
}

MidiStatus WinMmMidi::midiOutClose(midi::MidiOutHandle out) {
    Port* port = outPort(out);
    if (port == nullptr) return MMSYSERR_INVALHANDLE;
    if (port->sending.load() != nullptr) return MIDIERR_STILLPLAYING;
    // Unpreparing needs the open handle, so it comes before the system's close. Clearing the
    // joiner drops a message that was begun but not ended.
    releaseJoined(*port);
    port->joiner.clear();
    {
        const std::lock_guard held(port->lock);
        for (auto& [header, raw] : port->headers) {
            ::midiOutUnprepareHeader(port->out, raw.get(), sizeof(MIDIHDR));
            // The caller's headers are written to here, so one that was not unprepared must still
            // exist when the port closes.
            driver::unprepareHeader(*header);
        }
        port->headers.clear();
    }
    const MMRESULT status = ::midiOutClose(port->out);
    if (status != MMSYSERR_NOERROR) return status;
    const auto found = ports_.find(out);
    // Keeping the Port allocated also keeps its address from being reused, so an old handle cannot
    // come to mean a newer port.
    closed_.push_back(std::move(found->second));
    ports_.erase(found);
    return MMSYSERR_NOERROR;
}

MidiStatus WinMmMidi::midiOutGetErrorText(MidiStatus status, char* text, unsigned capacity) {
    return copySystemText(status, text, capacity, true);
}

MidiStatus WinMmMidi::midiInOpen(midi::MidiInHandle& in, std::uint32_t device, WindowHandle window) {
    auto port = std::make_unique<Port>();
    port->queue = &queue_;
    port->window = window;
    // The output flag keeps its default of false, which is what inPort looks for.
    const MMRESULT status = ::midiInOpen(&port->in, device, reinterpret_cast<DWORD_PTR>(&portCallback),
                                         reinterpret_cast<DWORD_PTR>(port.get()), CALLBACK_FUNCTION);
    if (status != MMSYSERR_NOERROR) return status;
    in = reinterpret_cast<midi::MidiInHandle>(port.get());
    ports_[in] = std::move(port);
    return MMSYSERR_NOERROR;
}

MidiStatus WinMmMidi::midiInPrepareHeader(midi::MidiInHandle in, MidiHeader& header) {
    Port* port = inPort(in);
    if (port == nullptr) return MMSYSERR_INVALHANDLE;
    if ((header.dwFlags & MHDR_PREPARED) != 0) return MMSYSERR_NOERROR;
    if (const MidiStatus status = driver::prepareHeader(header); status != MMSYSERR_NOERROR) return status;
    auto raw = std::make_unique<MIDIHDR>();
    raw->lpData = reinterpret_cast<LPSTR>(header.lpData);
    raw->dwBufferLength = header.dwBufferLength;
    raw->dwUser = reinterpret_cast<DWORD_PTR>(&header);
    const MMRESULT status = ::midiInPrepareHeader(port->in, raw.get(), sizeof(MIDIHDR));
    if (status != MMSYSERR_NOERROR) {
        driver::unprepareHeader(header);
        return status;
    }
    // The lock covers just the map change; the system has accepted the header by then.
    const std::lock_guard held(port->lock);
    port->headers[&header] = std::move(raw);
    return MMSYSERR_NOERROR;
}

MidiStatus WinMmMidi::midiInUnprepareHeader(midi::MidiInHandle in, MidiHeader& header) {
    Port* port = inPort(in);
    if (port == nullptr) return MMSYSERR_INVALHANDLE;
    if ((header.dwFlags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
    const std::lock_guard held(port->lock);
    if (MIDIHDR* raw = systemHeader(*port, header)) {
        const MMRESULT status = ::midiInUnprepareHeader(port->in, raw, sizeof(MIDIHDR));
        if (status != MMSYSERR_NOERROR) return status;
        port->headers.erase(&header);
    }
    return driver::unprepareHeader(header);
}

MidiStatus WinMmMidi::midiInAddBuffer(midi::MidiInHandle in, MidiHeader& header) {
    Port* port = inPort(in);
    if (port == nullptr) return MMSYSERR_INVALHANDLE;
    if (const MidiStatus status = driver::checkQueueable(header); status != MMSYSERR_NOERROR) return status;
    MIDIHDR* raw = nullptr;
    {
        const std::lock_guard held(port->lock);
        raw = systemHeader(*port, header);
    }
    if (raw == nullptr) return MIDIERR_UNPREPARED;
    // Both counts start from zero, so a buffer used again does not show the length of its previous
    // filling.
    header.dwBytesRecorded = 0;
    raw->dwBytesRecorded = 0;
    // Marked first for the same reason as in midiOutLongMsg: the buffer may come back before the
    // call returns. Input has no counterpart to sending, so several buffers can wait at once.
    driver::markQueued(header);
    const MMRESULT status = ::midiInAddBuffer(port->in, raw, sizeof(MIDIHDR));
    if (status != MMSYSERR_NOERROR) {
        header.dwFlags &= ~MHDR_INQUEUE;
        return status;
    }
    return MMSYSERR_NOERROR;
}

MidiStatus WinMmMidi::midiInStart(midi::MidiInHandle in) {
    Port* port = inPort(in);
    return port == nullptr ? MMSYSERR_INVALHANDLE : ::midiInStart(port->in);
}

MidiStatus WinMmMidi::midiInStop(midi::MidiInHandle in) {
    Port* port = inPort(in);
    return port == nullptr ? MMSYSERR_INVALHANDLE : ::midiInStop(port->in);
}

// The system hands its waiting buffers back through portCallback. Call this before midiInClose,
// which refuses while a header is still marked queued.
MidiStatus WinMmMidi::midiInReset(midi::MidiInHandle in) {
    Port* port = inPort(in);
    return port == nullptr ? MMSYSERR_INVALHANDLE : ::midiInReset(port->in);
}

MidiStatus WinMmMidi::midiInClose(midi::MidiInHandle in) {
    Port* port = inPort(in);
    if (port == nullptr) return MMSYSERR_INVALHANDLE;
    {
        const std::lock_guard held(port->lock);
        // Checked in a pass of its own, so a refusal leaves all the headers prepared rather than
        // some of them.
        for (const auto& [header, raw] : port->headers) {
            if ((header->dwFlags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
        }
        for (auto& [header, raw] : port->headers) {
            ::midiInUnprepareHeader(port->in, raw.get(), sizeof(MIDIHDR));
            driver::unprepareHeader(*header);
        }
        port->headers.clear();
    }
    const MMRESULT status = ::midiInClose(port->in);
    if (status != MMSYSERR_NOERROR) return status;
    const auto found = ports_.find(in);
    closed_.push_back(std::move(found->second));
    ports_.erase(found);
    return MMSYSERR_NOERROR;
}

MidiStatus WinMmMidi::midiInGetErrorText(MidiStatus status, char* text, unsigned capacity) {
    return copySystemText(status, text, capacity, false);
}

}  // namespace pelk::winmm
