/*
 * Starts the program, runs its message loop and routes window messages to the modules that deal
 * with them. winMain creates the window, and WM_CREATE runs the start-up sequence during that
 * call, so ports and status bar are set up before the loop begins. From then on menu picks and
 * accelerator keys meet in the WM_COMMAND path, while MIDI driver messages drive capture,
 * transmission and closing through the window procedure. The handlers share app.state, and some
 * messages need theirs called in a set order.
 */
#include "app/MainWindow.h"

#include "app/App.h"
#include "app/DesktopFiles.h"
#include "app/Instruments.h"
#include "app/MidiLoss.h"
#include "app/MidiReset.h"
#include "app/MidiSetup.h"
#include "app/PortLifecycle.h"
#include "app/ReplyWatch.h"
#include "app/StatusBar.h"
#include "capture/DumpCompletion.h"
#include "instruments/Places.h"
#include "capture/ReceiveChain.h"
#include "capture/ReturnedBuffer.h"
#include "midi/OutputPort.h"
#include "requests/Catalogue.h"
#include "resources/Resources.h"
#include "transmit/Remap.h"
#include "transmit/Transmission.h"

#include <cstdint>
#include <optional>

namespace pelk {

namespace {

constexpr std::string_view kClassName = "Pelk";
constexpr std::string_view kTitle = "Pelk";
// Caption, system menu, sizing border, minimize and maximize boxes.
constexpr std::uint32_t kMainWindowStyle = 0x01CF0000;

// The box comes first because its owner is the window that is then destroyed. The caller still has
// to return false itself.
void failStartUp(App& app, WindowHandle window, std::string_view text) {
    app.windows.messageBox(window, text, "Not Installed?", MB_OK | MB_ICONERROR);
    app.windows.destroyWindow(window);
}

void onCommand(App& app, WindowHandle window, WParam wParam, LParam lParam) {
    if (loWord(static_cast<std::uintptr_t>(lParam)) != 0) return;  // a child control's notification
    const MenuHandle menu = app.windows.getMenu(window);
    const unsigned command = loWord(wParam);
    if (isDumpRequestCommand(command)) {
        // A built-in that a user's description replaced asks through that one.
        if (instruments::findCommand(app.state.instruments.instruments, command).request == nullptr) return;
        // A request while a port is gone goes nowhere, or its answer would: say so first.
        if (refuseWhileGone(app.ports(), window, MidiDirection::Output) ||
            refuseWhileGone(app.ports(), window, MidiDirection::Input))
            return;
        // No value means nothing was sent; leaving here keeps clearOutcome and awaitReply from
        // running for a reply that will not come.
        const std::optional<std::int32_t> replySize = sendDumpRequest(app.requests(), window, command);
        if (!replySize) return;
        clearOutcome(app);
        awaitReply(app, window);
        app.state.capture.expectedBytes = *replySize;
        app.state.capture.requestName = requestDumpName(command, app.state.selection, app.state.requests);
        return;
    }
    if (command >= kFirstDescribedRequest && command <= kLastDescribedRequest) {
        if (refuseWhileGone(app.ports(), window, MidiDirection::Output) ||
            refuseWhileGone(app.ports(), window, MidiDirection::Input))
            return;
        if (const std::optional<std::int32_t> replySize = sendDescribedCommand(app, window, command))
            app.state.capture.expectedBytes = *replySize;
        return;
    }
    switch (command) {
    case kCommandReloadInstruments: loadInstrumentDescriptions(app, window); return;
    case kCommandTransmit:
        // Sending a file needs just the output, so a lost input does not stop it, unlike the dump
        // requests above.
        if (refuseWhileGone(app.ports(), window, MidiDirection::Output)) return;
        if (const std::optional<std::string> sent = onTransmitCommand(app.transmit(), window))
            noteRecentFile(app, *sent);
        return;
    case kCommandViewSysExFile: onViewSysExFile(app, window); return;
    case kCommandViewReceiveBuffer: onViewReceiveBuffer(app, window); return;
    case kCommandStopTransmission: stopTransmission(app.transmit(), window, false); return;
    case kCommandSaveReceiveBuffer: onSaveReceiveBuffer(app.capture(), window); return;
    case kCommandRemapOn:
    case kCommandRemapOff: onRemapCommand(app.transmit(), menu, command); return;
    case kCommandClearReceiveBuffer: onClearReceiveBuffer(app.capture(), window); return;
    case kCommandSaveAtEndOfDump:
    case kCommandSaveOnMenuCommand: onSaveModeCommand(app.capture(), menu, command); return;
    case kCommandMidiSetup: onMidiSetupCommand(app, window); return;
    case kCommandMidiReset: onMidiResetCommand(app, window); return;
    case kCommandQuit: onCloseRequest(app, window); return;
    case kCommandAbout: showAboutBox(app, window); return;
    default:
        // The recent files hold a run of consecutive commands, and the offset is the list index:
        // kCommandRecentFile + 2 gives index 2. Other commands that reach this point are ignored.
        if (command >= kCommandRecentFile && command < kCommandRecentFile + kRecentFileCount)
            onRecentFileCommand(app, window, command - kCommandRecentFile);
        return;
    }
}

}  // namespace

// The steps run in a fixed order, and a failing one destroys the window and returns false at once,
// so the rest do not run.
bool runStartUp(App& app, WindowHandle window) {
    AppState& state = app.state;
    state.mainWindow = window;
    loadSettings(app);
    if (app.midi.midiOutGetNumDevs() == 0) {
        failStartUp(app, window, "No MIDI output device found.");
        return false;
    }
    if (app.midi.midiInGetNumDevs() == 0) {
        failStartUp(app, window, "No MIDI input device found.");
        return false;
    }
    // A true result is not enough: if portState has become Quitting meanwhile, start-up must end
    // before a port is opened.
    if (!settleStoredDevices(app, window) || state.ports.portState == PortState::Quitting) {
        app.windows.destroyWindow(window);
        return false;
    }
    if (openOutputPort(app, window) != 0) {
        app.windows.destroyWindow(window);
        return false;
    }
    if (openInputPort(app, window) != 0) {
        app.windows.destroyWindow(window);
        return false;
    }
    resetReceiveChain(app.capture());
    state.statusBar = createStatusBar(app, window);
    showRecentFiles(app);
    loadInstrumentDescriptions(app, window);
    // Input starts last, so that no dump arrives before the receive chain is reset and the status
    // bar and menus are ready.
    app.midi.midiInStart(state.ports.midiIn);
    return true;
}

LResult mainWindowProc(App& app, WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_CREATE: runStartUp(app, window); return 0;
    case WM_PAINT: paintClientText(app, window); return 0;
    case WM_CLOSE: onCloseRequest(app, window); return 0;
    case WM_COMMAND: onCommand(app, window, wParam, lParam); return 0;
    case WM_MENUSELECT: return showMenuHelp(app, wParam, lParam);
    case WM_TIMER:
        onCaptureTimer(app.capture(), window, static_cast<unsigned>(wParam));
        onTransmitTimer(app.transmit(), window, static_cast<unsigned>(wParam));
        onReplyTimer(app, window, static_cast<unsigned>(wParam));
        return 0;
    case MM_MIM_CLOSE: onInputClosed(app, window); return 0;
    case MM_MIM_LONGDATA:
        noteInputBuffer(app, window, lParam);
        onInputBufferReturned(app.capture(), window, lParam, false);
        return 0;
    case MM_MIM_LONGERROR:
        noteInputBuffer(app, window, lParam);
        // A buffer returned with an error takes the same path as a good one; the last argument
        // tells them apart.
        onInputBufferReturned(app.capture(), window, lParam, true);
        return 0;
    case MM_MOM_CLOSE: onOutputClosed(app, window); return 0;
    case MM_MOM_DONE: {
        // The order matters: the header is marked returned, the transmission sends its next
        // chunk, a close chain waiting for the output goes on, and only then is a loss reported.
        const bool cut = transmissionCutByLoss(app);
        // Like cut, both numbers are read before the calls below, which may change the
        // transmission's state. If the output is lost with 3000 of 10000 bytes handed over, cut is
        // true and the report gives those two numbers; with all 10000 handed over, cut is true
        // only if the header is flagged damaged.
        const std::int32_t handedOver = app.state.transmit.bytesSent;
        const std::int32_t size = app.state.transmit.loadedFile.size;
        outputHeaderReturned(app.ports());
        onOutputDone(app.transmit(), window);
        resumeCloseChain(app, window);
        reportOutputLoss(app.ports(), window);
        if (cut) reportTransmissionCut(app, window, handedOver, size);
        return 0;
    }
    case MM_MIDI_LOST: onMidiLost(app, window, static_cast<midi::MidiStatus>(wParam), lParam); return 0;
    case MM_MIDI_BACK: onMidiBack(app, window, lParam); return 0;
    // onMidiLost posts this message as its last step instead of calling the handler, so the offer
    // is made after the loss has been dealt with.
    case WM_OFFER_CAPTURE: offerCaptureAfterDeviceLoss(app, window, wParam); return 0;
    // The result tells the sender what became of the files, so it has to be passed on instead of a
    // plain 0.
    case WM_FILES_HANDED: return onFilesHanded(app, window, wParam, lParam);
    default: return app.windows.defWindowProc(window, message, wParam, lParam);
    }
}

