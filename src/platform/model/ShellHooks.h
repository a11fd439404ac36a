#pragma once
// What a shell on the window model sees and answers: the records of the modal calls, the dialog
// as a user works it, and the hooks the model calls when a user would act or look.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/WindowSystem.h"
#include "resources/Resources.h"

namespace pelk::model {

struct BoxRecord {
    WindowHandle owner = 0;
    std::string text;
    std::string caption;
    unsigned type = 0;
    unsigned icon() const { return type & kMessageBoxIconMask; }
};

struct DialogRecord {
    std::string name;
    WindowHandle owner = 0;
    std::intptr_t result = 0;
    std::string title;  // the template's caption, or what the procedure set
};

struct FileDialogRecord {
    bool save = false;
    std::string filter;        // with its NULs
    std::string customFilter;  // with its NULs, as passed in
    unsigned filterIndex = 0;
    std::string initialDir;
    std::size_t fileCapacity = 0;
    std::size_t customFilterCapacity = 0;
    std::string initialFile;
    std::string defaultExtension;
    bool hasTitle = false;
    std::string title;  // the title passed, when there is one
    std::uint32_t flags = 0;
    WindowHandle owner = 0;
    // The dialog's "<name> already exists.\nDo you want to replace it?" questions, in order.
    std::vector<std::string> replaceQuestions;
    bool accepted = false;  // the dialog returned a path
    std::string chosen;     // that path
};

// An open dialog as a user sees and works it. Every action goes through the dialog procedure
// as a real window system would send it.
class DialogSession {
public:
    virtual ~DialogSession() = default;
    virtual std::string_view name() const = 0;
    virtual const resources::DialogTemplate& dialogTemplate() const = 0;
    virtual std::string text(int id) const = 0;
    virtual bool checked(int id) const = 0;
    virtual bool enabled(int id) const = 0;
    virtual std::vector<std::string> items(int id) const = 0;  // drop-down list entries
    virtual int selection(int id) const = 0;                   // -1: none
    virtual int sliderPosition(int id) const = 0;
    virtual std::pair<int, int> sliderRange(int id) const = 0;
    // Replaces a field's text, as typing does.
    virtual void type(int id, std::string_view text) = 0;
    // A click: auto radio buttons check within their group, auto check boxes toggle, then the
    // procedure gets WM_COMMAND (BN_CLICKED).
    virtual void click(int id) = 0;
    // Picks a drop-down entry and sends CBN_SELCHANGE.
    virtual void select(int id, int index) = 0;
    virtual void slide(int id, int position) = 0;
    void ok() { click(1); }
    void cancel() { click(2); }
    // Dispatches the main window's queued messages while the dialog stays open.
    virtual void pump() = 0;
    virtual bool ended() const = 0;
};

// A file dialog's answer: the chosen full path, or nothing for Cancel.
using FileChoice = std::optional<std::string>;

// The hooks a shell gives the model. The answers are the user's; a hook that gives none leaves
// the model's own answer, counted as unanswered: OK for a plain box, Yes for a Yes/No question
// No for a Yes/No/Cancel one and Keep for Save/Discard/Keep (only the questions are counted), Cancel for a dialog or a file
// dialog, Yes when a save dialog asks before replacing a file. The notices tell the shell what changed on the window.
class ShellHooks {
public:
    virtual ~ShellHooks() = default;
    // A message box is up; the button pressed, or nothing for the model's answer.
    virtual std::optional<int> answerBox(const BoxRecord& box);
    // A dialog is up, after WM_INITDIALOG; a dialog the hook leaves open is cancelled.
    virtual void answerDialog(DialogSession& dialog);
    // An open or save dialog is up; its answer, or nothing for the model's Cancel.
    virtual std::optional<FileChoice> answerFile(const FileDialogRecord& dialog);
    // Whether a save dialog told to ask before it hands back an existing file asks; a shell that
    // names its files itself (the command line) says no.
    virtual bool confirmsReplacing();
    // The save dialog asks whether to replace the file at path (its question is the last of
    // dialog.replaceQuestions): true replaces it, false leaves the dialog open for another
    // choice, nothing for the model's Yes.
    virtual std::optional<bool> answerReplace(const FileDialogRecord& dialog, std::string_view path);
    // The template a dialog of this name is made from; nullptr: it cannot be made.
    virtual const resources::DialogTemplate* dialogTemplate(std::string_view name);
    // The status bar's text (its first part) was set.
    virtual void statusTextSet(std::string_view text);
    // The text of another part of the status bar was set.
    virtual void statusPartSet(int part, std::string_view text);
    // A progress bar was made on the status bar.
    virtual void progressBarCreated();
    // The progress bar's position was set.
    virtual void progressMoved(int position);
    // The progress bar was destroyed by destroyWindow.
    virtual void progressBarDestroyed();
};

}  // namespace pelk::model
