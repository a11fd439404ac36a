#pragma once
// The end of a dump, saving captures, and the capture commands of the first menu.

#include "capture/Capture.h"
#include "core/Messages.h"

#include <cstdint>
#include <string_view>

namespace pelk {

// A capture of this many bytes or fewer is dropped without a save dialog, and closing the ports
// asks nothing about it.
inline constexpr std::int32_t kSmallestSavedCapture = 8;
// The id of the timer that ends a dump of unknown size.
inline constexpr unsigned kQuietTimerId = 1;

// Milliseconds the input must stay quiet after a 0xF7 for a dump of unknown size to end: the
// quiet time plus the time one input buffer of bufferSize bytes takes to fill at the pace of a
// MIDI cable, since bytes that arrive are seen only when their buffer comes back.
std::uint32_t quietPeriod(std::uint32_t quietTime, std::uint32_t bufferSize);
// After a buffer was stored and handed back: a dump of known size that it completes is taken
// off the chain and offered for saving (when it holds more than 8 bytes); a buffer ending in
// 0xF7 with no size armed starts the quiet timer; otherwise the chain is extended. Shows the
// count.
void completeOrExtendCapture(const Capture& capture, WindowHandle window);
// The dump has ended: a capture of more than 8 bytes is taken off the chain, which starts anew,
// and offered for saving once no other dialog of the capture is open; a smaller one is dropped.
// A cancelled dialog asks Save (the dialog again), Discard or Keep: a kept capture goes back to
// the front of the receive buffer, and the buffer is saved on the menu command from then on.
void completeCapture(const Capture& capture, WindowHandle window);
// WM_TIMER: the quiet timer ends the dump when nothing arrived since its 0xF7.
void onCaptureTimer(const Capture& capture, WindowHandle window, unsigned id);
// Runs the save dialog ("Save Dump", proposing a name made from requestName or "Capture" and
// today's date) and writes chain to the chosen file, offering the dialog again after a file that
// could not be created or written; true when saved, false when the user cancelled.
bool saveCapture(const Capture& capture, WindowHandle window, const ReceiveChain& chain,
                 std::string_view requestName);
// Before the ports close (command is "closing" or "MIDI Setup"): with more than 8 bytes in the
// running capture, asks Save / Discard / Cancel. True when the command may go on (the bytes were
// saved, or the user chose to discard them), false when the user gave it up. Bytes that arrive
// while it asks belong to the capture saved or discarded.
bool settleRunningCapture(const Capture& capture, WindowHandle window, PortRequest command);
// True when a dialog of the capture is open, in which case the request waits for it.
bool deferPortRequest(CaptureState& state, PortRequest request);
// Carries out a request that waited for a dialog of the capture, once none is open.
void runDeferredPortRequest(const Capture& capture, WindowHandle window);
// 40008: stops input, saves the capture (or says it is empty; a cancelled dialog asks Save,
// Discard or Keep), empties the chain unless the user kept it, starts input.
void onSaveReceiveBuffer(const Capture& capture, WindowHandle window);
// 40050: throws the capture away and disarms the reply size.
void onClearReceiveBuffer(const Capture& capture, WindowHandle window);
// 40051 and 40052: the save mode with its check marks and the gray state of 40008.
void onSaveModeCommand(const Capture& capture, MenuHandle menu, unsigned command);

}  // namespace pelk
