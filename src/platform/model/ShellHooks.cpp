/*
 * Holds the answers of a shell that overrides nothing: questions return no value, which leaves the
 * decision to the model, and notices are ignored. Two defaults do decide something: replacing a
 * file is asked about, and dialog templates come from the built-in resources.
 */
#include "platform/model/ShellHooks.h"

namespace pelk::model {

std::optional<int> ShellHooks::answerBox(const BoxRecord&) { return std::nullopt; }
void ShellHooks::answerDialog(DialogSession&) {}
std::optional<FileChoice> ShellHooks::answerFile(const FileDialogRecord&) { return std::nullopt; }
bool ShellHooks::confirmsReplacing() { return true; }
std::optional<bool> ShellHooks::answerReplace(const FileDialogRecord&, std::string_view) { return std::nullopt; }
const resources::DialogTemplate* ShellHooks::dialogTemplate(std::string_view name) {
    return resources::findDialogTemplate(name);
}
void ShellHooks::statusTextSet(std::string_view) {}
void ShellHooks::statusPartSet(int, std::string_view) {}
void ShellHooks::progressBarCreated() {}
void ShellHooks::progressMoved(int) {}
void ShellHooks::progressBarDestroyed() {}

}  // namespace pelk::model
