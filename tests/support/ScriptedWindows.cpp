/*
 * Stands in for the user and the window system in tests: scripts queued beforehand answer the
 * model's modal calls, and a hand-moved clock drives its timers. The model calls back through the
 * private ShellHooks side. Each answer function takes the oldest script from its own queue, and an
 * empty queue yields no answer, which leaves the default to the model. The fail switches are
 * checked before the model's own work, so a refused call never reaches it. Reading back goes
 * through screen(), so no second copy of what is shown is kept here.
 */
#include "support/ScriptedWindows.h"

#include <algorithm>

namespace pelk::sim {

namespace {

// pressKey posts to this fixed handle without asking the model, so it must equal the handle the
// model gives its main window.
constexpr WindowHandle kMainWindow = 0x100;

}  // namespace

// The clock reads virtualNow_, which is initialised after both base classes, so it must not be
// called until the WindowModel constructor has returned.
ScriptedWindows::ScriptedWindows()
    : model::WindowModel(this, [this] { return Clock::duration(virtualNow_); }) {}

void ScriptedWindows::pressKey(unsigned virtualKey, LParam modifiers) {
    postMessage(kMainWindow, WM_KEYDOWN, virtualKey, modifiers);
}

void ScriptedWindows::advanceTime(std::chrono::milliseconds elapsed) {
    // A negative step counts as zero, so time never runs backwards. The clock has to move before
    // postDueTimers, which would otherwise judge the timers by the old time.
    virtualNow_ += std::max(elapsed, std::chrono::milliseconds(0));
    postDueTimers();
}

std::chrono::milliseconds ScriptedWindows::now() const { return virtualNow_; }

std::optional<std::chrono::milliseconds> ScriptedWindows::timerPeriod(WindowHandle window,
                                                                      unsigned id) const {
    const std::optional<TimerState> found = timer(window, id);
    if (!found) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(found->period);
}

std::optional<std::chrono::milliseconds> ScriptedWindows::timeUntilTimer(WindowHandle window,
                                                                         unsigned id) const {
    const std::optional<TimerState> found = timer(window, id);
    if (!found) return std::nullopt;
    // Both values count from the same virtual zero: a timer due at 1500 ms with the clock at 1200
    // ms gives 300 ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(found->due) - virtualNow_;
}

void ScriptedWindows::scriptDialog(DialogScript script) { dialogScripts_.push_back(std::move(script)); }
void ScriptedWindows::scriptMessageBox(BoxScript script) { boxScripts_.push_back(std::move(script)); }
void ScriptedWindows::scriptOpenFile(FileScript script) { openScripts_.push_back(std::move(script)); }
void ScriptedWindows::scriptSaveFile(FileScript script) { saveScripts_.push_back(std::move(script)); }
void ScriptedWindows::scriptOpenFile(std::string path) {
    scriptOpenFile([path](const FileDialogRecord&) { return std::optional<std::string>(path); });
}
void ScriptedWindows::scriptSaveFile(std::string path) {
    scriptSaveFile([path](const FileDialogRecord&) { return std::optional<std::string>(path); });
}
void ScriptedWindows::scriptSaveAsProposed() {
    scriptSaveFile([](const FileDialogRecord& dialog) {
        std::string path = dialog.initialDir;
        // Adds the separator only where it is missing: "/a" and "/a/" with "b.syx" both give
        // "/a/b.syx". An empty folder leaves the bare name, which a slash would turn into a path
        // at the root.
        if (!path.empty() && path.back() != '/') path += '/';
        return std::optional<std::string>(path + dialog.initialFile);
    });
}
void ScriptedWindows::scriptReplace(bool replace) { replaceScripts_.push_back(replace); }
void ScriptedWindows::failDialog(std::string_view templateName) { failingDialogs_.emplace(templateName); }
void ScriptedWindows::addDialogTemplate(const resources::DialogTemplate& dialogTemplate) {
    extraTemplates_.push_back(&dialogTemplate);
}

// A command that is not in the menu also gives false, so a false result does not prove that the
// item exists.
bool ScriptedWindows::menuChecked(unsigned command) const {
    const auto found = screen().menu.find(command);
    return found != screen().menu.end() && found->second.checked;
}

bool ScriptedWindows::menuGrayed(unsigned command) const {
    const auto found = screen().menu.find(command);
    return found != screen().menu.end() && found->second.grayed;
}

std::string ScriptedWindows::statusPart(int part) const {
    const model::Screen& shown = screen();
    if (shown.statusBar == 0 || part < 0 || part >= static_cast<int>(shown.statusTexts.size())) return {};
    return shown.statusTexts[static_cast<std::size_t>(part)];
}

std::vector<int> ScriptedWindows::statusParts() const {
    return screen().statusBar != 0 ? screen().statusEdges : std::vector<int>{};
}

bool ScriptedWindows::registerClass(const WindowClass& windowClass) {
    // When the failure is switched on, the base call is skipped, so the model does not record a
    // class.
    return !failRegister_ && WindowModel::registerClass(windowClass);
}

WindowHandle ScriptedWindows::createStatusWindow(std::uint32_t style, std::string_view text,
                                                 WindowHandle parent, int id) {
    if (failStatus_) return 0;
    return WindowModel::createStatusWindow(style, text, parent, id);
}

WindowHandle ScriptedWindows::createProgressBar(WindowHandle statusBar, const Rect& placement,
                                                std::uint32_t style, int id) {
    if (failProgress_) return 0;
    return WindowModel::createProgressBar(statusBar, placement, style, id);
}

std::optional<int> ScriptedWindows::answerBox(const BoxRecord& box) {
    if (boxScripts_.empty()) return std::nullopt;
    // The script leaves the queue before it runs. It may pump messages that raise another box, and
    // that nested call must find the next script, not this one again.
    BoxScript script = std::move(boxScripts_.front());
    boxScripts_.pop_front();
    return script(box);
}

void ScriptedWindows::answerDialog(DialogSession& dialog) {
    if (dialogScripts_.empty()) return;
    DialogScript script = std::move(dialogScripts_.front());
    dialogScripts_.pop_front();
    script(dialog);
}

std::optional<model::FileChoice> ScriptedWindows::answerFile(const FileDialogRecord& dialog) {
    std::deque<FileScript>& scripts = dialog.save ? saveScripts_ : openScripts_;
    if (scripts.empty()) return std::nullopt;
    FileScript script = std::move(scripts.front());
    scripts.pop_front();
    // Two levels of "nothing" differ here: the nullopt above means no script was left, while a
    // FileChoice holding no path means the script chose Cancel.
    return model::FileChoice(script(dialog));
}

std::optional<bool> ScriptedWindows::answerReplace(const FileDialogRecord&, std::string_view) {
    if (replaceScripts_.empty()) return std::nullopt;
    const bool replace = replaceScripts_.front();
    replaceScripts_.pop_front();
    return replace;
}

const resources::DialogTemplate* ScriptedWindows::dialogTemplate(std::string_view name) {
    // Refusals come first, so failDialog also blocks a template added by addDialogTemplate. Among
    // added templates of the same name, the one added first wins.
    if (failingDialogs_.count(name) != 0) return nullptr;
    for (const resources::DialogTemplate* extra : extraTemplates_) {
        if (extra->name == name) return extra;
    }
    return ShellHooks::dialogTemplate(name);
}

}  // namespace pelk::sim
