// The window model on its own and through a shell's hooks: its own answers when no hook gives
// one, and the notices a shell draws from.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/model/WindowModel.h"

namespace pelk::model {
namespace {

// Exercises the window model directly, first without a shell, then with one attached, and finally
// with a clock the test moves by hand. Without a shell the model answers boxes and dialogs itself
// and counts the questions nobody answered in unscriptedCalls(). With a shell, the hooks supply
// the answers and receive the status and progress notices, which Recorder keeps in order. What was
// shown, and with which result, is then read back from screen().
WindowHandle startMainWindow(WindowModel& windows) {
    WindowClass windowClass;
    windowClass.className = "Test";
    // The procedure captures the model by reference and hands messages back to its default
    // handling, so the model must outlive the window class.
    windowClass.procedure = [&windows](WindowHandle w, unsigned m, WParam wp, LParam lp) {
        return windows.defWindowProc(w, m, wp, lp);
    };
    EXPECT_TRUE(windows.registerClass(windowClass));
    return windows.createMainWindow({"Test", "Pelk"});
}

// The record of a file dialog owned by main, writing into file.
template <std::size_t N>
OpenFileName fileRecord(WindowHandle main, char (&file)[N]) {
    // The record points into the caller's array instead of owning a buffer, so the array has to
    // live as long as the record. N is the full array size, terminator included.
    OpenFileName record;
    record.owner = main;
    record.file = file;
    record.fileCapacity = N;
    return record;
}

struct BoxCase {
    unsigned type;
    int answer;
    int unanswered;
};

// A box with just an OK button leaves nothing to decide and is not counted. Yes/No is answered
// with Yes, but Yes/No/Cancel with No, and both add 1 to the count.
TEST(WindowModelOwnAnswers, BoxesGetTheButtonThatLetsTheRunGoOnAndOnlyQuestionsCount) {
    constexpr std::array cases{
        BoxCase{MB_OK | MB_ICONERROR, IDOK, 0},
        BoxCase{MB_YESNO | MB_ICONQUESTION, IDYES, 1},
        BoxCase{MB_YESNOCANCEL | MB_ICONWARNING, IDNO, 1},
    };
    for (const BoxCase& box : cases) {
        SCOPED_TRACE(box.type);
        WindowModel windows;
        EXPECT_EQ(windows.messageBox(0, "Text", "Caption", box.type), box.answer);
        EXPECT_EQ(windows.unscriptedCalls(), box.unanswered);
        ASSERT_EQ(windows.screen().boxes.size(), 1u);
        EXPECT_EQ(windows.screen().boxes.front().type, box.type);
    }
}

TEST(WindowModelOwnAnswers, FileDialogsAndDialogsAreCancelledAndCounted) {
    WindowModel windows;
    const WindowHandle main = startMainWindow(windows);
    char file[64] = "start.syx";
    OpenFileName record = fileRecord(main, file);
    EXPECT_FALSE(windows.getSaveFileName(record));
    EXPECT_STREQ(file, "start.syx");

    std::vector<unsigned> seen;
    // Ending with 7, which is not the value of IDCANCEL, shows that dialogBox() returns what
    // endDialog() was given and not the button's id.
    const auto procedure = [&seen, &windows](WindowHandle dialog, unsigned message, WParam wParam, LParam) {
        seen.push_back(message);
        if (message == WM_COMMAND && loWord(wParam) == IDCANCEL) windows.endDialog(dialog, 7);
        return std::intptr_t{1};
    };
    constexpr std::string_view name = "IDD_MIDIDEVICES_DIALOG";
    ASSERT_NE(resources::findDialogTemplate(name), nullptr);
    EXPECT_EQ(windows.dialogBox(name, main, procedure), 7);
    EXPECT_EQ(seen, (std::vector<unsigned>{WM_INITDIALOG, WM_COMMAND}));
    // One for the file dialog and one for the dialog box, both cancelled by the model itself.
    EXPECT_EQ(windows.unscriptedCalls(), 2);
    EXPECT_TRUE(windows.mainWindowEnabled()) << "nothing modal is left open";
}

// A shell that records every notice and answers the save dialog with a path.
class Recorder final : public ShellHooks {
public:
    std::vector<std::string> notices;

