/*
 * Decides when the running capture ends and sees it through to being saved, kept or discarded.
 * completeOrExtendCapture judges the bytes stored so far: it ends the dump, starts the quiet timer
 * that leads to onCaptureTimer, or lets the chain grow. completeCapture moves the chain into the
 * waiting queue, which offerWaitingCaptures works off one dialog at a time. Messages go on
 * arriving while a dialog is open, so modalOpen keeps a second one from opening and held keeps the
 * running capture from ending. Held boxes and deferred port requests follow once the dialog is
 * answered.
 */
#include "capture/DumpCompletion.h"

#include "capture/CaptureFile.h"
#include "capture/HeldBoxes.h"
#include "capture/ReceiveChain.h"
#include "files/StandardMidiFile.h"
#include "core/Commands.h"
#include "files/FileDialogs.h"
#include "files/SaveName.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelk {

namespace {

constexpr std::uint8_t kEndOfExclusive = 0xF7;
// An existing file is replaced only when the user says so in the dialog.
constexpr std::uint32_t kSaveFlags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
constexpr std::string_view kQuestionCaption = "Pelk";
// A MIDI cable carries 3125 bytes a second: 8 ms for every 25 bytes.
constexpr std::uint64_t kCableMillisecondsPer25Bytes = 8;

// Now means the armed size has been reached; AfterQuiet means a message has closed but the size is
// unknown, so silence has to decide.
enum class DumpEnd { None, Now, AfterQuiet };

// Marks a dialog of the capture as open, and the running capture as held when asked, for as
// long as it lives.
class CaptureModalScope {
public:
    // held_ takes the old value in the initializer list, before the body overwrites it. Passing
    // false leaves a hold that is already in force alone.
    CaptureModalScope(CaptureState& capture, bool holdRunningCapture)
        : capture_(capture), held_(capture.held) {
        capture_.modalOpen = true;
        capture_.held = capture_.held || holdRunningCapture;
    }
    // modalOpen becomes false whatever it was before, so one scope must not be opened inside
    // another; held goes back to its earlier value.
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
    // The caller has already put the new count into the field, so the old one is passed in rather
    // than read here.
    SavingScope(std::int32_t& field, std::int32_t before) : field_(field), before_(before) {}
    ~SavingScope() { field_ = before_; }
    SavingScope(const SavingScope&) = delete;
    SavingScope& operator=(const SavingScope&) = delete;

private:
    std::int32_t& field_;
    std::int32_t before_;
};

std::optional<std::uint8_t> lastStoredByte(const ReceiveChain& chain) {
    // The search runs backwards past empty blocks, since the block being filled may hold nothing
    // yet while the last byte sits in the one before.
    for (auto block = chain.blocks.rbegin(); block != chain.blocks.rend(); ++block) {
        if (block->used > 0 && block->data) return block->data[block->used - 1];
    }
    return std::nullopt;
}

// Whether the bytes stored so far end a dump, and when.
DumpEnd dumpEnd(const Capture& capture) {
    const CaptureState& state = capture.state;
    if (state.saveMode != SaveMode::AtEndOfDump) return DumpEnd::None;
    // An empty chain gives no value, which compares unequal to 0xF7, so it never ends a dump.
    if (lastStoredByte(state.receiveChain) != kEndOfExclusive) return DumpEnd::None;
    if (state.expectedBytes == 0) return DumpEnd::AfterQuiet;
    // A reply may consist of several messages: with 8560 bytes armed, a 0xF7 at 2652 ends nothing
    // and starts no timer.
    if (state.expectedBytes > 0 && state.bytesReceived >= state.expectedBytes) return DumpEnd::Now;
    return DumpEnd::None;
}

void startQuietTimer(const Capture& capture) {
    capture.state.quietTimerRunning = true;
    capture.ports.windows.setTimer(capture.mainWindow, kQuietTimerId,
                                   quietPeriod(capture.quietTime, capture.bufferSize));
}

void stopQuietTimer(const Capture& capture) {
    // Callers may stop the timer without knowing whether it runs.
    if (!capture.state.quietTimerRunning) return;
    capture.state.quietTimerRunning = false;
    capture.ports.windows.killTimer(capture.mainWindow, kQuietTimerId);
}

void showReceivedCount(const Capture& capture) { capture.host.showReceivedCount(capture.state.bytesReceived, true); }

void emptyReceiveChain(const Capture& capture) {
    freeReceiveChain(capture);
    resetReceiveChain(capture);
    showReceivedCount(capture);
}

void stopInput(const Capture& capture) {
    const PortsState& ports = capture.ports.state;
    if (ports.midiIn != 0) capture.ports.midi.midiInStop(ports.midiIn);
}

void startInput(const Capture& capture) {
    const PortsState& ports = capture.ports.state;
    if (ports.midiIn != 0) capture.ports.midi.midiInStart(ports.midiIn);
}

void reportSaveFailure(const Capture& capture, WindowHandle window, std::string_view path,
                       const CaptureFileResult& result) {
    // Both branches just inform the user; saveCapture then opens its dialog again, with the
    // capture still whole.
    if (result.outcome == CaptureFileOutcome::NotWritten) {
        capture.ports.windows.messageBox(window, "File not written", "File Error", MB_OK | MB_ICONWARNING);
        return;
    }
    std::string text = "The file \"";
    text += path;
    text += "\" could not be created: ";
    text += result.reason;
    text += ".\nThe capture is kept; choose another place to save it.";
    capture.ports.windows.messageBox(window, text, "File Error", MB_OK | MB_ICONWARNING);
}

enum class AfterCancel { SaveAgain, Keep, Discard };

// After a cancelled save dialog: the dialog again, the bytes kept in the receive buffer for
// Save Receive Buffer..., or thrown away. Closing the question keeps them.
AfterCancel askAfterCancel(const Capture& capture, WindowHandle window, std::int32_t bytes) {
    std::string text = "The " + std::to_string(bytes) +
                       " bytes received are not saved.\nSave chooses a file again; Keep leaves them in the receive "
                       "buffer for Save Receive Buffer...";
    if (capture.state.saveMode == SaveMode::AtEndOfDump) text += " (the buffer is then saved on the menu command)";
    text += "; Discard throws them away.";
    switch (capture.ports.windows.messageBox(window, text, kQuestionCaption, MB_SAVEDISCARDKEEP | MB_ICONQUESTION)) {
    case IDYES: return AfterCancel::SaveAgain;
    case IDNO: return AfterCancel::Discard;
    default: return AfterCancel::Keep;
    }
}

// Puts a completed capture back into the receive buffer, after the captures kept before it and
// ahead of the bytes that came since, and has the buffer saved on the menu command from now on.
void keepInReceiveBuffer(const Capture& capture, CompletedCapture& completed) {
    CaptureState& state = capture.state;
    // The mode has to change first: under AtEndOfDump, the next 0xF7 could end the running capture
    // and take the kept blocks along with it.
    if (state.saveMode != SaveMode::OnMenuCommand) {
        const MenuHandle menu = capture.ports.windows.getMenu(capture.mainWindow);
        onSaveModeCommand(capture, menu, kCommandSaveOnMenuCommand);
    }
    // A timer started under the old mode has nothing left to end.
    stopQuietTimer(capture);
    std::vector<ReceiveBlock>& blocks = state.receiveChain.blocks;
    // keptBlocks marks where the kept captures stop. With one running block, keeping a capture of
    // 3 blocks puts it at 0 and makes keptBlocks 3; a second one of 2 blocks goes in at 3 and
    // makes it 5, which leaves the running block last, at index 5.
    const auto at = blocks.begin() + static_cast<std::ptrdiff_t>(std::min(state.keptBlocks, blocks.size()));
    blocks.insert(at, std::make_move_iterator(completed.chain.blocks.begin()),
                  std::make_move_iterator(completed.chain.blocks.end()));
    // The blocks were moved out one by one, so the vector they came from still has its old size.
    state.keptBlocks += completed.chain.blocks.size();
    state.receiveChain.current = blocks.size() - 1;
    state.bytesReceived += completed.bytes;
    // A request made since then has already named the running capture, and that name wins.
    if (state.requestName.empty()) state.requestName = completed.requestName;
}

// The save dialog for a completed capture until it is saved, kept or discarded; true when kept.
bool offerCapture(const Capture& capture, WindowHandle window, const CompletedCapture& completed) {
    for (;;) {
        if (saveCapture(capture, window, completed.chain, completed.requestName)) return false;
        switch (askAfterCancel(capture, window, completed.bytes)) {
        case AfterCancel::SaveAgain: continue;
        case AfterCancel::Discard: return false;
        case AfterCancel::Keep: return true;
        }
    }
}

// Offers every waiting capture in turn, those that end meanwhile included; one dialog at a time.
void offerWaitingCaptures(const Capture& capture, WindowHandle window) {
    CaptureState& state = capture.state;
    // A capture that ends while a dialog is open comes through here too; it stays in the queue for
    // the loop that is already running further up the stack.
    if (state.modalOpen) return;
    while (!state.waiting.empty()) {
        {
            // The running capture is not held, as the one on offer has left the chain; it may end
            // and join the queue meanwhile.
            const CaptureModalScope scope(state, false);
            // The reference to the front stays valid while the dialog is open, because adding to
            // the end of a std::deque moves no element.
            if (offerCapture(capture, window, state.waiting.front())) keepInReceiveBuffer(capture, state.waiting.front());
            // The entry goes while modalOpen is still set, so a capture once answered is not
            // offered again.
            state.waiting.pop_front();
        }
        // What a notification told while the dialog was open is shown before the next one opens.
        showHeldBoxes(capture);
    }
    showReceivedCount(capture);
    // This comes after the queue is empty, so closing or MIDI Setup does not overtake a capture
    // still to be offered.
    runDeferredPortRequest(capture, window);
}

// The running capture is free to end again: a dump it ended meanwhile ends now.
void resumeRunningCapture(const Capture& capture, WindowHandle window) {
    // The end may have been reached while the capture was held, when completeOrExtendCapture and
    // onCaptureTimer both let it pass, so dumpEnd is asked once more.
    if (capture.state.held || capture.ports.state.portState != PortState::Running) return;
    switch (dumpEnd(capture)) {
    case DumpEnd::Now: completeCapture(capture, window); return;
    case DumpEnd::AfterQuiet: startQuietTimer(capture); return;
    case DumpEnd::None: return;
    }
}

std::string settleQuestion(std::int32_t bytes, PortRequest command) {
    std::string text = "Save the " + std::to_string(bytes) + " bytes received before ";
    text += command == PortRequest::Close ? "closing?" : "MIDI Setup?";
    return text;
}

}  // namespace

