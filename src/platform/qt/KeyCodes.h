#pragma once
// The virtual-key codes of the core's key messages and accelerator table, made from Qt key
// events: from the key's meaning, and for the letter keys of a non-Latin layout from the key's
// place on the keyboard.

#include <QKeyEvent>
#include <QStringView>

namespace pelk::qt {

// True when the platform's key events carry the XKB keycode (the evdev code + 8) as their native
// scan code, which tells a key's place whatever the layout.
bool scanCodesTellKeyPlaces(QStringView platformName);

// The Latin letter ('A'..'Z') a US keyboard prints on the key with this XKB keycode; 0 for a key
// outside the three letter rows' letters.
unsigned letterAtKeycode(quint32 keycode);

// The virtual-key code of a key press; 0 for keys the program has no code for. A Latin letter,
// digit or named key speaks for itself; a key whose meaning is none of these (a Cyrillic or Greek
// letter) is taken by its place when byPlace holds, so Ctrl + the key marked M is Ctrl+M.
unsigned virtualKeyOf(const QKeyEvent& event, bool byPlace);

}  // namespace pelk::qt
