#pragma once
// The window model driven by a test: the test pumps the queue and moves time, every modal call
// (dialog, message box, file dialog) is answered by a script, which may first pump the
// notifications queued meanwhile, and everything shown can be read back.

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/model/WindowModel.h"

namespace pelk::sim {

using model::BoxRecord;
using model::DialogRecord;
using model::DialogSession;
using model::FileDialogRecord;

using DialogScript = std::function<void(DialogSession&)>;
using BoxScript = std::function<int(const BoxRecord&)>;
// Returns the chosen full path, or nothing for Cancel. May pump the queue first.
using FileScript = std::function<std::optional<std::string>(const FileDialogRecord&)>;

class ScriptedWindows final : private model::ShellHooks, public model::WindowModel {
public:
    ScriptedWindows();

    // Posts WM_KEYDOWN for key with the given modifier bits, as a key press would.
    void pressKey(unsigned virtualKey, LParam modifiers);

    // Virtual time, which only the test moves. advanceTime moves it on and posts WM_TIMER for
    // every timer that came due, in the order they came due; a timer that came due several
    // times posts once, as a queued WM_TIMER is never doubled. Nothing is dispatched.
    void advanceTime(std::chrono::milliseconds elapsed);
    std::chrono::milliseconds now() const;
    // The period of a running timer, or nothing.
    std::optional<std::chrono::milliseconds> timerPeriod(WindowHandle window, unsigned id) const;
    // How long until the timer next fires, or nothing when it does not run.
    std::optional<std::chrono::milliseconds> timeUntilTimer(WindowHandle window, unsigned id) const;
    // Every message that reached defWindowProc, in order.
    const std::vector<Message>& defaultProcessed() const { return screen().defaults; }

    // Scripts for the modal calls, used in order. A dialog with no script left is cancelled and
    // counted in unscriptedCalls(); a message box with none is answered OK, a Yes/No question
    // with none Yes and a Yes/No/Cancel question with none No, the questions counted; a file
    // dialog with none is cancelled and counted.
    void scriptDialog(DialogScript script);
    void scriptMessageBox(BoxScript script);
    void scriptOpenFile(FileScript script);
    void scriptSaveFile(FileScript script);
    void scriptOpenFile(std::string path);  // shorthands: choose this path
    void scriptSaveFile(std::string path);
    // Enter in a save dialog: the name it proposes, in the folder it starts in.
    void scriptSaveAsProposed();
    // The answer to a save dialog's question before it replaces a file (true: replace it); one
    // with none left is Yes, counted in unscriptedCalls().
    void scriptReplace(bool replace);
    void failDialog(std::string_view templateName);  // that template cannot be made
    // A template looked up before the program's own ones (for tests of dialog handling); it
    // must outlive its use.
    void addDialogTemplate(const resources::DialogTemplate& dialogTemplate);
    void failRegisterClass() { failRegister_ = true; }
    void failStatusBar() { failStatus_ = true; }
    void failProgressBar() { failProgress_ = true; }

    // Records.
    const std::vector<BoxRecord>& boxes() const { return screen().boxes; }
    const std::vector<DialogRecord>& dialogs() const { return screen().dialogs; }
    const std::vector<FileDialogRecord>& fileDialogs() const { return screen().fileDialogs; }

    // The main window.
    bool mainWindowShown() const { return screen().exists && screen().shown; }
    bool mainWindowEverShown() const { return screen().everShown; }
    int repaintRequests() const { return screen().repaints; }
    std::string paintedText() const { return screen().painted; }
    unsigned paintedFormat() const { return screen().paintedFormat; }
    std::string windowTitle() const { return screen().title; }

    // Menus: the states the core set, starting from the menu resource.
    bool menuChecked(unsigned command) const;
    bool menuGrayed(unsigned command) const;

    // The status bar: the text of each part (hidden, not lost, while menu help covers the bar),
    // and the menu help shown across the bar while a menu is open (empty for no help).
    bool statusBarExists() const { return screen().statusBar != 0; }
    std::string statusPart(int part) const;
    std::vector<int> statusParts() const;
    std::optional<std::string> menuHelpShown() const { return screen().menuHelp; }
    // The progress bar: whether one exists, and every position set on it since it was made.
    bool progressBarExists() const { return screen().progressBar != 0; }
    Rect progressBarPlacement() const { return screen().progressPlacement; }
    const std::vector<int>& progressPositions() const { return screen().progressPositions; }
    int progressBarsCreated() const { return screen().progressBars; }

    bool registerClass(const WindowClass& windowClass) override;
    WindowHandle createStatusWindow(std::uint32_t style, std::string_view text, WindowHandle parent,
                                    int id) override;
    WindowHandle createProgressBar(WindowHandle statusBar, const Rect& placement, std::uint32_t style,
                                   int id) override;

private:
    std::optional<int> answerBox(const BoxRecord& box) override;
    void answerDialog(DialogSession& dialog) override;
    std::optional<model::FileChoice> answerFile(const FileDialogRecord& dialog) override;
    std::optional<bool> answerReplace(const FileDialogRecord& dialog, std::string_view path) override;
    const resources::DialogTemplate* dialogTemplate(std::string_view name) override;

    std::chrono::milliseconds virtualNow_{};
    std::deque<DialogScript> dialogScripts_;
    std::deque<BoxScript> boxScripts_;
    std::deque<FileScript> openScripts_;
    std::deque<FileScript> saveScripts_;
    std::deque<bool> replaceScripts_;
    std::set<std::string, std::less<>> failingDialogs_;
    std::vector<const resources::DialogTemplate*> extraTemplates_;
    bool failRegister_ = false;
    bool failStatus_ = false;
    bool failProgress_ = false;
};

}  // namespace pelk::sim