bool translateAccelerator(App& app, WindowHandle window, const Message& message) {
    if (message.message != WM_KEYDOWN) return false;
    // The modifiers must match exactly: Ctrl+Shift with a Ctrl accelerator's key leaves the shift
    // bit over and fails, and an accelerator without Ctrl fails when Ctrl, Shift or Alt is held.
    const LParam modifiers = message.lParam & (kKeyControl | kKeyShift | kKeyAlt);
    for (const resources::Accelerator& accelerator : resources::pelkAccelerators()) {
        const LParam wanted = accelerator.control ? kKeyControl : 0;
        if (accelerator.virtualKey != message.wParam || modifiers != wanted) continue;
        // The call is direct, not posted, so the command has run by the time true is returned.
        // High word 1 marks an accelerator, as Windows does, and lParam 0 gets past onCommand's
        // test for child controls.
        mainWindowProc(app, window, WM_COMMAND, makeWParam(accelerator.command, 1), 0);
        return true;
    }
    return false;
}

void paintClientText(App& app, WindowHandle window) {
    const PaintHandle paint = app.windows.beginPaint(window);
    const Rect client = app.windows.clientRect(window);
    app.windows.drawText(paint, app.state.clientText.text(), client, DT_CENTER);
    app.windows.endPaint(window, paint);
}

