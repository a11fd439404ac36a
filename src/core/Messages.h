#pragma once
// The handles, message numbers and parameter packing shared by the core and every window system.

#include <cstdint>

namespace pelk {

using WindowHandle = std::uintptr_t;  // 0 names no window
using MenuHandle = std::uintptr_t;    // 0 names no menu
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::int32_t;

struct Message {
    WindowHandle window = 0;
    unsigned message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
};

// Window messages.
inline constexpr unsigned WM_CREATE = 0x0001;
inline constexpr unsigned WM_DESTROY = 0x0002;
inline constexpr unsigned WM_PAINT = 0x000F;
inline constexpr unsigned WM_CLOSE = 0x0010;
inline constexpr unsigned WM_QUIT = 0x0012;
inline constexpr unsigned WM_KEYDOWN = 0x0100;
inline constexpr unsigned WM_INITDIALOG = 0x0110;
inline constexpr unsigned WM_COMMAND = 0x0111;
inline constexpr unsigned WM_TIMER = 0x0113;  // wParam: the timer's id
inline constexpr unsigned WM_MENUSELECT = 0x011F;

// MIDI port notifications.
inline constexpr unsigned MM_MIM_OPEN = 0x03C1;
inline constexpr unsigned MM_MIM_CLOSE = 0x03C2;
inline constexpr unsigned MM_MIM_DATA = 0x03C3;
inline constexpr unsigned MM_MIM_LONGDATA = 0x03C4;
inline constexpr unsigned MM_MIM_ERROR = 0x03C5;
inline constexpr unsigned MM_MIM_LONGERROR = 0x03C6;
inline constexpr unsigned MM_MOM_OPEN = 0x03C7;
inline constexpr unsigned MM_MOM_CLOSE = 0x03C8;
inline constexpr unsigned MM_MOM_DONE = 0x03C9;
// The MIDI system went away under the open ports (its server stopped, its device was unplugged):
// wParam is a status whose text the driver's error-text calls give, lParam the ports it took
// (kMidiLostOutput, kMidiLostInput; 0 for both). Posted once for each port lost, with the ports
// newly lost (two ports on two devices may go one at a time); the ports stay open, carry nothing
// until MM_MIDI_BACK, and close as usual.
inline constexpr unsigned MM_MIDI_LOST = 0x03CF;
// The devices of the ports lost came back and the driver connected the same ports to them
// again: they carry MIDI as before. lParam as MM_MIDI_LOST's.
inline constexpr unsigned MM_MIDI_BACK = 0x03D0;
inline constexpr LParam kMidiLostOutput = 0x1;
inline constexpr LParam kMidiLostInput = 0x2;

// The program's own messages (WM_APP and above).
// Posted by the handling of MM_MIDI_LOST: offer what was captured for saving.
inline constexpr unsigned WM_OFFER_CAPTURE = 0x8001;
// Files were handed over from outside; WindowSystem::takeHandedFiles(wParam) gives their paths.
// The procedure returns 1 when it showed the file (or, with kHandOverSend in lParam, started
// sending it), kHandOverClosing when the window is closing and takes no files, 0 otherwise.
inline constexpr unsigned WM_FILES_HANDED = 0x8002;
inline constexpr LParam kHandOverSend = 0x1;
inline constexpr LResult kHandOverClosing = 2;

// Dialog command ids and control notification codes (high word of a WM_COMMAND wParam).
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr unsigned BN_CLICKED = 0;
inline constexpr unsigned CBN_SELCHANGE = 1;

// WM_MENUSELECT flags (high word of wParam); 0xFFFF with lParam 0 means the menu closed.
inline constexpr unsigned MF_POPUP = 0x0010;
inline constexpr unsigned MF_SEPARATOR = 0x0800;
inline constexpr unsigned MF_SYSMENU = 0x2000;
inline constexpr unsigned kMenuClosed = 0xFFFF;

// WM_KEYDOWN: wParam is the virtual key ('A'..'Z'); lParam carries these modifier bits.
inline constexpr LParam kKeyControl = 0x1;
inline constexpr LParam kKeyShift = 0x2;
inline constexpr LParam kKeyAlt = 0x4;

constexpr unsigned loWord(std::uintptr_t value) { return static_cast<unsigned>(value & 0xFFFFu); }
constexpr unsigned hiWord(std::uintptr_t value) { return static_cast<unsigned>((value >> 16) & 0xFFFFu); }
constexpr WParam makeWParam(unsigned low, unsigned high) {
    return static_cast<WParam>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}

}  // namespace pelk
