#pragma once
// The capture's state, what it tells the floor above it, and what its functions work with.
//
// A dump that ends is taken off the receive chain whole, as a CompletedCapture, and the chain
// starts anew at once: what arrives while its save dialog is open begins the next capture. A
// dump that ends while a dialog is open waits, whole, and is offered when that one is answered.

#include "capture/ReceiveChain.h"
#include "core/Messages.h"
#include "files/FileDialogs.h"
#include "files/SaveName.h"
#include "midi/Ports.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace pelk {

enum class SaveMode : std::int32_t { AtEndOfDump = 0, OnMenuCommand = 1 };

// A capture taken off the chain when its dump ended: its blocks and how many bytes they hold.
struct CompletedCapture {
    ReceiveChain chain;
    std::int32_t bytes = 0;
    std::string requestName;  // the request that asked for it; empty for a plain capture
};

// A box that waits for the capture's dialog to be answered.
struct HeldBox {
    WindowHandle owner = 0;
    std::string text;
    std::string caption;
    unsigned type = 0;
};

// A request to close the ports that waits for the capture's dialog to be answered.
enum class PortRequest { None, MidiSetup, Close };

struct CaptureState {
    ReceiveChain receiveChain;
    std::int32_t bytesReceived = 0;
    // The size of the reply a request armed; 0 while none is armed.
    std::int32_t expectedBytes = 0;
    // The name of the last request made, which the running capture is saved under; empty when
    // none was made since the last capture was taken.
    std::string requestName;
    SaveMode saveMode = SaveMode::AtEndOfDump;
    files::FileDialogBuffers saveDialog;
    // Completed captures not yet saved or discarded, oldest first; the first is being offered.
    std::deque<CompletedCapture> waiting;
    // A save dialog or a question of the capture is open: no other one opens over it.
    bool modalOpen = false;
    // The running capture is being saved or asked about: it does not end meanwhile.
    bool held = false;
    // WM_CLOSE or MIDI Setup came while modalOpen; it is carried out once the dialog is answered.
    PortRequest deferred = PortRequest::None;
    // The bytes of the capture whose save dialog is open; 0 while none is.
    std::int32_t savingBytes = 0;
    // The quiet timer runs: the capture ends unless a byte arrives before it fires.
    bool quietTimerRunning = false;
    // The user has been told that this capture lost bytes (told once per capture).
    bool lossReported = false;
    // Blocks at the front of the receive chain that hold captures the user kept for a later
    // Save Receive Buffer...; 0 after every reset.
    std::size_t keptBlocks = 0;
    // Boxes brought by notifications while modalOpen, oldest first, and whether one is up.
    std::deque<HeldBox> heldBoxes;
    bool showingHeldBox = false;
};

// What the capture tells the floor above it; the program implements it.
class CaptureHost {
public:
    virtual ~CaptureHost() = default;
    // Puts "Bytes Received <bytes>" into the status bar's text; shows it when show is true.
    virtual void showReceivedCount(std::int32_t bytes, bool show) = 0;
    // Carries out a close or MIDI Setup that waited for a dialog of the capture.
    virtual void carryOut(PortRequest request, WindowHandle window) = 0;
    // A capture was saved at path.
    virtual void fileSaved(std::string_view path) = 0;
};

// The capture's state with the ports it reads from, the program it reports to, and the values
// of the settings it reads.
struct Capture {
    Ports ports;
    CaptureState& state;
    CaptureHost& host;
    WindowHandle mainWindow;
    const std::uint32_t& bufferSize;  // bytes of one input buffer, and of one block of the chain
    const std::uint32_t& quietTime;   // milliseconds
    files::FolderPath& folder;        // where the save dialog starts
    const files::DialogPlaces& places;
};

}  // namespace pelk