std::uint32_t quietPeriod(std::uint32_t quietTime, std::uint32_t bufferSize) {
    // Adds the time the cable needs to fill one buffer, rounded up: 256 bytes take (2048 + 24) /
    // 25 = 82 ms, so a quiet time of 1000 becomes 1082. A buffer of 65535 bytes takes 20972 ms,
    // and the quiet time alone could run out while it is still filling. The product is formed in
    // 64 bits so that a large size cannot overflow it.
    const std::uint64_t fill = (std::uint64_t{bufferSize} * kCableMillisecondsPer25Bytes + 24) / 25;
    return quietTime + static_cast<std::uint32_t>(fill);
}

void completeCapture(const Capture& capture, WindowHandle window) {
    CaptureState& state = capture.state;
    stopQuietTimer(capture);
    // A capture of this size or less is dropped without a question.
    if (state.bytesReceived <= kSmallestSavedCapture) {
        emptyReceiveChain(capture);
        return;
    }
    // The bar keeps this count while the dialog is open, until the next capture's bytes come.
    showReceivedCount(capture);
    // The chain is moved out and the name emptied, so the next capture inherits neither. The chain
    // must be reset before any dialog opens, because input can arrive while one is up.
    state.waiting.push_back(
        CompletedCapture{std::move(state.receiveChain), state.bytesReceived, std::exchange(state.requestName, {})});
    resetReceiveChain(capture);
    offerWaitingCaptures(capture, window);
}