    // There are two levels of optional here: an empty outer value means the shell gives no answer,
    // while a FileChoice holding nothing means it chose Cancel. The explicit FileChoice keeps the
    // two apart.
    std::optional<FileChoice> answerFile(const FileDialogRecord& dialog) override {
        notices.push_back(dialog.save ? "save asked" : "open asked");
        return FileChoice(dialog.save ? std::optional<std::string>("/tmp/x.syx") : std::nullopt);
    }
    const resources::DialogTemplate* dialogTemplate(std::string_view name) override {
        notices.push_back("template " + std::string(name));
        return nullptr;
    }
    void statusTextSet(std::string_view text) override { notices.push_back("status " + std::string(text)); }
    void progressBarCreated() override { notices.push_back("bar"); }
    void progressMoved(int position) override { notices.push_back("at " + std::to_string(position)); }
    void progressBarDestroyed() override { notices.push_back("bar gone"); }
};

// The initial status text causes no notice, but the later change does. Once the bar is destroyed,
// moving it or destroying it again is silent, and text set on the main window changes the title
// without a status notice.
TEST(WindowModelHooks, TheShellHearsOfTheStatusAndProgressBarsOnlyWhileTheyLive) {
    Recorder shell;
    WindowModel windows(&shell);
    const WindowHandle main = startMainWindow(windows);
    const WindowHandle status = windows.createStatusWindow(0, "Bytes Received 0", main, 1);
    windows.setWindowText(status, "Bytes Received 12");
    const WindowHandle bar = windows.createProgressBar(status, {}, 0, 2);
    windows.setProgressPos(bar, 40);
    windows.destroyWindow(bar);
    windows.setProgressPos(bar, 80);
    windows.destroyWindow(bar);
    windows.setWindowText(main, "Pelk - a.syx");
    EXPECT_EQ(shell.notices,
              (std::vector<std::string>{"status Bytes Received 12", "bar", "at 40", "bar gone"}));
    EXPECT_EQ(windows.screen().title, "Pelk - a.syx");
}

TEST(WindowModelHooks, AnsweredCallsAreNotCountedAndATemplateTheShellRefusesFailsTheDialog) {
    Recorder shell;
    WindowModel windows(&shell);
    const WindowHandle main = startMainWindow(windows);
    char file[64] = "";
    OpenFileName record = fileRecord(main, file);
    EXPECT_TRUE(windows.getSaveFileName(record));
    EXPECT_STREQ(file, "/tmp/x.syx");
    // The offset is the index where the file name begins: "/tmp/" takes 5 characters, so x.syx
    // starts at 5.
    EXPECT_EQ(record.fileOffset, 5u);
    EXPECT_FALSE(windows.getOpenFileName(record)) << "the shell chose Cancel";
    // The hook returns a null template, so the dialog fails with -1. It is still recorded on the
    // screen with that result, and it does not count as unscripted because the shell was asked.
    EXPECT_EQ(windows.dialogBox("IDD_ANY", main,
                                [](WindowHandle, unsigned, WParam, LParam) { return std::intptr_t{0}; }),
              -1);
    EXPECT_EQ(shell.notices, (std::vector<std::string>{"save asked", "open asked", "template IDD_ANY"}));
    EXPECT_EQ(windows.unscriptedCalls(), 0);
    ASSERT_EQ(windows.screen().dialogs.size(), 1u);
    EXPECT_EQ(windows.screen().dialogs.front().result, -1);
    ASSERT_EQ(windows.screen().fileDialogs.size(), 2u);
    EXPECT_TRUE(windows.screen().fileDialogs[0].accepted);
    EXPECT_FALSE(windows.screen().fileDialogs[1].accepted);
}

TEST(WindowModelTimers, TimersRunOnTheGivenTimeAndADueTimerPostsOnce) {
    // Declared before the model because the clock function reads it by reference; assigning to it
    // is how time passes in this test.
    WindowModel::Clock::duration time{};
    WindowModel windows(nullptr, [&time] { return time; });
    windows.setTimer(0x100, 3, 50);
    EXPECT_FALSE(windows.postDueTimers());
    EXPECT_EQ(windows.nextTimerDue(), std::chrono::milliseconds(50));
    time = std::chrono::milliseconds(175);
    EXPECT_TRUE(windows.postDueTimers());
    EXPECT_EQ(windows.queuedMessages(), 1u) << "three periods passed, one WM_TIMER waits";
    // The next due time stays on the original 50 ms grid: periods ended at 50, 100 and 150, so at
    // 175 the next is 200, not 175 + 50 = 225.
    EXPECT_EQ(windows.nextTimerDue(), std::chrono::milliseconds(200));
    // Killing the timer also removes its message already waiting in the queue, so a WM_TIMER
    // cannot arrive after the kill.
    windows.killTimer(0x100, 3);
    EXPECT_EQ(windows.queuedMessages(), 0u);
    EXPECT_FALSE(windows.nextTimerDue().has_value());
}

}  // namespace
}  // namespace pelk::model
