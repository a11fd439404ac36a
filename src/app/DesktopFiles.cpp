/*
 * Brings SysEx files and the receive buffer to the message view or the MIDI output, and keeps the
 * menu of recent files in step. Files handed over from outside are either sent at once or shown
 * with a button that sends them; both ways end in sendAndNote, as does a choice from the recent
 * files. The view is given no bytes directly but functions that answer size and range queries,
 * over a held copy for a file and over the live chain for a capture. Each change of the recent
 * list is saved first and then shown in the menu.
 */
#include "app/DesktopFiles.h"

#include "app/App.h"
#include "app/Settings.h"
#include "core/Commands.h"
#include "requests/MessageList.h"
#include "transmit/RecentFiles.h"
#include "transmit/SyxFile.h"
#include "transmit/Transmission.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace pelk {

namespace {

constexpr std::string_view kReceiveViewTitle = "Receive Buffer";

// Only a path reported as not found counts as gone. Another failure, such as a folder that may not
// be read, yields a different type and keeps the entry, and a link is itself looked at, not its
// target.
bool hasGone(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    return status.type() == std::filesystem::file_type::not_found;
}

// The result points into the path given, which must outlive it. A path that ends in a separator
// gives an empty name.
std::string_view fileName(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// A file is noted only once its transmission was accepted, so a failed one does not enter the
// recent files.
bool sendAndNote(App& app, WindowHandle window, const std::string& path) {
    if (!transmitFileAtPath(app.transmit(), window, path)) return false;
    noteRecentFile(app, path);
    return true;
}

// The maker and model all of a file's dumps are for; empty when any is not recognised or they differ.
std::string instrumentOf(std::span<const std::uint8_t> bytes) {
    const requests::MessageList list = requests::listMessages(bytes);
    std::string named;
    for (const requests::ListedMessage& message : list.messages) {
        // Other messages between the dumps do not spoil the name; a file without any SysEx ends
        // with an empty one.
        if (!message.sysEx()) continue;
        if (message.model.empty()) return {};
        const std::string instrument = message.maker + ' ' + std::string(message.model);
        // The instrument text holds at least the space, so an empty name here means that no dump
        // has been seen yet.
        if (!named.empty() && named != instrument) return {};
        named = instrument;
    }
    return named;
}

MessageViewSource fileViewSource(FileBytes contents) {
    MessageViewSource source;
    source.midiFile = contents.midiFile;
    source.ignoredEvents = contents.ignoredEvents;
    // The two fields above are read before this move empties the contents. Both functions share
    // the one holder, which keeps the bytes alive as long as either of them exists.
    const auto held = std::make_shared<FileBytes>(std::move(contents));
    source.size = [held] { return static_cast<std::size_t>(held->size); };
    source.read = [held](std::size_t offset, std::size_t length) {
        const std::span<const std::uint8_t> bytes = held->bytes();
        if (offset >= bytes.size()) return std::vector<std::uint8_t>{};
        // With 100 bytes, offset 90 and length 64 this gives min(64, 10) = 10 bytes. The test
        // above keeps the subtraction from wrapping.
        const std::span<const std::uint8_t> part = bytes.subspan(offset, std::min(length, bytes.size() - offset));
        return std::vector<std::uint8_t>(part.begin(), part.end());
    };
    return source;
}

// A file opened from outside is shown first; its view's button sends it as the open dialog would.
bool showHandedFile(App& app, WindowHandle window, const std::string& path) {
    std::optional<FileBytes> contents = readFileBytes(app.ports(), window, path);
    if (!contents) return false;
    // Must come before the contents are moved into the source.
    const std::string instrument = instrumentOf(contents->bytes());
    MessageViewSource source = fileViewSource(std::move(*contents));
    source.instrument = instrument;
    const std::string_view output = app.state.clientText.outputName();
    source.sendText = "Send to " + (output.empty() ? std::string("the MIDI output") : std::string(output));
    // Runs later, from the view: the path is copied, but the App is held by reference and must
    // still exist. The file is sent by its path, not from the bytes on view.
    source.send = [&app, window, path] { sendAndNote(app, window, path); };
    app.windows.showMessageView(window, fileName(path), std::move(source));
    return true;
}

std::size_t capturedBytes(const ReceiveChain& chain) {
    std::size_t total = 0;
    for (const ReceiveBlock& block : chain.blocks) total += block.used;
    return total;
}

// Here at is the place of a block's first byte in the whole capture. For blocks with 100 and 50
// bytes used, offset 90 and length 30 take 10 bytes from the first and 20 from the second. An
// offset past the end gives an empty result.
std::vector<std::uint8_t> capturedRange(const ReceiveChain& chain, std::size_t offset, std::size_t length) {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    for (const ReceiveBlock& block : chain.blocks) {
        if (bytes.size() >= length) break;
        const std::size_t end = at + block.used;
        // Passing this test also means that from does not exceed block.used, so the count below
        // cannot wrap.
        if (end > offset) {
            const std::size_t from = offset > at ? offset - at : 0;
            const std::size_t count = std::min<std::size_t>(block.used - from, length - bytes.size());
            bytes.insert(bytes.end(), block.data.get() + from, block.data.get() + from + count);
        }
        at = end;
    }
    return bytes;
}

}  // namespace

void showRecentFiles(App& app) {
    // An empty list goes on if entries were shown, so that the menu can be brought up to date.
    if (app.state.settings.recentFiles.paths.empty() && !app.state.recentFilesShown) return;
    app.state.recentFilesShown = !app.state.settings.recentFiles.paths.empty();
    const MenuHandle menu = app.windows.getMenu(app.state.mainWindow);
    if (menu == 0) return;
    const std::vector<std::string> texts = recentMenuTexts(app.state.settings.recentFiles);
    app.windows.setMenuTail(menu, kCommandClearReceiveBuffer, kCommandRecentFile, texts);
}

void noteRecentFile(App& app, std::string_view path) {
    // Kept with its folder, so that choosing it from any folder later finds the same file.
    std::error_code error;
    const std::filesystem::path whole = std::filesystem::absolute(std::filesystem::path(path), error);
    if (error) return;
    rememberRecentFile(app.state.settings.recentFiles, whole.string());
    saveRecentFiles(app);
    showRecentFiles(app);
}

// Returns 1 when the file was shown or its sending accepted, 0 when nothing was done, and
// kHandOverClosing while quitting, which is tested before the box about several files can open.
LResult onFilesHanded(App& app, WindowHandle window, WParam handOver, LParam how) {
    const std::vector<std::string> paths = app.windows.takeHandedFiles(handOver);
    if (paths.empty()) return 0;
    // A window on its way out shows nothing more: the files go to the next one.
    if (app.state.ports.portState == PortState::Quitting) return kHandOverClosing;
    if (paths.size() > 1) {
        app.windows.messageBox(window, "Pelk sends one file at a time: drop a single file to send it.",
                               "Transmit File", MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    if ((how & kHandOverSend) != 0) return sendAndNote(app, window, paths.front()) ? 1 : 0;
    return showHandedFile(app, window, paths.front()) ? 1 : 0;
}

void onRecentFileCommand(App& app, WindowHandle window, std::size_t index) {
    RecentFiles& recent = app.state.settings.recentFiles;
    if (index >= recent.paths.size()) return;
    // A copy, because forgetting the entry or noting the file again changes the list while the
    // path is still needed.
    const std::string path = recent.paths[index];
    // A path kept without its folder (by an older run) could name a different file in every folder.
    const bool withoutFolder = !std::filesystem::path(path).is_absolute();
    if (withoutFolder || hasGone(path)) {
        forgetRecentFile(recent, index);
        saveRecentFiles(app);
        showRecentFiles(app);
        const std::string what = withoutFolder ? " was kept without its folder, so Pelk cannot tell which file it is."
                                               : " is no longer there.";
        app.windows.messageBox(window,
                               "The file \"" + path + "\"" + what + " It has been taken off the list of recent files.",
                               "Recent Files", MB_OK | MB_ICONWARNING);
        return;
    }
    sendAndNote(app, window, path);
}

// Unlike a handed file, this one gets no send button and is not noted among the recent files.
void onViewSysExFile(App& app, WindowHandle window) {
    const std::optional<std::string> path = chooseFileToOpen(app.transmit(), window);
    if (!path) return;
    std::optional<FileBytes> contents = readFileBytes(app.ports(), window, *path);
    if (!contents) return;
    app.windows.showMessageView(window, fileName(*path), fileViewSource(std::move(*contents)));
}

void onViewReceiveBuffer(App& app, WindowHandle window) {
    MessageViewSource source;
    source.follows = true;
    // The functions read the chain itself at each call, so the view sees bytes that arrive later.
    // The App's state must outlive them.
    const ReceiveChain& chain = app.state.capture.receiveChain;
    source.size = [&chain] { return capturedBytes(chain); };
    source.read = [&chain](std::size_t offset, std::size_t length) { return capturedRange(chain, offset, length); };
    app.windows.showMessageView(window, kReceiveViewTitle, std::move(source));
}

void offerReceiveView(App& app, bool offered) {
    if (offered == app.state.receiveViewOffered) return;
    const MenuHandle menu = app.windows.getMenu(app.state.mainWindow);
    if (menu == 0) return;
    app.windows.enableMenuItem(menu, kCommandViewReceiveBuffer, offered);
    // Set only after the menu item was changed: without a menu the flag stays as it was, and the
    // next call tries again.
    app.state.receiveViewOffered = offered;
}

}  // namespace pelk
