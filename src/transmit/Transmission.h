#pragma once
// Paced transmission of the LoadedFile, its pause after each message, Stop, and the done
// notification of every output message.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/Messages.h"
#include "core/WindowSystem.h"
#include "transmit/Transmit.h"

namespace pelk {

// Chunk sizes in bytes by speedIndex; 0 sends the whole file as one message.
inline constexpr std::array<std::int16_t, 7> SpeedTable = {8, 64, 128, 256, 384, 512, 0};
// The id of the timer that holds the next chunk back for the pause after a message.
inline constexpr unsigned kMessagePauseTimerId = 2;

// Command 40006: refused while a message is in flight or a file is being sent; otherwise loads a file, remaps it when
// Remap On Send is on, and starts sending it. The path of the file it started sending, if any.
std::optional<std::string> onTransmitCommand(const Transmit& transmit, WindowHandle window);
// The same steps (and refusals) for the file at path, without the dialog; true when it started sending it.
bool transmitFileAtPath(const Transmit& transmit, WindowHandle window, const std::string& path);
// Puts a progress bar into the status bar, right of its first part: a transmission's (id 0) or,
// with another id, another one's in the same place.
WindowHandle createProgressBar(WindowSystem& windows, WindowHandle statusBar, int id = 0);
// Releases the LoadedFile, removes the progress bar, if any, and grays Stop Transmission.
void endTransmission(const Transmit& transmit);
// Hands the first chunk of the LoadedFile to the port, with a progress bar when more will follow,
// and enables Stop Transmission.
void startTransmission(const Transmit& transmit, WindowHandle owner);
// MM_MOM_DONE: unprepares the header, then sends the next chunk, waits the pause, finishes a
// stop, or ends the transmission.
void onOutputDone(const Transmit& transmit, WindowHandle owner);
// WM_TIMER: the pause after a message is over; the next chunk goes out (or waits for the
// message in flight, when a request went out meanwhile).
void onTransmitTimer(const Transmit& transmit, WindowHandle owner, unsigned id);
// True from the first chunk handed over until the transmission ends or a stop was asked for.
bool transmissionRunning(const TransmitState& state);
// True while a stop is not over: the chunk in flight, or the 0xF7 after it, is still on its way.
bool transmissionStopping(const TransmitState& state);
// Command 40200 and a close that stops first: ends the transmission after the chunk in flight,
// then sends a single 0xF7 when that chunk ended inside a message, and says so on the status bar.
// With thenClose the main window is sent WM_CLOSE once the stop is over. True while the stop waits
// for a message on its way (the close, if any, comes later); false when it is over at once or
// nothing was being sent.
bool stopTransmission(const Transmit& transmit, WindowHandle owner, bool thenClose);

}  // namespace pelk
