#include "NullInput.h"

#include <algorithm>
#include <cstring>

namespace pelk::cli {

using namespace midi;

namespace {

// The handle of the added port: far from the numbers the drivers hand out.
constexpr MidiInHandle kNullHandle = 0x7E11000;

}  // namespace

WithNullInput::WithNullInput(std::unique_ptr<MidiInterface> inner, MessageQueue& queue)
    : inner_(std::move(inner)), queue_(queue), addsInput_(inner_->midiInGetNumDevs() == 0) {}

unsigned WithNullInput::midiOutGetNumDevs() { return inner_->midiOutGetNumDevs(); }

unsigned WithNullInput::midiInGetNumDevs() { return addsInput_ ? 1 : inner_->midiInGetNumDevs(); }

MidiStatus WithNullInput::midiOutGetDevCaps(std::uint32_t device, MidiOutCaps& caps) {
    return inner_->midiOutGetDevCaps(device, caps);
}

MidiStatus WithNullInput::midiInGetDevCaps(std::uint32_t device, MidiInCaps& caps) {
    if (!addsInput_) return inner_->midiInGetDevCaps(device, caps);
    if (device != 0) return MMSYSERR_BADDEVICEID;
    caps = MidiInCaps{};
    const std::size_t length = std::min(kNullInputName.size(), sizeof(caps.szPname) - 1);
    std::memcpy(caps.szPname, kNullInputName.data(), length);
    return MMSYSERR_NOERROR;
}

MidiStatus WithNullInput::midiOutOpen(MidiOutHandle& out, std::uint32_t device, WindowHandle window) {
    return inner_->midiOutOpen(out, device, window);
}
MidiStatus WithNullInput::midiOutPrepareHeader(MidiOutHandle out, MidiHeader& header) {
    return inner_->midiOutPrepareHeader(out, header);
}
MidiStatus WithNullInput::midiOutUnprepareHeader(MidiOutHandle out, MidiHeader& header) {
    return inner_->midiOutUnprepareHeader(out, header);
}
MidiStatus WithNullInput::midiOutLongMsg(MidiOutHandle out, MidiHeader& header) {
    return inner_->midiOutLongMsg(out, header);
}
MidiStatus WithNullInput::midiOutShortMsg(MidiOutHandle out, std::uint32_t message) {
    return inner_->midiOutShortMsg(out, message);
}
MidiStatus WithNullInput::midiOutClose(MidiOutHandle out) { return inner_->midiOutClose(out); }
MidiStatus WithNullInput::midiOutGetErrorText(MidiStatus status, char* text, unsigned capacity) {
    return inner_->midiOutGetErrorText(status, text, capacity);
}

MidiStatus WithNullInput::midiInOpen(MidiInHandle& in, std::uint32_t device, WindowHandle window) {
    if (!addsInput_) return inner_->midiInOpen(in, device, window);
    if (device != 0) return MMSYSERR_BADDEVICEID;
    if (handle_ != 0) return MMSYSERR_ALLOCATED;
    handle_ = kNullHandle;
    window_ = window;
    in = handle_;
    queue_.postMessage(window_, MM_MIM_OPEN, handle_, 0);
    return MMSYSERR_NOERROR;
}

MidiStatus WithNullInput::midiInPrepareHeader(MidiInHandle in, MidiHeader& header) {
    if (!isNull(in)) return inner_->midiInPrepareHeader(in, header);
    if (std::find(queued_.begin(), queued_.end(), &header) != queued_.end()) return MIDIERR_STILLPLAYING;
    header.dwFlags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MidiStatus WithNullInput::midiInUnprepareHeader(MidiInHandle in, MidiHeader& header) {
    if (!isNull(in)) return inner_->midiInUnprepareHeader(in, header);
    if (std::find(queued_.begin(), queued_.end(), &header) != queued_.end()) return MIDIERR_STILLPLAYING;
    header.dwFlags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MidiStatus WithNullInput::midiInAddBuffer(MidiInHandle in, MidiHeader& header) {
    if (!isNull(in)) return inner_->midiInAddBuffer(in, header);
    if ((header.dwFlags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
    if (std::find(queued_.begin(), queued_.end(), &header) != queued_.end()) return MIDIERR_STILLPLAYING;
    header.dwFlags = (header.dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
    header.dwBytesRecorded = 0;
    queued_.push_back(&header);
    return MMSYSERR_NOERROR;
}

MidiStatus WithNullInput::midiInStart(MidiInHandle in) {
    if (!isNull(in)) return inner_->midiInStart(in);
    return MMSYSERR_NOERROR;
}

// Nothing ever arrives, so no buffer is ever partly filled.
MidiStatus WithNullInput::midiInStop(MidiInHandle in) {
    if (!isNull(in)) return inner_->midiInStop(in);
    return MMSYSERR_NOERROR;
}

MidiStatus WithNullInput::midiInReset(MidiInHandle in) {
    if (!isNull(in)) return inner_->midiInReset(in);
    while (!queued_.empty()) {
        MidiHeader* header = queued_.front();
        queued_.pop_front();
        header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
        queue_.postMessage(window_, MM_MIM_LONGDATA, handle_, lParamFromHeader(header));
    }
    return MMSYSERR_NOERROR;
}

MidiStatus WithNullInput::midiInClose(MidiInHandle in) {
    if (!isNull(in)) return inner_->midiInClose(in);
    if (!queued_.empty()) return MIDIERR_STILLPLAYING;
    queue_.postMessage(window_, MM_MIM_CLOSE, handle_, 0);
    handle_ = 0;
    window_ = 0;
    return MMSYSERR_NOERROR;
}

MidiStatus WithNullInput::midiInGetErrorText(MidiStatus status, char* text, unsigned capacity) {
    return inner_->midiInGetErrorText(status, text, capacity);
}

}  // namespace pelk::cli