void completeOrExtendCapture(const Capture& capture, WindowHandle window) {
    // The end is judged before the chain is extended, on the bytes as they stand.
    const DumpEnd end = dumpEnd(capture);
    if (end == DumpEnd::Now && !capture.state.held) {
        completeCapture(capture, window);
        return;
    }
    // A dump that is complete but held also comes this way and goes on growing;
    // resumeRunningCapture ends it later.
    extendReceiveChain(capture);
    showReceivedCount(capture);
    if (end == DumpEnd::AfterQuiet) {
        startQuietTimer(capture);
        return;
    }
    // The last byte is no longer a 0xF7 that silence could confirm, so a timer left from an
    // earlier message must not end the capture in the middle of this one.
    stopQuietTimer(capture);
}

void onCaptureTimer(const Capture& capture, WindowHandle window, unsigned id) {
    if (id != kQuietTimerId) return;
    // A window timer goes on firing until it is killed, and one firing is enough.
    stopQuietTimer(capture);
    // A held capture is looked at again when it is let go.
    if (capture.state.held || capture.ports.state.portState != PortState::Running) return;
    // The save mode or the armed size may have changed since the timer was started.
    if (dumpEnd(capture) != DumpEnd::AfterQuiet) return;
    completeCapture(capture, window);
}

