#include "capture/DumpCompletion.h"

#include "app/App.h"
#include "app/DesktopFiles.h"
#include "core/Commands.h"
#include "app/StatusBar.h"
#include "capture/CaptureFile.h"
#include "capture/ReceiveChain.h"
#include "files/StandardMidiFile.h"
#include "midi/PortLifecycle.h"
#include "transmit/SyxFile.h"

#include <optional>
#include <string>
#include <utility>

namespace pelk {

namespace {

constexpr std::uint8_t kEndOfExclusive = 0xF7;
constexpr std::uint32_t kSaveFlags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
constexpr std::string_view kQuestionCaption = "Pelk";
// A MIDI cable carries 3125 bytes a second: 8 ms for every 25 bytes.
constexpr std::uint64_t kCableMillisecondsPer25Bytes = 8;

enum class DumpEnd { None, Now, AfterQuiet };

// Marks a dialog of the capture as open, and the running capture as held when asked, for as
// long as it lives.
class CaptureModalScope {
public:
    CaptureModalScope(CaptureState& capture, bool holdRunningCapture)
        : capture_(capture), held_(capture.held) {
        capture_.modalOpen = true;
        capture_.held = capture_.held || holdRunningCapture;
    }
    ~CaptureModalScope() {
        capture_.modalOpen = false;
        capture_.held = held_;
    }
    CaptureModalScope(const CaptureModalScope&) = delete;
    CaptureModalScope& operator=(const CaptureModalScope&) = delete;

private:
    CaptureState& capture_;
    bool held_;
};

// Puts back the count of bytes being saved when the dialog is over.
class SavingScope {
public:
    SavingScope(std::int32_t& field, std::int32_t before) : field_(field), before_(before) {}
    ~SavingScope() { field_ = before_; }
    SavingScope(const SavingScope&) = delete;
    SavingScope& operator=(const SavingScope&) = delete;

private:
    std::int32_t& field_;
    std::int32_t before_;
};

std::optional<std::uint8_t> lastStoredByte(const ReceiveChain& chain) {
    for (auto block = chain.blocks.rbegin(); block != chain.blocks.rend(); ++block) {
        if (block->used > 0 && block->data) return block->data[block->used - 1];
    }
    return std::nullopt;
}

// Whether the bytes stored so far end a dump, and when.
DumpEnd dumpEnd(const App& app) {
    const AppState& state = app.state;
    if (state.saveMode != SaveMode::AtEndOfDump) return DumpEnd::None;
    if (lastStoredByte(state.receiveChain) != kEndOfExclusive) return DumpEnd::None;
    if (state.expectedBytes == 0) return DumpEnd::AfterQuiet;
    if (state.expectedBytes > 0 && state.bytesReceived >= state.expectedBytes) return DumpEnd::Now;
    return DumpEnd::None;
}

void startQuietTimer(App& app) {
    app.state.capture.quietTimerRunning = true;
    app.windows.setTimer(app.state.mainWindow, kQuietTimerId, quietPeriod(app.state.settings));
}

void stopQuietTimer(App& app) {
    if (!app.state.capture.quietTimerRunning) return;
    app.state.capture.quietTimerRunning = false;
    app.windows.killTimer(app.state.mainWindow, kQuietTimerId);
}

void emptyReceiveChain(App& app) {
    freeReceiveChain(app);
    resetReceiveChain(app);
    showReceivedCount(app);
}

void stopInput(App& app) {
    if (app.state.midiIn != 0) app.midi.midiInStop(app.state.midiIn);
}

void startInput(App& app) {
    if (app.state.midiIn != 0) app.midi.midiInStart(app.state.midiIn);
}

void reportSaveFailure(App& app, WindowHandle window, std::string_view path,
                       const CaptureFileResult& result) {
    if (result.outcome == CaptureFileOutcome::NotWritten) {
        app.windows.messageBox(window, "File not written", "File Error", MB_OK | MB_ICONWARNING);
        return;
    }
    std::string text = "The file \"";
    text += path;
    text += "\" could not be created: ";
    text += result.reason;
    text += ".\nThe capture is kept; choose another place to save it.";
    app.windows.messageBox(window, text, "File Error", MB_OK | MB_ICONWARNING);
}

// After a cancelled save dialog: true when the user chose to discard the bytes.
bool userDiscards(App& app, WindowHandle window, std::int32_t bytes) {
    const std::string text = "Discard the " + std::to_string(bytes) + " bytes received?";
    return app.windows.messageBox(window, text, kQuestionCaption, MB_YESNO | MB_ICONQUESTION) != IDNO;
}

// The save dialog for a completed capture until it is saved or the user discards it.
void offerCapture(App& app, WindowHandle window, const CompletedCapture& capture) {
    for (;;) {
        if (saveCapture(app, window, capture.chain)) return;
        if (userDiscards(app, window, capture.bytes)) return;
    }
}

// Offers every waiting capture in turn, those that end meanwhile included; one dialog at a time.
void offerWaitingCaptures(App& app, WindowHandle window) {
    CaptureState& capture = app.state.capture;
    if (capture.modalOpen) return;
    {
        const CaptureModalScope scope(capture, false);
        while (!capture.waiting.empty()) {
            offerCapture(app, window, capture.waiting.front());
            capture.waiting.pop_front();
        }
    }
    showReceivedCount(app);
    runDeferredPortRequest(app, window);
}

// The running capture is free to end again: a dump it ended meanwhile ends now.
void resumeRunningCapture(App& app, WindowHandle window) {
    if (app.state.capture.held || app.state.portState != PortState::Running) return;
    switch (dumpEnd(app)) {
    case DumpEnd::Now: completeCapture(app, window); return;
    case DumpEnd::AfterQuiet: startQuietTimer(app); return;
    case DumpEnd::None: return;
    }
}

std::string settleQuestion(std::int32_t bytes, PortRequest command) {
    std::string text = "Save the " + std::to_string(bytes) + " bytes received before ";
    text += command == PortRequest::Close ? "closing?" : "MIDI Setup?";
    return text;
}

}  // namespace

std::uint32_t quietPeriod(const Settings& settings) {
    const std::uint64_t fill =
        (std::uint64_t{settings.inputBufferSize} * kCableMillisecondsPer25Bytes + 24) / 25;
    return settings.quietTime + static_cast<std::uint32_t>(fill);
}

void completeCapture(App& app, WindowHandle window) {
    AppState& state = app.state;
    stopQuietTimer(app);
    if (state.bytesReceived <= kSmallestSavedCapture) {
        emptyReceiveChain(app);
        return;
    }
    // The bar keeps this count while the dialog is open, until the next capture's bytes come.
    showReceivedCount(app);
    state.capture.waiting.push_back(CompletedCapture{std::move(state.receiveChain), state.bytesReceived});
    resetReceiveChain(app);
    offerWaitingCaptures(app, window);
}

void completeOrExtendCapture(App& app, WindowHandle window) {
    const DumpEnd end = dumpEnd(app);
    if (end == DumpEnd::Now && !app.state.capture.held) {
        completeCapture(app, window);
        return;
    }
    extendReceiveChain(app);
    showReceivedCount(app);
    if (end == DumpEnd::AfterQuiet) {
        startQuietTimer(app);
        return;
    }
    stopQuietTimer(app);
}

void onCaptureTimer(App& app, WindowHandle window, unsigned id) {
    if (id != kQuietTimerId) return;
    stopQuietTimer(app);
    // A held capture is looked at again when it is let go.
    if (app.state.capture.held || app.state.portState != PortState::Running) return;
    if (dumpEnd(app) != DumpEnd::AfterQuiet) return;
    completeCapture(app, window);
}

bool saveCapture(App& app, WindowHandle window, const ReceiveChain& chain) {
    FileDialogBuffers& buffers = app.state.fileDialogs;
    std::int32_t bytes = 0;
    for (const ReceiveBlock& block : chain.blocks) bytes += block.used;
    const std::int32_t before = std::exchange(app.state.capture.savingBytes, bytes);
    const SavingScope saving(app.state.capture.savingBytes, before);
    for (;;) {
        std::array<char, kSaveFilters.size() + 1> filterList{};
        OpenFileName record;
        fillFileDialogRecord(app, record, window, filterList, buffers.saveCustomFilter, buffers.saveFileName,
                             kSaveFilters);
        // The custom filter (SysEx Files) stays the one shown first, ahead of the list.
        record.filterIndex = 0;
        record.flags = kSaveFlags;
        if (!app.windows.getSaveFileName(record)) return false;
        rememberChosenFolder(app, record);
        const std::string path(chosenPath(record));
        const CaptureFileResult result = files::hasMidiFileExtension(path) ? writeCaptureMidiFile(chain, path)
                                                                            : writeCaptureFile(chain, path);
        if (result.outcome == CaptureFileOutcome::Written) {
            noteRecentFile(app, path);
            return true;
        }
        reportSaveFailure(app, window, path, result);
    }
}

bool settleRunningCapture(App& app, WindowHandle window, PortRequest command) {
    AppState& state = app.state;
    if (state.bytesReceived <= kSmallestSavedCapture) return true;
    bool goOn = false;
    {
        const CaptureModalScope scope(state.capture, true);
        for (;;) {
            const int answer = app.windows.messageBox(window, settleQuestion(state.bytesReceived, command),
                                                      kQuestionCaption, MB_YESNOCANCEL | MB_ICONQUESTION);
            if (answer == IDNO) {
                goOn = true;
                break;
            }
            if (answer != IDYES) break;
            if (saveCapture(app, window, state.receiveChain)) {
                goOn = true;
                break;
            }
        }
    }
    if (goOn) {
        stopQuietTimer(app);
        return true;
    }
    resumeRunningCapture(app, window);
    return false;
}

bool deferPortRequest(App& app, PortRequest request) {
    CaptureState& capture = app.state.capture;
    if (!capture.modalOpen) return false;
    if (capture.deferred != PortRequest::Close) capture.deferred = request;
    return true;
}

void runDeferredPortRequest(App& app, WindowHandle window) {
    CaptureState& capture = app.state.capture;
    if (capture.modalOpen || capture.deferred == PortRequest::None) return;
    const PortRequest request = std::exchange(capture.deferred, PortRequest::None);
    if (request == PortRequest::Close) {
        onCloseRequest(app, window);
        return;
    }
    onMidiSetupCommand(app, window);
}

void onSaveReceiveBuffer(App& app, WindowHandle window) {
    AppState& state = app.state;
    if (state.capture.modalOpen) return;
    stopInput(app);
    stopQuietTimer(app);
    {
        // What the stop hands back had arrived before the command: it joins the capture saved.
        const CaptureModalScope scope(state.capture, true);
        if (state.bytesReceived == 0) {
            app.windows.messageBox(0, "The Input Buffer is Empty", "Aborting Save", MB_OK | MB_ICONERROR);
        } else {
            while (!saveCapture(app, window, state.receiveChain) && !userDiscards(app, window, state.bytesReceived)) {
            }
        }
    }
    emptyReceiveChain(app);
    startInput(app);
    runDeferredPortRequest(app, window);
}

void onClearReceiveBuffer(App& app, WindowHandle) {
    stopInput(app);
    stopQuietTimer(app);
    app.state.expectedBytes = 0;
    emptyReceiveChain(app);
    startInput(app);
}

void onSaveModeCommand(App& app, MenuHandle menu, unsigned command) {
    const bool atEndOfDump = command == kCommandSaveAtEndOfDump;
    if (!atEndOfDump && command != kCommandSaveOnMenuCommand) return;
    app.windows.checkMenuItem(menu, kCommandSaveAtEndOfDump, atEndOfDump);
    app.windows.checkMenuItem(menu, kCommandSaveOnMenuCommand, !atEndOfDump);
    app.windows.enableMenuItem(menu, kCommandSaveReceiveBuffer, !atEndOfDump);
    app.state.saveMode = atEndOfDump ? SaveMode::AtEndOfDump : SaveMode::OnMenuCommand;
}

}  // namespace pelk
