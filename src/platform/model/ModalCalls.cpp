/*
 * Answers message boxes and file dialogs through hooks that stand in for the user. Each call
 * records what the program asked for, keeps the owner on modalOwners while the hooks run, and
 * turns their answer into the call's result. Where a hook gives no answer a fallback applies, and
 * most such cases raise the unscripted count. A save dialog may go round several times before a
 * choice stands, and the caller's buffer is written after that.
 */
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/model/ModelState.h"

namespace pelk::model {

namespace {

// Copies a list of strings that ends with two NULs, both included: A, NUL, B, NUL, NUL gives five
// characters. An empty list gives a single NUL, which tells it from a null pointer's empty string.
std::string readDoubleNulList(const char* list, std::size_t capacity) {
    if (list == nullptr) return {};
    std::size_t length = 0;
    // The capacity is tested before each read, so a list without its end mark is cut at the
    // capacity.
    while (length < capacity && !(list[length] == '\0' && (length == 0 || list[length - 1] == '\0')))
        ++length;
    if (length < capacity) ++length;
    return std::string(list, length);
}

std::string readString(const char* text, std::size_t capacity) {
    if (text == nullptr) return {};
    std::size_t length = 0;
    while (length < capacity && text[length] != '\0') ++length;
    return std::string(text, length);
}

// Copies the strings out of the caller's record, because runFileDialog later writes the chosen
// path into the same file buffer that initialFile was read from.
FileDialogRecord recordOf(const OpenFileName& record, bool save) {
    FileDialogRecord seen;
    seen.save = save;
    // The record gives no size for this pointer, so the read is capped at 4096 characters.
    seen.filter = readDoubleNulList(record.filter, 4096);
    seen.customFilter = readDoubleNulList(record.customFilter, record.customFilterCapacity);
    seen.filterIndex = record.filterIndex;
    seen.initialDir = readString(record.initialDir, 4096);
    seen.fileCapacity = record.fileCapacity;
    seen.customFilterCapacity = record.customFilterCapacity;
    seen.initialFile = readString(record.file, record.fileCapacity);
    seen.defaultExtension = readString(record.defaultExtension, 4096);
    // Keeps a null title apart from an empty one, which look the same in the copied text.
    seen.hasTitle = record.title != nullptr;
    seen.title = record.title != nullptr ? std::string(record.title) : std::string();
    seen.flags = record.flags;
    seen.owner = record.owner;
    return seen;
}

// The button a box gets when no one answers it; true when that counts as unanswered.
std::pair<int, bool> unansweredBox(unsigned type) {
    // Drops the other flags of type, so that only the set of buttons is compared.
    const unsigned buttons = type & kMessageBoxButtonMask;
    if (buttons == MB_YESNO) return {IDYES, true};
    if (buttons == MB_YESNOCANCEL) return {IDNO, true};
    if (buttons == MB_SAVEDISCARDKEEP) return {IDCANCEL, true};  // Keep: nothing is lost
    return {IDOK, false};
}

// Whether a save dialog that asks before replacing asks about path: something other than a
// folder stands there (a folder's name opens the folder instead).
bool asksAbout(const std::string& path) {
    // The error code keeps a failed lookup from throwing. This call follows links, so a link to a
    // folder counts as a folder.
    std::error_code error;
    const std::filesystem::file_type type = std::filesystem::status(path, error).type();
    if (type == std::filesystem::file_type::directory) return false;
    // Does not follow links, so a link whose target is gone still counts as something to replace.
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

// The question a save dialog asks before it hands back an existing file.
std::string replaceQuestion(const std::string& path) {
    // Takes the name after the last separator of either kind: /tmp/a.mid asks about a.mid.
    const std::size_t separator = path.find_last_of("/\\");
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    return name + " already exists.\nDo you want to replace it?";
}

}  // namespace

int WindowModel::messageBox(WindowHandle owner, std::string_view text, std::string_view caption,
                            unsigned type) {
    State& model = *state_;
    model.screen.boxes.push_back(BoxRecord{owner, std::string(text), std::string(caption), type});
    // A copy, so that a box opened while the hook runs can add to the list without disturbing this
    // record.
    const BoxRecord record = model.screen.boxes.back();
    const bool taskModal = (type & MB_TASKMODAL) != 0;
    // A task-modal box blocks the main window whatever owner was passed.
    model.modalOwners.push_back(taskModal ? kMainWindow : owner);
    const std::optional<int> answer = model.hooks.answerBox(record);
    model.modalOwners.pop_back();
    if (answer) return *answer;
    const auto [button, counted] = unansweredBox(type);
    if (counted) ++model.unscripted;
    return button;
}

bool WindowModel::getOpenFileName(OpenFileName& record) { return runFileDialog(record, false); }
bool WindowModel::getSaveFileName(OpenFileName& record) { return runFileDialog(record, true); }

bool WindowModel::runFileDialog(OpenFileName& record, bool save) {
    State& model = *state_;
    const std::size_t index = model.screen.fileDialogs.size();
    model.screen.fileDialogs.push_back(recordOf(record, save));
    model.modalOwners.push_back(record.owner);
    const bool asksBeforeReplacing = save && (record.flags & OFN_OVERWRITEPROMPT) != 0 && model.hooks.confirmsReplacing();
    std::optional<FileChoice> answer;
    // The dialog asks over itself; No leaves it open for another choice.
    for (;;) {
        answer = model.hooks.answerFile(model.screen.fileDialogs[index]);
        // The answer has two layers: no answer at all, or an answer that may hold no path, which
        // is a cancel. Both end the loop, as does a path that needs no question.
        if (!answer || !*answer || !asksBeforeReplacing || !asksAbout(**answer)) break;
        model.screen.fileDialogs[index].replaceQuestions.push_back(replaceQuestion(**answer));
        const std::optional<bool> replace = model.hooks.answerReplace(model.screen.fileDialogs[index], **answer);
        if (!replace) ++model.unscripted;
        // With no reply to the question, replacing is taken as agreed, though counted as
        // unscripted. A plain no goes round and asks for another file.
        if (replace.value_or(true)) break;
    }
    model.modalOwners.pop_back();
    if (!answer) {
        ++model.unscripted;
        return false;
    }
    const FileChoice& chosen = *answer;
    // A path that does not fit the caller's buffer fails the dialog, as the real one does.
    if (!chosen || record.file == nullptr || chosen->size() + 1 > record.fileCapacity) return false;
    // The test above leaves room for the ending NUL: a path of 5 characters needs a capacity of at
    // least 6.
    std::memcpy(record.file, chosen->data(), chosen->size());
    record.file[chosen->size()] = '\0';
    const std::size_t separator = chosen->find_last_of('/');
    // The offset of the bare file name: in /tmp/a.mid the last slash is at 4, so the name starts
    // at 5.
    record.fileOffset = separator == std::string::npos ? 0 : separator + 1;
    // Set once the path is in the caller's buffer, so a cancelled dialog or a path that was too
    // long is not marked accepted.
    model.screen.fileDialogs[index].accepted = true;
    model.screen.fileDialogs[index].chosen = *chosen;
    return true;
}

}  // namespace pelk::model
