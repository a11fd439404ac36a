#include "transmit/Transmission.h"

#include <cstddef>

#include "app/App.h"
#include "app/StatusBar.h"
#include "midi/OutputPort.h"
#include "transmit/Remap.h"
#include "transmit/SyxFile.h"

namespace pelk {

namespace {

constexpr std::size_t kDefaultSpeedIndex = 2;

std::int32_t chunkSize(const AppState& state) {
    const std::int16_t index = state.settings.speedIndex;
    if (index < 0 || static_cast<std::size_t>(index) >= SpeedTable.size())
        return SpeedTable[kDefaultSpeedIndex];
    return SpeedTable[static_cast<std::size_t>(index)];
}

int progressPercent(std::int32_t sent, std::int32_t size) {
    return static_cast<int>(static_cast<std::int64_t>(sent) * 100 / size);
}

void endTransmission(App& app) {
    releaseLoadedFile(app);
    if (app.state.progressBar == 0) return;
    app.windows.destroyWindow(app.state.progressBar);
    app.state.progressBar = 0;
}

// Hands length bytes of the LoadedFile from offset on to the port; a message that cannot be
// prepared ends the transmission there, after the error box.
void handOver(App& app, WindowHandle owner, std::int32_t offset, std::int32_t length) {
    std::uint8_t* first = app.state.loadedFile.data + offset;
    if (sendLongMessage(app, owner, first, static_cast<std::uint32_t>(length)) != midi::MMSYSERR_NOERROR)
        endTransmission(app);
}

// Loads, remaps and starts the file at path once the port is known to be free.
bool startFileAtPath(App& app, WindowHandle window, const std::string& path) {
    if (!loadFileAtPath(app, window, path)) return false;
    app.windows.updateWindow(window);
    app.state.bytesSent = 0;
    if (app.state.remapOnSend != 0 && !remapLoadedFile(app, window)) return false;
    startTransmission(app, window);
    return app.state.loadedFile.data != nullptr;
}

}  // namespace

std::optional<std::string> onTransmitCommand(App& app, WindowHandle window) {
    if (refuseWhileSending(app, window)) return std::nullopt;
    releaseLoadedFile(app);
    std::optional<std::string> path = chooseFileToOpen(app, window);
    if (!path || !startFileAtPath(app, window, *path)) return std::nullopt;
    return path;
}

bool transmitFileAtPath(App& app, WindowHandle window, const std::string& path) {
    if (refuseWhileSending(app, window)) return false;
    return startFileAtPath(app, window, path);
}

void startTransmission(App& app, WindowHandle owner) {
    AppState& state = app.state;
    const LoadedFile& file = state.loadedFile;
    if (file.data == nullptr || file.size <= 0) return;

    const std::int32_t chunk = chunkSize(state);
    std::int32_t length = file.size;
    if (chunk != 0 && chunk < file.size) {
        state.progressBar = createProgressBar(app, state.statusBar);
        length = chunk;
    }
    state.bytesSent = length;
    handOver(app, owner, 0, length);
}

void onOutputDone(App& app, WindowHandle owner) {
    AppState& state = app.state;
    if (state.output.header && state.midiOut != 0)
        app.midi.midiOutUnprepareHeader(state.midiOut, *state.output.header);

    const LoadedFile& file = state.loadedFile;
    if (file.data != nullptr && state.bytesSent <= 0) return;  // loaded, not yet sent: another message's done
    if (file.data == nullptr || state.bytesSent >= file.size || state.portState != PortState::Running ||
        state.lifecycle.midiLost != 0) {
        endTransmission(app);
        return;
    }

    const std::int32_t offset = state.bytesSent;
    const std::int32_t chunk = chunkSize(state);
    const std::int32_t rest = file.size - offset;
    const std::int32_t length = chunk != 0 && chunk < rest ? chunk : rest;
    state.bytesSent = offset + length;
    if (state.progressBar != 0)
        app.windows.setProgressPos(state.progressBar, progressPercent(state.bytesSent, file.size));
    handOver(app, owner, offset, length);
}

}  // namespace pelk
