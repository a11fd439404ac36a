/*
 * Keeps the program's state in one place and gives each subsystem a view put together anew on
 * every call. Reports come back through the host interfaces that App implements: a saved capture
 * goes to the recent files and the status bar, and a transmission's start and end go to the status
 * bar. Request templates and dialogs are looked up by the kind of instrument.
 */
#include "app/App.h"
#include "app/DesktopFiles.h"

#include "app/PortLifecycle.h"
#include "app/StatusBar.h"
#include "requests/DescribedRequests.h"
#include "requests/RowDialogs.h"

namespace pelk {

// The four interfaces are kept by reference and must outlive the App; the home folder's text is
// copied. The status text is reset last because that call is handed the whole App.
App::App(midi::MidiInterface& midiInterface, WindowSystem& windowSystem, Registry& settingsStore,
         MemoryGate& memoryGate, std::string_view homeFolder)
    : midi(midiInterface), windows(windowSystem), registry(settingsStore), memory(memoryGate) {
    state.settings.readWritePath = defaultReadWritePath(homeFolder);
    places.defaultFolder = state.settings.readWritePath;
    places.home = std::string(homeFolder);
    resetStatusText(*this);
}

Ports App::ports() { return {midi, windows, memory, state.ports}; }

Capture App::capture() {
    Settings& settings = state.settings;
    return {ports(), state.capture, *this, state.mainWindow,
            settings.inputBufferSize, settings.quietTime, settings.readWritePath, places};
}

Transmit App::transmit() {
    Settings& settings = state.settings;
    return {ports(), state.transmit, state.selection, *this, state.instruments.instruments, *this,
            settings.readWritePath, places, settings.speedIndex, settings.messagePause, state.statusBar, state.mainWindow};
}

Requests App::requests() { return {ports(), state.selection, state.requests}; }

void App::showReceivedCount(std::int32_t bytes, bool show) { writeReceivedCount(*this, bytes, show); }

void App::fileSaved(std::string_view path, std::int32_t bytes) {
    noteRecentFile(*this, path);
    showOutcome(*this, savedText(bytes, path));
}

void App::transmissionStarted() {
    // The transmission's progress bar takes the place of a receive's.
    removeReceiveProgress(*this);
    // The outcome of an earlier save or transmission must not stand beside the new one.
    clearOutcome(*this);
}

void App::transmissionSent(std::int32_t bytes, std::string_view path, bool damaged) {
    std::string text = sentText(bytes, path);
    if (damaged) text += ", part perhaps damaged";
    showOutcome(*this, std::move(text));
}

void App::transmissionStopped(const StopReport& report) {
    showOutcome(*this, stoppedText(report.bytesSent, report.fileSize, report.messageClosed));
}

// A request other than these two is ignored.
void App::carryOut(PortRequest request, WindowHandle window) {
    if (request == PortRequest::Close) {
        onCloseRequest(*this, window);
        return;
    }
    if (request == PortRequest::MidiSetup) onMidiSetupCommand(*this, window);
}

// A built-in request is found by its command alone, a described one by instrument and request
// together. runRequestDialog must split on the same test, or dialog and template would belong to
// different requests.
std::span<std::uint8_t> App::workingTemplate(const instruments::Instrument& instrument,
                                             const instruments::Request& request) {
    if (!instrument.builtin) return describedTemplate(state.requests, instrument, request);
    return rowWorkingTemplate(state.requests, request.command);
}

std::intptr_t App::runRequestDialog(const instruments::Instrument& instrument, const instruments::Request& request,
                                    WindowHandle owner, std::string_view title) {
    if (!instrument.builtin) return runDescribedDialog(requests(), owner, instrument, request, title);
    return runRowDialog(requests(), owner, request.command, title);
}

}  // namespace pelk
