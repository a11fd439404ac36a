#include "transmit/Transmission.h"

#include <cstddef>

#include "midi/OutputPort.h"
#include "transmit/Remap.h"
#include "transmit/SyxFile.h"

namespace pelk {

namespace {

constexpr std::size_t kDefaultSpeedIndex = 2;
constexpr std::uint32_t kProgressBarStyle = 0x50000000;  // child, visible
constexpr int kProgressBarLeft = 264;

std::int32_t chunkSize(const Transmit& transmit) {
    const std::int16_t index = transmit.speedIndex;
    if (index < 0 || static_cast<std::size_t>(index) >= SpeedTable.size())
        return SpeedTable[kDefaultSpeedIndex];
    return SpeedTable[static_cast<std::size_t>(index)];
}

int progressPercent(std::int32_t sent, std::int32_t size) {
    return static_cast<int>(static_cast<std::int64_t>(sent) * 100 / size);
}

// Hands length bytes of the LoadedFile from offset on to the port; a message that cannot be
// prepared ends the transmission there, after the error box.
void handOver(const Transmit& transmit, WindowHandle owner, std::int32_t offset, std::int32_t length) {
    std::uint8_t* first = transmit.state.loadedFile.data + offset;
    if (sendLongMessage(transmit.ports, owner, first, static_cast<std::uint32_t>(length)) != midi::MMSYSERR_NOERROR)
        endTransmission(transmit);
}

// Loads, remaps and starts the file at path once the port is known to be free.
bool startFileAtPath(const Transmit& transmit, WindowHandle window, const std::string& path) {
    if (!loadFileAtPath(transmit, window, path)) return false;
    transmit.ports.windows.updateWindow(window);
    transmit.state.bytesSent = 0;
    if (transmit.state.remapOnSend != 0 && !remapLoadedFile(transmit, window)) return false;
    startTransmission(transmit, window);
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

void endTransmission(const Transmit& transmit) {
    releaseLoadedFile(transmit.state);
    if (transmit.state.progressBar == 0) return;
    transmit.ports.windows.destroyWindow(transmit.state.progressBar);
    transmit.state.progressBar = 0;
}

std::optional<std::string> onTransmitCommand(const Transmit& transmit, WindowHandle window) {
    if (refuseWhileSending(transmit.ports, window)) return std::nullopt;
    releaseLoadedFile(transmit.state);
    std::optional<std::string> path = chooseFileToOpen(transmit, window);
    if (!path || !startFileAtPath(transmit, window, *path)) return std::nullopt;
    return path;
}

bool transmitFileAtPath(const Transmit& transmit, WindowHandle window, const std::string& path) {
    if (refuseWhileSending(transmit.ports, window)) return false;
    return startFileAtPath(transmit, window, path);
}

void startTransmission(const Transmit& transmit, WindowHandle owner) {
    TransmitState& state = transmit.state;
    const LoadedFile& file = state.loadedFile;
    if (file.data == nullptr || file.size <= 0) return;

    const std::int32_t chunk = chunkSize(transmit);
    std::int32_t length = file.size;
    if (chunk != 0 && chunk < file.size) {
        state.progressBar = createProgressBar(transmit.ports.windows, transmit.statusBar);
        length = chunk;
    }
    state.bytesSent = length;
    handOver(transmit, owner, 0, length);
}

void onOutputDone(const Transmit& transmit, WindowHandle owner) {
    TransmitState& state = transmit.state;
    const PortsState& ports = transmit.ports.state;
    if (ports.output.header && ports.midiOut != 0)
        transmit.ports.midi.midiOutUnprepareHeader(ports.midiOut, *ports.output.header);

    const LoadedFile& file = state.loadedFile;
    if (file.data != nullptr && state.bytesSent <= 0) return;  // loaded, not yet sent: another message's done
    if (file.data == nullptr || state.bytesSent >= file.size || ports.portState != PortState::Running ||
        ports.midiLost != 0) {
        endTransmission(transmit);
        return;
    }

    const std::int32_t offset = state.bytesSent;
    const std::int32_t chunk = chunkSize(transmit);
    const std::int32_t rest = file.size - offset;
    const std::int32_t length = chunk != 0 && chunk < rest ? chunk : rest;
    state.bytesSent = offset + length;
    if (state.progressBar != 0)
        transmit.ports.windows.setProgressPos(state.progressBar, progressPercent(state.bytesSent, file.size));
    handOver(transmit, owner, offset, length);
}

}  // namespace pelk
