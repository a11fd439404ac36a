#pragma once
// The whole menu resource, with its Dump Request menu built from the instruments' descriptions,
// and the help strings of every command.

#include "resources/Resources.h"

#include <span>
#include <string_view>

namespace pelk::resources {

// The menu resource IDR_PELKMENU: Transmit File, Dump Request (makers, their models, each
// model's requests in its description's order) and Special.
std::span<const MenuItem> pelkMenu();

// The help string of a command (the string resource of that number); empty when it has none.
std::string_view commandHelpText(unsigned command);

}  // namespace pelk::resources
