#pragma once
// The end of a dump, saving captures, and the capture commands of the first menu.
//
// A dump that ends is taken off the receive chain whole, as a CompletedCapture, and the chain
// starts anew at once: what arrives while its save dialog is open begins the next capture. A
// dump that ends while a dialog is open waits, whole, and is offered when that one is answered.

#include "core/Messages.h"
#include "capture/ReceiveChain.h"

#include <cstdint>
#include <deque>

namespace pelk {

struct App;
struct Settings;

enum class SaveMode : std::int32_t { AtEndOfDump = 0, OnMenuCommand = 1 };

// A capture taken off the chain when its dump ended: its blocks and how many bytes they hold.
struct CompletedCapture {
    ReceiveChain chain;
    std::int32_t bytes = 0;
};

// A request to close the ports that waits for the capture's dialog to be answered.
enum class PortRequest { None, MidiSetup, Close };

struct CaptureState {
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
};

// A capture of this many bytes or fewer is dropped without a save dialog, and closing the ports
// asks nothing about it.
inline constexpr std::int32_t kSmallestSavedCapture = 8;
// The id of the timer that ends a dump of unknown size.
inline constexpr unsigned kQuietTimerId = 1;

// Milliseconds the input must stay quiet after a 0xF7 for a dump of unknown size to end: the
// quiet time plus the time one input buffer takes to fill at the pace of a MIDI cable, since
// bytes that arrive are seen only when their buffer comes back.
std::uint32_t quietPeriod(const Settings& settings);
// After a buffer was stored and handed back: a dump of known size that it completes is taken
// off the chain and offered for saving (when it holds more than 8 bytes); a buffer ending in
// 0xF7 with no size armed starts the quiet timer; otherwise the chain is extended. Shows the
// count.
void completeOrExtendCapture(App& app, WindowHandle window);
// The dump has ended: a capture of more than 8 bytes is taken off the chain, which starts anew,
// and offered for saving once no other dialog of the capture is open; a smaller one is dropped.
void completeCapture(App& app, WindowHandle window);
// WM_TIMER: the quiet timer ends the dump when nothing arrived since its 0xF7.
void onCaptureTimer(App& app, WindowHandle window, unsigned id);
// Runs the save dialog and writes chain to the chosen file, offering the dialog again after a
// file that could not be created or written; true when saved, false when the user cancelled.
bool saveCapture(App& app, WindowHandle window, const ReceiveChain& chain);
// Before the ports close (command is "closing" or "MIDI Setup"): with more than 8 bytes in the
// running capture, asks Save / Discard / Cancel. True when the command may go on (the bytes were
// saved, or the user chose to discard them), false when the user gave it up. Bytes that arrive
// while it asks belong to the capture saved or discarded.
bool settleRunningCapture(App& app, WindowHandle window, PortRequest command);
// True when a dialog of the capture is open, in which case the request waits for it.
bool deferPortRequest(App& app, PortRequest request);
// Carries out a request that waited for a dialog of the capture, once none is open.
void runDeferredPortRequest(App& app, WindowHandle window);
// 40008: stops input, saves the capture (or says it is empty; a cancelled dialog asks before the
// bytes are discarded), empties the chain, starts input.
void onSaveReceiveBuffer(App& app, WindowHandle window);
// 40050: throws the capture away and disarms the reply size.
void onClearReceiveBuffer(App& app, WindowHandle window);
// 40051 and 40052: the save mode with its check marks and the gray state of 40008.
void onSaveModeCommand(App& app, MenuHandle menu, unsigned command);

}  // namespace pelk
