#pragma once
// The MIDI interface as the core sees it: device lists, one output and one input port opened
// with notification to a window, long-message headers, and status codes with their own texts.
// Drivers post MM_MIM_* and MM_MOM_* notifications to the window's queue from any thread.

#include "core/Messages.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace pelk::midi {

using MidiStatus = std::uint32_t;  // 0 = success
using MidiOutHandle = std::uintptr_t;  // 0 = none
using MidiInHandle = std::uintptr_t;   // 0 = none

inline constexpr MidiStatus MMSYSERR_NOERROR = 0;
inline constexpr MidiStatus MMSYSERR_ERROR = 1;
inline constexpr MidiStatus MMSYSERR_BADDEVICEID = 2;
inline constexpr MidiStatus MMSYSERR_NOTENABLED = 3;
inline constexpr MidiStatus MMSYSERR_ALLOCATED = 4;
inline constexpr MidiStatus MMSYSERR_INVALHANDLE = 5;
inline constexpr MidiStatus MMSYSERR_NODRIVER = 6;
inline constexpr MidiStatus MMSYSERR_NOMEM = 7;
inline constexpr MidiStatus MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MidiStatus MMSYSERR_BADERRNUM = 9;
inline constexpr MidiStatus MMSYSERR_INVALFLAG = 10;
inline constexpr MidiStatus MMSYSERR_INVALPARAM = 11;
inline constexpr MidiStatus MIDIERR_UNPREPARED = 64;
inline constexpr MidiStatus MIDIERR_STILLPLAYING = 65;
inline constexpr MidiStatus MIDIERR_NOMAP = 66;
inline constexpr MidiStatus MIDIERR_NOTREADY = 67;
inline constexpr MidiStatus MIDIERR_NODEVICE = 68;
inline constexpr MidiStatus MIDIERR_INVALIDSETUP = 69;
inline constexpr MidiStatus MIDIERR_OVERFLOW = 70;  // the driver's input queue overflowed
inline constexpr MidiStatus MIDIERR_LOST = 71;      // the MIDI system went away (MM_MIDI_LOST)

inline constexpr std::uint32_t MHDR_DONE = 0x1;
inline constexpr std::uint32_t MHDR_PREPARED = 0x2;
inline constexpr std::uint32_t MHDR_INQUEUE = 0x4;
// Set on a returned output header when the transport may have dropped some of its bytes.
inline constexpr std::uint32_t MHDR_DAMAGED = 0x10000;
// Set on a returned output header when the system refused a piece of it: nothing from that piece
// on was sent. midiOutGetErrorText(MMSYSERR_ERROR) then gives the system's reason.
inline constexpr std::uint32_t MHDR_FAILED = 0x20000;

inline constexpr unsigned kErrorTextCapacity = 128;
// Room for a device's whole name and its NUL: sequencer and JACK port names fit.
inline constexpr unsigned kProductNameCapacity = 256;

// One long-message buffer. The bytes at lpData belong to whoever handed the header over
// and must stay in place until the header comes back.
struct MidiHeader {
    std::uint8_t* lpData = nullptr;
    std::uint32_t dwBufferLength = 0;
    std::uint32_t dwBytesRecorded = 0;
    std::uintptr_t dwUser = 0;
    std::uint32_t dwFlags = 0;
};

struct MidiOutCaps {
    char szPname[kProductNameCapacity] = {};
};

struct MidiInCaps {
    char szPname[kProductNameCapacity] = {};
};

