/*
 * Sends a loaded file to the MIDI output in chunks, one in flight at a time. Starting hands over
 * the first chunk; after that the done notification decides whether to send the next, pause,
 * finish a stop or end. After a pause the timer takes that step. bytesSent counts bytes handed
 * over, not bytes already played, and together with the flags in TransmitState it tells the
 * handlers what a notification belongs to. The file's memory must stay until its chunk is done, so
 * a stop waits for that before releasing it.
 */
#include "transmit/Transmission.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "core/Commands.h"
#include "midi/OutputPort.h"
#include "transmit/Remap.h"
#include "transmit/SyxFile.h"

namespace pelk {

namespace {

constexpr std::size_t kDefaultSpeedIndex = 2;
constexpr std::uint32_t kProgressBarStyle = 0x50000000;  // child, visible
constexpr int kProgressBarLeft = 264;
constexpr std::uint8_t kSysExStatus = 0xF0;
constexpr std::uint8_t kEndOfExclusive = 0xF7;

std::int32_t chunkSize(const Transmit& transmit) {
    // Speed and pause are read through references at every chunk, so a changed setting takes
    // effect with the next one. An index outside the table falls back to entry 2, 128 bytes.
    const std::int16_t index = transmit.speedIndex;
    if (index < 0 || static_cast<std::size_t>(index) >= SpeedTable.size())
        return SpeedTable[kDefaultSpeedIndex];
    return SpeedTable[static_cast<std::size_t>(index)];
}

// The length of the chunk that starts at offset: the speed's chunk size, cut after the first
// 0xF7 in it while a pause is set, so that no chunk crosses the end of a message.
std::int32_t chunkLength(const Transmit& transmit, std::int32_t offset) {
    const LoadedFile& file = transmit.state.loadedFile;
    const std::int32_t chunk = chunkSize(transmit);
    // Must be above zero, which the callers' checks ensure. A chunk size of 0 takes all the rest.
    // With a chunk size of 128, 300 bytes left and a pause set, a first 0xF7 at index 40 gives a
    // length of 41.
    const std::int32_t rest = file.size - offset;
    const std::int32_t length = chunk != 0 && chunk < rest ? chunk : rest;
    if (transmit.messagePause == 0) return length;
    const std::uint8_t* first = file.data + offset;
    const std::uint8_t* end = std::find(first, first + length, kEndOfExclusive);
    return end == first + length ? length : static_cast<std::int32_t>(end - first) + 1;
}

// The product is formed in 64 bits because 30,000,000 bytes times 100 would overflow 32. size must
// not be zero; startTransmission turns such files away.
int progressPercent(std::int32_t sent, std::int32_t size) {
    return static_cast<int>(static_cast<std::int64_t>(sent) * 100 / size);
}

void enableStop(const Transmit& transmit, bool enabled) {
    WindowSystem& windows = transmit.ports.windows;
    if (transmit.mainWindow == 0) return;
    const MenuHandle menu = windows.getMenu(transmit.mainWindow);
    if (menu != 0) windows.enableMenuItem(menu, kCommandStopTransmission, enabled);
}

// Hands length bytes of the LoadedFile from offset on to the port; a message that cannot be
// prepared ends the transmission there, after the error box.
void handOver(const Transmit& transmit, WindowHandle owner, std::int32_t offset, std::int32_t length) {
    std::uint8_t* first = transmit.state.loadedFile.data + offset;
    if (sendLongMessage(transmit.ports, owner, first, static_cast<std::uint32_t>(length)) != midi::MMSYSERR_NOERROR)
        endTransmission(transmit);
}

void sendNextChunk(const Transmit& transmit, WindowHandle owner) {
    TransmitState& state = transmit.state;
    const std::int32_t offset = state.bytesSent;
    const std::int32_t length = chunkLength(transmit, offset);
    // The count and the bar are brought up to date before the hand-over, because a failed one ends
    // the transmission and destroys the bar.
    state.bytesSent = offset + length;
    if (state.progressBar != 0)
        transmit.ports.windows.setProgressPos(state.progressBar,
                                              progressPercent(state.bytesSent, state.loadedFile.size));
    handOver(transmit, owner, offset, length);
}

void startPause(const Transmit& transmit) {
    transmit.state.pausing = true;
    transmit.ports.windows.setTimer(transmit.mainWindow, kMessagePauseTimerId, transmit.messagePause);
}

void stopPause(const Transmit& transmit) {
    if (!transmit.state.pausing) return;
    transmit.state.pausing = false;
    transmit.ports.windows.killTimer(transmit.mainWindow, kMessagePauseTimerId);
}

// True when the bytes handed over so far end inside a message: an 0xF0 came after the last 0xF7.
bool endsInsideMessage(const LoadedFile& file, std::int32_t sent) {
    if (file.data == nullptr || sent <= 0) return false;
    const std::uint8_t* end = file.data + std::min(sent, file.size);
    // Searches backwards for the nearest mark: F0 43 10 ends inside a message, F0 43 F7 does not,
    // and bytes with neither mark count as outside.
    for (const std::uint8_t* byte = end; byte != file.data; --byte) {
        if (byte[-1] == kEndOfExclusive) return false;
        if (byte[-1] == kSysExStatus) return true;
    }
    return false;
}

std::string stopText(const StopReport& report) {
    std::string text = "Stopped after " + std::to_string(report.bytesSent) + " of " +
                       std::to_string(report.fileSize) + " bytes";
    if (report.messageClosed) text += ", then 0xF7";
    return text;
}

// The stop is over: the window closes when that was asked for.
void afterStop(const Transmit& transmit) {
    TransmitState& state = transmit.state;
    if (!state.closeAfterStop) return;
    state.closeAfterStop = false;
    transmit.ports.windows.postMessage(transmit.mainWindow, WM_CLOSE, 0, 0);
}

// Nothing of the file is on its way: it is released, and a message cut short gets its 0xF7.
void finishStop(const Transmit& transmit, WindowHandle owner) {
    TransmitState& state = transmit.state;
    const PortsState& ports = transmit.ports.state;
    // This and the report need the file's bytes and size, so they come before endTransmission
    // releases it.
    const bool inside = endsInsideMessage(state.loadedFile, state.bytesSent);
    state.lastStop = StopReport{true, state.bytesSent, state.loadedFile.size, false};
    endTransmission(transmit);
    // The 0xF7 goes only to a port still open and running. It lives in TransmitState because the
    // driver needs the buffer until its done notification.
    if (inside && ports.portState == PortState::Running && !outputGone(ports) && ports.midiOut != 0 &&
        sendLongMessage(transmit.ports, owner, state.closingByte.data(), 1) == midi::MMSYSERR_NOERROR) {
        state.closingByteInFlight = true;
        state.lastStop.messageClosed = true;
    }
    if (transmit.statusBar != 0) transmit.ports.windows.setWindowText(transmit.statusBar, stopText(state.lastStop));
    if (!state.closingByteInFlight) afterStop(transmit);
}

// True (after telling the user) while a file is being sent or stopped: a new one must wait.
bool refuseWhileFileSent(const Transmit& transmit, WindowHandle window) {
    if (!transmissionRunning(transmit.state) && !transmissionStopping(transmit.state)) return false;
    transmit.ports.windows.messageBox(window,
                                      "A file is still being sent to the MIDI output.\n"
                                      "Stop it, or try again when it has gone.",
                                      "MIDI Output Busy", MB_OK | MB_ICONWARNING);
    return true;
}

// Loads, remaps and starts the file at path once the port is known to be free.
bool startFileAtPath(const Transmit& transmit, WindowHandle window, const std::string& path) {
    if (!loadFileAtPath(transmit, window, path)) return false;
    transmit.ports.windows.updateWindow(window);
    // Must be reset before the remap dialog runs its own message loop: an old count would make the
    // new file look as if it were already being sent, and a stray done notification could send a
    // chunk of it. At 0, onOutputDone leaves the file alone.
    transmit.state.bytesSent = 0;
    if (transmit.state.remapOnSend != 0 && !remapLoadedFile(transmit, window)) return false;
    startTransmission(transmit, window);
    // A failed hand-over has already released the file, so one still held means that sending
    // started.
    return transmit.state.loadedFile.data != nullptr;
}

}  // namespace

WindowHandle createProgressBar(WindowSystem& windows, WindowHandle statusBar) {
    const Rect client = windows.clientRect(statusBar);
    const int top = client.top + 2;
    const int width = client.right - kProgressBarLeft;
    const int height = client.bottom - 2;
    const Rect placement{kProgressBarLeft, top, kProgressBarLeft + width, top + height};
    return windows.createProgressBar(statusBar, placement, kProgressBarStyle, 0);
}

// Can be called again when nothing is left to end. closeAfterStop is left alone because finishStop
// calls this before afterStop reads it.
void endTransmission(const Transmit& transmit) {
    const bool held = transmit.state.loadedFile.data != nullptr;
    stopPause(transmit);
    transmit.state.stopRequested = false;
    transmit.state.pauseOver = false;
    releaseLoadedFile(transmit.state);
    if (held) enableStop(transmit, false);
    if (transmit.state.progressBar == 0) return;
    transmit.ports.windows.destroyWindow(transmit.state.progressBar);
    transmit.state.progressBar = 0;
}

bool transmissionRunning(const TransmitState& state) {
    return state.loadedFile.data != nullptr && state.bytesSent > 0 && !state.stopRequested;
}

bool transmissionStopping(const TransmitState& state) { return state.stopRequested || state.closingByteInFlight; }

std::optional<std::string> onTransmitCommand(const Transmit& transmit, WindowHandle window) {
    if (refuseWhileSending(transmit.ports, window) || refuseWhileFileSent(transmit, window)) return std::nullopt;
    // Released before the dialog opens, so a done notification that arrives meanwhile finds no
    // file to continue.
    releaseLoadedFile(transmit.state);
    std::optional<std::string> path = chooseFileToOpen(transmit, window);
    if (!path || !startFileAtPath(transmit, window, *path)) return std::nullopt;
    return path;
}

bool transmitFileAtPath(const Transmit& transmit, WindowHandle window, const std::string& path) {
    if (refuseWhileSending(transmit.ports, window) || refuseWhileFileSent(transmit, window)) return false;
    return startFileAtPath(transmit, window, path);
}

void startTransmission(const Transmit& transmit, WindowHandle owner) {
    TransmitState& state = transmit.state;
    const LoadedFile& file = state.loadedFile;
    if (file.data == nullptr || file.size <= 0) return;

    const std::int32_t length = chunkLength(transmit, 0);
    if (length < file.size) state.progressBar = createProgressBar(transmit.ports.windows, transmit.statusBar);
    state.bytesSent = length;
    // Stop is enabled before the hand-over so that a failure, which grays it again through
    // endTransmission, has the last word.
    enableStop(transmit, true);
    handOver(transmit, owner, 0, length);
}

void onOutputDone(const Transmit& transmit, WindowHandle owner) {
    TransmitState& state = transmit.state;
    const PortsState& ports = transmit.ports.state;
    if (ports.output.header && ports.midiOut != 0)
        transmit.ports.midi.midiOutUnprepareHeader(ports.midiOut, *ports.output.header);

    // Tested before the file, which finishStop has released by then.
    if (state.closingByteInFlight) {
        state.closingByteInFlight = false;
        afterStop(transmit);
        return;
    }
    const LoadedFile& file = state.loadedFile;
    if (file.data != nullptr && state.bytesSent <= 0) return;  // loaded, not yet sent: another message's done
    if (state.pausing) return;                                  // a request that went out during the pause
    if (file.data == nullptr) {
        endTransmission(transmit);
        return;
    }
    // Comes before the size test so that a stop asked for during the last chunk is still reported
    // as one.
    if (state.stopRequested) {
        finishStop(transmit, owner);
        return;
    }
    if (state.bytesSent >= file.size || ports.portState != PortState::Running || outputGone(ports) ||
        ports.output.refused) {
        endTransmission(transmit);
        return;
    }
    // With a pause set, chunkLength cuts after 0xF7, so the last byte sent shows whether a message
    // has ended. pauseOver means the wait ran out while a request was in flight; the exchange uses
    // it up, so the next message gets its pause again.
    if (transmit.messagePause > 0 && file.data[state.bytesSent - 1] == kEndOfExclusive &&
        !std::exchange(state.pauseOver, false)) {
        startPause(transmit);
        return;
    }
    sendNextChunk(transmit, owner);
}

void onTransmitTimer(const Transmit& transmit, WindowHandle owner, unsigned id) {
    if (id != kMessagePauseTimerId) return;
    TransmitState& state = transmit.state;
    // Read before stopPause clears it. A WM_TIMER already queued survives KillTimer, and this flag
    // lets such a late one be ignored.
    const bool wasPausing = state.pausing;
    stopPause(transmit);
    if (!wasPausing || state.loadedFile.data == nullptr) return;
    const PortsState& ports = transmit.ports.state;
    // A request went out during the pause: its done notification sends the next chunk.
    if (ports.output.inFlight) {
        state.pauseOver = true;
        return;
    }
    if (ports.portState != PortState::Running || outputGone(ports)) {
        endTransmission(transmit);
        return;
    }
    // No size test is needed here: a pause starts only while bytes remain.
    sendNextChunk(transmit, owner);
}

bool stopTransmission(const Transmit& transmit, WindowHandle owner, bool thenClose) {
    TransmitState& state = transmit.state;
    if (transmissionStopping(state)) {
        state.closeAfterStop = state.closeAfterStop || thenClose;
        return true;
    }
    if (!transmissionRunning(state)) return false;
    // A chunk in flight must come back before its memory goes, so the stop is only noted and
    // onOutputDone finishes it. In a pause the last message is complete, so the stop can finish at
    // once.
    if (!state.pausing && transmit.ports.state.output.inFlight) {
        state.stopRequested = true;
        state.closeAfterStop = thenClose;
        return true;
    }
    // Cleared so that finishStop posts no WM_CLOSE: a false result tells the caller that the stop
    // is already over. It takes thenClose only when the 0xF7 is still on its way.
    state.closeAfterStop = false;
    finishStop(transmit, owner);
    if (!state.closingByteInFlight) return false;
    state.closeAfterStop = thenClose;
    return true;
}

}  // namespace pelk