void showAboutBox(App& app, WindowHandle window) {
    app.windows.messageBox(window,
                           "Version 4.16  Pelk moves System Exclusive dumps between your instruments "
                           "and .syx files. Free to use, share and change.",
                           "Pelk    SysEx Librarian", MB_OK | MB_ICONINFORMATION);
}

int winMain(App& app, int showCommand) {
    WindowClass windowClass;
    windowClass.className = kClassName;
    // The procedure holds app by reference, so app must outlive the window and its messages.
    windowClass.procedure = [&app](WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
        return mainWindowProc(app, window, message, wParam, lParam);
    };
    windowClass.icon = resources::kIconName;
    windowClass.menu = resources::kMenuName;
    if (!app.windows.registerClass(windowClass)) return 0;

    // The shells need their controls ready before the status bar is made during creation.
    app.windows.initCommonControls();

    MainWindowParams params;
    params.className = kClassName;
    params.title = kTitle;
    params.style = kMainWindowStyle;
    params.x = 96;
    params.y = 64;
    params.width = 416;
    params.height = 176;
    const WindowHandle window = app.windows.createMainWindow(params);
    if (window == 0) return 0;

    app.windows.showWindow(window, showCommand);
    app.windows.updateWindow(window);

    Message message;
    while (app.windows.getMessage(message)) {
        // A key taken as an accelerator is not dispatched as well, or the window it was meant for
        // would also act on it.
        if (!translateAccelerator(app, window, message)) app.windows.dispatchMessage(message);
    }
    // The loop ends on the quit message, which is still in message, so its wParam is the exit
    // code.
    return static_cast<int>(message.wParam);
}

}  // namespace pelk
