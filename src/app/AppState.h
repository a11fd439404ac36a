#pragma once
// The program's one state record: each subsystem's own state, and what is the program's alone.
// One instance per running program, owned by the App.

#include "app/ClientText.h"
#include "app/PortLifecycle.h"
#include "app/Settings.h"
#include "capture/Capture.h"
#include "core/Messages.h"
#include "dialogs/SelectionDialogs.h"
#include "instruments/Builtin.h"
#include "midi/Ports.h"
#include "requests/Requests.h"
#include "transmit/Transmit.h"

#include <array>
#include <cstddef>
#include <string>

namespace pelk {

inline constexpr std::size_t kStatusTextCapacity = 32;

struct AppState {
    Settings settings;

    PortsState ports;
    CaptureState capture;
    TransmitState transmit;
    RequestState requests;
    Selection selection;
    // The instruments Pelk knows: the built-in descriptions, and those of the user's folders.
    instruments::LoadedSet instruments{.instruments = {instruments::builtinInstruments().begin(),
                                                       instruments::builtinInstruments().end()},
                                       .problems = {},
                                       .refused = 0};
    LifecycleState lifecycle;

    WindowHandle mainWindow = 0;
    WindowHandle statusBar = 0;
    ClientText clientText;
    std::array<char, kStatusTextCapacity> statusText{};
    std::string statusOutcome;            // what the first part says happened last; empty: the count
    WindowHandle receiveProgressBar = 0;  // while a dump of known size arrives
    bool awaitingReply = false;           // a request went out and nothing has arrived since
    bool receiveViewOffered = false;  // View Receive Buffer is enabled
    // A "MIDI System Lost" box is up: a loss meanwhile is told on the status bar alone.
    bool lossBoxOpen = false;
    bool recentFilesShown = false;    // the Transmit File menu lists recent files
    bool describedMenuChanged = false;    // the Dump Request menu holds a user's instruments, or grays a built-in
    bool unreadDescriptionsShown = false;  // the status bar says some descriptions could not be read
};

}  // namespace pelk