// Returns false just when the user cancels the dialog. A failed write is reported and the dialog
// opens again, with its record, start folder and proposed name worked out anew.
bool saveCapture(const Capture& capture, WindowHandle window, const ReceiveChain& chain,
                 std::string_view requestName) {
    std::int32_t bytes = 0;
    for (const ReceiveBlock& block : chain.blocks) bytes += block.used;
    const std::int32_t before = std::exchange(capture.state.savingBytes, bytes);
    const SavingScope saving(capture.state.savingBytes, before);
    for (;;) {
        files::FilterList filterList{};
        OpenFileName record;
        files::fillFileDialogRecord(record, window, filterList, capture.state.saveDialog, capture.folder,
                                    files::kSaveFilters);
        // The custom filter (SysEx Files) stays the one shown first, ahead of the list.
        record.filterIndex = 0;
        const std::string start =
            files::initialFolder(capture.folder, capture.places.defaultFolder, capture.places.home);
        // The record keeps a bare pointer into start, which therefore has to live until the dialog
        // returns.
        record.initialDir = start.c_str();
        std::array<char, files::kFileNameCapacity>& name = capture.state.saveDialog.fileName;
        const std::string proposed =
            files::unusedName(start, files::proposedDumpName(requestName, capture.places.today()));
        // A proposal too long for the buffer is cut to leave room for the NUL.
        const std::size_t length = std::min(proposed.size(), name.size() - 1);
        std::copy_n(proposed.begin(), length, name.begin());
        name[length] = '\0';
        record.title = "Save Dump";
        record.flags = kSaveFlags;
        if (!capture.ports.windows.getSaveFileName(record)) return false;
        // This comes before the write, so that after a failure the next round works out its start
        // folder from the place just chosen.
        files::rememberChosenFolder(capture.folder, record);
        const std::string path(files::chosenPath(record));
        // The extension the user typed or picked decides the format.
        const CaptureFileResult result = files::hasMidiFileExtension(path) ? writeCaptureMidiFile(chain, path)
                                                                            : writeCaptureFile(chain, path);
        if (result.outcome == CaptureFileOutcome::Written) {
            capture.host.fileSaved(path);
            return true;
        }
        reportSaveFailure(capture, window, path, result);
    }
}

