#pragma once
// The program's icon (IDI_ICON1): a MIDI socket, 32x32 and 16x16 in 16 colours.

#include <QIcon>
#include <string_view>

namespace pelk::qt {

// The icon resource of that name; a null icon for a name the program does not have.
QIcon iconResource(std::string_view name);

}  // namespace pelk::qt
