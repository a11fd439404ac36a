/*
 * Keeps the loaded instrument descriptions, the Dump Request menu and the status bar's notice in
 * step. A load replaces the list in app.state, rebuilds the maker popups from it and enables or
 * grays the built-in items to match. A chosen command is later looked up in that same list. Two
 * flags in app.state remember what an earlier load left on screen, so that a later one can clear
 * it.
 */
#include "app/Instruments.h"

#include "app/App.h"
#include "app/MidiLoss.h"
#include "core/Commands.h"
#include "instruments/Places.h"
#include "requests/DescribedRequests.h"

#include <algorithm>
#include <vector>

namespace pelk {

namespace {

// A popup for each maker of the instruments the program numbered, in it one for each model with
// its requests.
std::vector<MenuEntry> describedMenu(std::span<const instruments::Instrument> all) {
    std::vector<MenuEntry> makers;
    for (const instruments::Instrument& instrument : all) {
        if (instrument.builtin) continue;
        // Only the last popup is compared, so models of one maker share a popup just when they are
        // adjacent in the list: makers A, A, B give two popups, but A, B, A give three.
        if (makers.empty() || makers.back().text != instrument.makerMenu)
            makers.push_back({instrument.makerMenu, 0, {}, {}});
        MenuEntry model{instrument.modelMenu, 0, {}, {}};
        for (const instruments::Request& request : instrument.requests)
            model.children.push_back({request.menu, request.command, {}, request.help});
        makers.back().children.push_back(std::move(model));
    }
    return makers;
}

}  // namespace

std::string unreadDescriptionsText(std::size_t refused) {
    if (refused == 0) return {};
    return std::to_string(refused) + (refused == 1 ? " instrument description" : " instrument descriptions") +
           " could not be read: see pelk-cli instruments --check";
}

void loadInstrumentDescriptions(App& app, WindowHandle window) {
    AppState& state = app.state;
    state.instruments = instruments::loadInstruments(app.instrumentPlaces,
                                                     {kFirstDescribedRequest, kLastDescribedRequest});
    const std::vector<MenuEntry> entries = describedMenu(state.instruments.instruments);
    const auto builtins = std::count_if(state.instruments.instruments.begin(), state.instruments.instruments.end(),
                                        [](const instruments::Instrument& i) { return i.builtin; });
    // Each replaced built-in is absent from the loaded list, so a smaller count than the program's
    // own table tells: four left of five gives true.
    const bool replacing = static_cast<std::size_t>(builtins) < instruments::builtinInstruments().size();
    // The menu as the resource has it needs nothing, nor a status bar that said nothing.
    if (!entries.empty() || replacing || state.describedMenuChanged) {
        const MenuHandle menu = app.windows.getMenu(window);
        if (menu != 0) {
            app.windows.setMenuPopups(menu, kDumpRequestMenuIndex, entries);
            for (const instruments::Instrument& builtin : instruments::builtinInstruments()) {
                // The first request stands for the whole built-in, whose items are enabled or
                // grayed together; enabling matters on a reload that brings a replaced one back.
                const bool kept = !builtin.requests.empty() &&
                                  instruments::findCommand(state.instruments.instruments,
                                                           builtin.requests.front().command)
                                          .instrument != nullptr;
                for (const instruments::Request& request : builtin.requests)
                    app.windows.enableMenuItem(menu, request.command, kept);
            }
            state.describedMenuChanged = !entries.empty() || replacing;
        }
    }
    const std::string unread = unreadDescriptionsText(state.instruments.refused);
    // An empty text is written only to wipe a notice shown earlier, because port news uses the
    // same part and would otherwise be erased.
    if (state.statusBar != 0 && (!unread.empty() || state.unreadDescriptionsShown)) {
        app.windows.setStatusPartText(state.statusBar, kPortNewsPart, unread);
        state.unreadDescriptionsShown = !unread.empty();
    }
}

std::optional<std::int32_t> sendDescribedCommand(App& app, WindowHandle window, unsigned command) {
    const instruments::Found found = instruments::findCommand(app.state.instruments.instruments, command);
    if (found.request == nullptr) return std::nullopt;
    const std::optional<std::int32_t> reply =
        sendDescribedRequest(app.requests(), window, *found.instrument, *found.request);
    // Set only after a send, so a request that did not go out leaves the earlier name in place.
    if (reply) app.state.capture.requestName = describedDumpName(*found.instrument, *found.request);
    return reply;
}

}  // namespace pelk
