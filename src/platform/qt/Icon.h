#pragma once
// The program's icon (IDI_ICON1): the MIDI socket of the desktop's icon theme, 16 to 256 pixels.

#include <QIcon>
#include <string_view>

namespace pelk::qt {

// The icon resource of that name; a null icon for a name the program does not have.
QIcon iconResource(std::string_view name);

}  // namespace pelk::qt