// Copies name into a product-name field with its NUL; a name too long is cut before a UTF-8
// character that would not fit whole.
inline void copyProductName(std::string_view name, char (&field)[kProductNameCapacity]) {
    std::size_t length = name.size() < kProductNameCapacity ? name.size() : kProductNameCapacity - 1;
    if (length < name.size()) {
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(field, name.data(), length);
    std::memset(field + length, 0, kProductNameCapacity - length);
}

// Where one interface joins several MIDI systems, each device's name begins with its system's
// label ("JACK: Synth:in"), so that an instrument reached through two systems is told apart. A
// label is a short word of capitals and digits.
inline constexpr std::string_view kDeviceLabelEnd = ": ";
inline constexpr std::size_t kLongestDeviceLabel = 8;

// The name without its system's label ("Synth:in" for "JACK: Synth:in"); the name itself when it
// bears none.
inline std::string_view unlabelledDeviceName(std::string_view name) {
    const std::size_t end = name.find(kDeviceLabelEnd);
    if (end == std::string_view::npos || end == 0 || end > kLongestDeviceLabel) return name;
    for (const char c : name.substr(0, end)) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return name;
    }
    return name.substr(end + kDeviceLabelEnd.size());
}

// Device numbers are 32-bit; a signed setting of -1 arrives as 0xFFFFFFFF.
class MidiInterface {
public:
    virtual ~MidiInterface() = default;

    virtual unsigned midiOutGetNumDevs() = 0;
    virtual unsigned midiInGetNumDevs() = 0;
    virtual MidiStatus midiOutGetDevCaps(std::uint32_t device, MidiOutCaps& caps) = 0;
    virtual MidiStatus midiInGetDevCaps(std::uint32_t device, MidiInCaps& caps) = 0;

    // Opens with notification to window (MM_MOM_DONE, MM_MOM_CLOSE, and MM_MIDI_LOST when the
    // MIDI system goes away while a port is open).
    virtual MidiStatus midiOutOpen(MidiOutHandle& out, std::uint32_t device, WindowHandle window) = 0;
    virtual MidiStatus midiOutPrepareHeader(MidiOutHandle out, MidiHeader& header) = 0;
    virtual MidiStatus midiOutUnprepareHeader(MidiOutHandle out, MidiHeader& header) = 0;
    // Queues the prepared header; MM_MOM_DONE (lParam the header) when its bytes have left.
    virtual MidiStatus midiOutLongMsg(MidiOutHandle out, MidiHeader& header) = 0;
    virtual MidiStatus midiOutShortMsg(MidiOutHandle out, std::uint32_t message) = 0;
    // MIDIERR_STILLPLAYING while a header is queued; otherwise closes and posts MM_MOM_CLOSE.
    virtual MidiStatus midiOutClose(MidiOutHandle out) = 0;
    virtual MidiStatus midiOutGetErrorText(MidiStatus status, char* text, unsigned capacity) = 0;

    // Opens with notification to window (MM_MIM_LONGDATA, MM_MIM_LONGERROR, MM_MIM_CLOSE).
    virtual MidiStatus midiInOpen(MidiInHandle& in, std::uint32_t device, WindowHandle window) = 0;
    virtual MidiStatus midiInPrepareHeader(MidiInHandle in, MidiHeader& header) = 0;
    virtual MidiStatus midiInUnprepareHeader(MidiInHandle in, MidiHeader& header) = 0;
    // Queues an empty buffer; it returns with MM_MIM_LONGDATA (lParam the header) when full,
    // when it ends a SysEx message, or on stop/reset.
    virtual MidiStatus midiInAddBuffer(MidiInHandle in, MidiHeader& header) = 0;
    virtual MidiStatus midiInStart(MidiInHandle in) = 0;
    // Returns the partly filled buffer, if any.
    virtual MidiStatus midiInStop(MidiInHandle in) = 0;
    // Returns every queued buffer with what it holds.
    virtual MidiStatus midiInReset(MidiInHandle in) = 0;
    // MIDIERR_STILLPLAYING while buffers are queued; otherwise closes and posts MM_MIM_CLOSE.
    virtual MidiStatus midiInClose(MidiInHandle in) = 0;
    virtual MidiStatus midiInGetErrorText(MidiStatus status, char* text, unsigned capacity) = 0;
};

// The header a notification carries in its lParam.
inline MidiHeader* headerFromLParam(LParam lParam) { return reinterpret_cast<MidiHeader*>(lParam); }
inline LParam lParamFromHeader(MidiHeader* header) { return reinterpret_cast<LParam>(header); }

}  // namespace pelk::midi