// True tells the caller to go on with the command; false means the user cancelled it. A capture
// too small to be saved raises no question.
bool settleRunningCapture(const Capture& capture, WindowHandle window, PortRequest command) {
    CaptureState& state = capture.state;
    if (state.bytesReceived <= kSmallestSavedCapture) return true;
    bool goOn = false;
    {
        // The chain is saved in place here, so it must be held: ending the capture would move the
        // blocks away under the open dialog.
        const CaptureModalScope scope(state, true);
        for (;;) {
            // The question is built anew each round, since bytes may have arrived during a
            // cancelled save dialog, which leads back here.
            const int answer = capture.ports.windows.messageBox(window, settleQuestion(state.bytesReceived, command),
                                                                kQuestionCaption, MB_YESNOCANCEL | MB_ICONQUESTION);
            if (answer == IDNO) {
                goOn = true;
                break;
            }
            if (answer != IDYES) break;
            if (saveCapture(capture, window, state.receiveChain, state.requestName)) {
                goOn = true;
                break;
            }
        }
    }
    showHeldBoxes(capture);
    if (goOn) {
        stopQuietTimer(capture);
        return true;
    }
    // The command is off, so a dump whose end came during the question is completed now.
    resumeRunningCapture(capture, window);
    return false;
}

bool deferPortRequest(CaptureState& state, PortRequest request) {
    if (!state.modalOpen) return false;
    // A waiting Close is not replaced by a later MIDI Setup, whereas Close does replace a waiting
    // MIDI Setup. The result true tells the caller to leave the request alone for now.
    if (state.deferred != PortRequest::Close) state.deferred = request;
    return true;
}

void runDeferredPortRequest(const Capture& capture, WindowHandle window) {
    CaptureState& state = capture.state;
    if (state.modalOpen || state.deferred == PortRequest::None) return;
    // The request is cleared before it is carried out, so coming back here meanwhile does not run
    // it twice.
    const PortRequest request = std::exchange(state.deferred, PortRequest::None);
    capture.host.carryOut(request, window);
}

void onSaveReceiveBuffer(const Capture& capture, WindowHandle window) {
    CaptureState& state = capture.state;
    if (state.modalOpen) return;
    // Input rests until the chain has been settled, so no new bytes are lost when it is emptied
    // below.
    stopInput(capture);
    stopQuietTimer(capture);
    bool kept = false;
    {
        // What the stop hands back had arrived before the command: it joins the capture saved.
        const CaptureModalScope scope(state, true);
        if (state.bytesReceived == 0) {
            capture.ports.windows.messageBox(0, "The Input Buffer is Empty", "Aborting Save", MB_OK | MB_ICONERROR);
        } else {
            while (!saveCapture(capture, window, state.receiveChain, state.requestName)) {
                const AfterCancel answer = askAfterCancel(capture, window, state.bytesReceived);
                if (answer == AfterCancel::SaveAgain) continue;
                kept = answer == AfterCancel::Keep;
                break;
            }
        }
    }
    // Keeping leaves the chain and its request name as they are; saving, discarding and an empty
    // buffer all start afresh.
    if (kept) {
        showReceivedCount(capture);
    } else {
        emptyReceiveChain(capture);
        capture.state.requestName.clear();
    }
    showHeldBoxes(capture);
    startInput(capture);
    // This stays last, since a deferred close or MIDI Setup should find the chain settled and the
    // input started.
    runDeferredPortRequest(capture, window);
}

void onClearReceiveBuffer(const Capture& capture, WindowHandle) {
    stopInput(capture);
    stopQuietTimer(capture);
    // Disarming the request makes the next dump end by the quiet time instead of by a size that no
    // longer applies.
    capture.state.expectedBytes = 0;
    capture.state.requestName.clear();
    emptyReceiveChain(capture);
    startInput(capture);
}

void onSaveModeCommand(const Capture& capture, MenuHandle menu, unsigned command) {
    const bool atEndOfDump = command == kCommandSaveAtEndOfDump;
    // Other commands change nothing. The two mode items are checked as a pair, and Save Receive
    // Buffer... is enabled just in the mode that needs it.
    if (!atEndOfDump && command != kCommandSaveOnMenuCommand) return;
    capture.ports.windows.checkMenuItem(menu, kCommandSaveAtEndOfDump, atEndOfDump);
    capture.ports.windows.checkMenuItem(menu, kCommandSaveOnMenuCommand, !atEndOfDump);
    capture.ports.windows.enableMenuItem(menu, kCommandSaveReceiveBuffer, !atEndOfDump);
    capture.state.saveMode = atEndOfDump ? SaveMode::AtEndOfDump : SaveMode::OnMenuCommand;
}

}  // namespace pelk
