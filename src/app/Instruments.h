#pragma once
// The instruments' descriptions while the program runs: read at start and by Reload Instruments,
// their requests in the Dump Request menu, and a word on the status bar when some could not be read.

#include "core/Messages.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelk {

struct App;

// The menu bar's Dump Request popup, whose end holds the instruments of the user's descriptions.
inline constexpr int kDumpRequestMenuIndex = 1;

// Reads the built-in descriptions and those of app.instrumentPlaces afresh: the instruments of the
// user's descriptions go at the end of the Dump Request menu (by maker, then model), the items of a
// built-in that one of them replaces are grayed, and the status bar says how many descriptions
// could not be read.
void loadInstrumentDescriptions(App& app, WindowHandle window);
// "1 instrument description could not be read: see pelk-cli instruments --check"; empty for none.
std::string unreadDescriptionsText(std::size_t refused);
// Runs the request of a user's description that the command names; the reply size to arm once it
// was sent, nothing otherwise (or when no description has the command).
std::optional<std::int32_t> sendDescribedCommand(App& app, WindowHandle window, unsigned command);

}  // namespace pelk
