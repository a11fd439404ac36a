#include "capture/DumpCompletion.h"

#include "app/App.h"
#include "app/MainWindow.h"
#include "app/StatusBar.h"
#include "capture/CaptureFile.h"
#include "capture/ReceiveChain.h"
#include "transmit/SyxFile.h"

#include <string>

namespace pelk {

namespace {

constexpr std::uint8_t kEndOfExclusive = 0xF7;
constexpr std::uint32_t kSaveFlags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;

// Marks a save dialog as open for as long as it lives.
class SaveDialogScope {
public:
    explicit SaveDialogScope(CaptureState& capture) : capture_(capture), before_(capture.saveDialogOpen) {
        capture_.saveDialogOpen = true;
    }
    ~SaveDialogScope() { capture_.saveDialogOpen = before_; }
    SaveDialogScope(const SaveDialogScope&) = delete;
    SaveDialogScope& operator=(const SaveDialogScope&) = delete;

private:
    CaptureState& capture_;
    bool before_;
};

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

}  // namespace

bool dumpIsComplete(const App& app) {
    const AppState& state = app.state;
    if (state.saveMode != SaveMode::AtEndOfDump) return false;
    const ReceiveChain& chain = state.receiveChain;
    if (chain.current >= chain.blocks.size()) return false;
    const ReceiveBlock& block = chain.blocks[chain.current];
    if (block.used == 0 || block.data[block.used - 1] != kEndOfExclusive) return false;
    return state.expectedBytes == 0 ||
           (state.expectedBytes > 0 && state.bytesReceived >= state.expectedBytes);
}

void completeOrExtendCapture(App& app, WindowHandle window) {
    AppState& state = app.state;
    // A dump that ends while a save dialog is open goes into the file that dialog writes.
    if (!dumpIsComplete(app) || state.capture.saveDialogOpen) {
        extendReceiveChain(app);
        showReceivedCount(app);
        return;
    }
    if (state.bytesReceived > kSmallestSavedCapture) {
        // Bytes that arrive while the dialog is open need a block of their own; stored into the
        // current one they would overwrite the end of the dump being saved.
        extendReceiveChain(app);
        showReceivedCount(app);
        saveReceiveChain(app, window);
    }
    emptyReceiveChain(app);
}

bool saveReceiveChain(App& app, WindowHandle window) {
    SaveDialogScope scope(app.state.capture);
    FileDialogBuffers& buffers = app.state.fileDialogs;
    for (;;) {
        std::array<char, kAllFilesFilter.size() + 1> filterList{};
        OpenFileName record;
        fillFileDialogRecord(app, record, window, filterList, buffers.saveCustomFilter, buffers.saveFileName);
        record.flags = kSaveFlags;
        if (!app.windows.getSaveFileName(record)) return false;
        rememberChosenFolder(app, record);
        const std::string path(chosenPath(record));
        const CaptureFileResult result = writeCaptureFile(app.state.receiveChain, path);
        if (result.outcome == CaptureFileOutcome::Written) return true;
        reportSaveFailure(app, window, path, result);
    }
}

void onSaveReceiveBuffer(App& app, WindowHandle window) {
    // The dialog already open saves this capture.
    if (app.state.capture.saveDialogOpen) return;
    stopInput(app);
    if (app.state.bytesReceived == 0) {
        app.windows.messageBox(0, "The Input Buffer is Empty", "Aborting Save", MB_OK | MB_ICONERROR);
    } else {
        saveReceiveChain(app, window);
    }
    emptyReceiveChain(app);
    startInput(app);
}

void onClearReceiveBuffer(App& app, WindowHandle) {
    stopInput(app);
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
