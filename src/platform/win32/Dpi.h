#pragma once
// The main window's sizes are given at 96 dots per inch; these scale them to the dots per inch of
// the monitor a window is on, and give the message font the system reports for that density.

#include <map>

struct HWND__;
struct HFONT__;

namespace pelk::win32 {

// The dots per inch of the monitor window is on (the system's when the system cannot say).
unsigned windowDpi(HWND__* window);
// The dots per inch the system starts windows at.
unsigned systemDpi();
// value, given at 96 dots per inch, at dpi.
int scaledToDpi(int value, unsigned dpi);

// The system's message font (NONCLIENTMETRICS' lfMessageFont), one for each density asked for,
// deleted with this.
class MessageFonts {
public:
    MessageFonts() = default;
    ~MessageFonts();
    MessageFonts(const MessageFonts&) = delete;
    MessageFonts& operator=(const MessageFonts&) = delete;

    // The font at dpi, or null when the system has none to give.
    HFONT__* at(unsigned dpi);

private:
    std::map<unsigned, HFONT__*> fonts_;
};

}  // namespace pelk::win32
