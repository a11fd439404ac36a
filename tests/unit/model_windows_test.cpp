// The scripted window system behaves as the core expects of a window system.

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "requests/Menu.h"
#include "support/ScriptedWindows.h"

namespace pelk::sim {
namespace {

using resources::ControlKind;
using resources::DialogControl;
using resources::DialogTemplate;

// Order matters here, because radio buttons are grouped by position. 1007 and 1008 form one run,
// the label cuts it so that 1009 starts another, and 1010 begins a third through the flag in its
// last field. The trackbar sets the other flag. The dialog test clicks across each of these
// borders, so moving a row changes what it proves.
constexpr DialogControl kControls[] = {
    {ControlKind::Edit, 1017, "", {}},
    {ControlKind::AutoRadioButton, 1007, "256", {}},
    {ControlKind::AutoRadioButton, 1008, "512", {}},
    {ControlKind::Label, resources::kStaticId, "Between", {}},
    {ControlKind::AutoRadioButton, 1009, "1K", {}},
    {ControlKind::AutoRadioButton, 1010, "4K", {}, false, true},
    {ControlKind::AutoCheckBox, 1020, "Check", {}},
    {ControlKind::DropDownList, 1005, "", {}},
    {ControlKind::Trackbar, 1028, "Slider1", {}, true},
    {ControlKind::DefaultPushButton, 1, "OK", {}},
    {ControlKind::PushButton, 2, "Cancel", {}},
};
// Tests open the dialog through this name, so the string has to match the one given to dialogBox.
constexpr DialogTemplate kTestDialog{.name = "IDD_SIMTEST_DIALOG", .caption = "Test", .controls = kControls};

// A window system with a registered class whose procedure the test writes.
class ModelWindowsTest : public ::testing::Test {
protected:
    // The template has to be known before a test calls dialogBox, which answers -1 for a name it
    // cannot find.
    void SetUp() override { windows.addDialogTemplate(kTestDialog); }

    // Registers the class and creates the main window in one step. A null procedure sends each
    // message to defWindowProc. The procedure already runs during creation, so whatever it
    // captures must be ready before this call. The result is 0 when creation fails, which callers
    // check themselves.
    WindowHandle create(std::function<LResult(WindowHandle, unsigned, WParam, LParam)> procedure) {
        WindowClass windowClass;
        windowClass.className = "Test";
        // The procedure is captured by copy because the parameter is gone once create returns,
        // while messages keep arriving for the rest of the test.
        windowClass.procedure = [this, procedure](WindowHandle w, unsigned m, WParam wp, LParam lp) {
            // Logged before the procedure runs, so a message sent from inside another one appears
            // after it, as WM_DESTROY does after WM_CREATE.
            received.push_back(m);
            return procedure ? procedure(w, m, wp, lp) : windows.defWindowProc(w, m, wp, lp);
        };
        // EXPECT rather than ASSERT, since the fatal form returns without a value and does not
        // compile in a function that returns a handle.
        EXPECT_TRUE(windows.registerClass(windowClass));
        MainWindowParams params;
        params.className = "Test";
        params.title = "Pelk";
        return windows.createMainWindow(params);
    }

    ScriptedWindows windows;
    // Message numbers in order of arrival, whether they were sent directly or taken from the
    // queue. Tests clear it to leave out the messages of creation.
    std::vector<unsigned> received;
};

TEST_F(ModelWindowsTest, CreationRunsWmCreateAndFailsWhenTheProcedureDestroysTheWindow) {
    const WindowHandle window = create([this](WindowHandle w, unsigned m, WParam, LParam) -> LResult {
        // The window goes away while its creation is still running. Although the procedure returns
        // 0 for WM_CREATE, which normally means success, the caller must get 0 instead of a dead
        // handle.
        if (m == WM_CREATE) windows.destroyWindow(w);
        return 0;
    });
    EXPECT_EQ(window, 0u);
    EXPECT_EQ(received, (std::vector<unsigned>{WM_CREATE, WM_DESTROY}));
    EXPECT_FALSE(windows.mainWindowExists());
    windows.showWindow(windows.mainWindow(), 1);
    EXPECT_FALSE(windows.mainWindowShown());
    windows.postMessage(windows.mainWindow(), MM_MOM_DONE, 0, 0);
    // The pump counts the message it took from the queue even though no procedure received it: the
    // result is 1 while the log stays at two entries.
    EXPECT_EQ(windows.pump(), 1u);
    EXPECT_EQ(received.size(), 2u) << "messages to a destroyed window are dropped";
}

TEST_F(ModelWindowsTest, QueueOrderPaintingAndQuit) {
    const WindowHandle window = create([this](WindowHandle w, unsigned m, WParam wp, LParam lp) -> LResult {
        if (m == WM_PAINT) {
            // Drawing happens between beginPaint and endPaint, and returning 0 keeps WM_PAINT away
            // from defWindowProc. The count of default-processed messages further down relies on
            // that.
            const PaintHandle paint = windows.beginPaint(w);
            windows.drawText(paint, "hello", windows.clientRect(w), DT_CENTER);
            windows.endPaint(w, paint);
            return 0;
        }
        // The command id becomes the exit code, so the command 7 posted below must come back as
        // quit code 7.
        if (m == WM_COMMAND) windows.postQuitMessage(static_cast<int>(wp));
        return windows.defWindowProc(w, m, wp, lp);
    });
    ASSERT_NE(window, 0u);
    windows.showWindow(window, 1);
    // Paints at once, without a pump, so the text can be checked on the next line.
    windows.updateWindow(window);
    EXPECT_EQ(windows.paintedText(), "hello");
    EXPECT_EQ(windows.paintedFormat(), DT_CENTER);

    // Creating, showing and painting have already filled both logs. Emptying them lets the counts
    // below cover just the three steps that follow.
    received.clear();
    windows.clearRecords();
    windows.postMessage(window, MM_MIM_OPEN, 0, 0);
    windows.postMessage(window, MM_MIM_DATA, 0, 0);
    windows.invalidate(window, true);
    EXPECT_EQ(windows.repaintRequests(), 1);
    // The invalidation is not a queued message: two are queued, yet the pump handles three,
    // because WM_PAINT is produced once the posted ones are done.
    EXPECT_EQ(windows.queuedMessages(), 2u);
    EXPECT_EQ(windows.pump(), 3u);
    EXPECT_EQ(received, (std::vector<unsigned>{MM_MIM_OPEN, MM_MIM_DATA, WM_PAINT})) << "paint comes last";
    // Counts the two MM_MIM messages, which the procedure passed on. WM_PAINT was answered by the
    // procedure itself.
    EXPECT_EQ(windows.defaultProcessed().size(), 2u);

    windows.postMessage(window, WM_COMMAND, 7, 0);
    Message message;
    ASSERT_TRUE(windows.getMessage(message));
    // Dispatching runs the procedure, which posts the quit. The next getMessage then returns false
    // but still fills in the WM_QUIT message with its code.
    windows.dispatchMessage(message);
    EXPECT_FALSE(windows.getMessage(message));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_EQ(windows.quitCode(), 7);

    // Calls the default handling directly, past the test's own procedure, to show that the default
    // alone is enough.
    windows.defWindowProc(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(windows.mainWindowExists()) << "the default handling of WM_CLOSE destroys the window";
}

TEST_F(ModelWindowsTest, BoxScriptsPumpAndOwnedModalsLockTheMainWindow) {
    std::vector<unsigned> commands;
    const WindowHandle window = create([&](WindowHandle w, unsigned m, WParam wp, LParam lp) -> LResult {
        if (m == WM_COMMAND) commands.push_back(loWord(wp));
        return windows.defWindowProc(w, m, wp, lp);
    });
    // Queued before the box opens and not pumped here, so the pump inside the box script is what
    // delivers it.
    windows.postMessage(window, MM_MIM_LONGDATA, 0, 0);
    // The script runs inside messageBox, while the box counts as open, and its return value
    // becomes the answer. With the main window as owner, that window is disabled for the time
    // being and a menu command is refused.
    windows.scriptMessageBox([&](const BoxRecord& box) {
        EXPECT_EQ(box.text, "Busy");
        EXPECT_FALSE(windows.mainWindowEnabled());
        EXPECT_FALSE(windows.chooseMenuCommand(40025));
        windows.pump();
        return IDCANCEL;
    });
    // Drops the messages of creation, so the next check shows exactly what arrived while the box
    // was open.
    received.clear();
    EXPECT_EQ(windows.messageBox(window, "Busy", "Caption", MB_OK | MB_ICONWARNING), IDCANCEL);
    EXPECT_EQ(received, (std::vector<unsigned>{MM_MIM_LONGDATA}));
    EXPECT_TRUE(commands.empty());

    windows.scriptMessageBox([&](const BoxRecord&) {
        EXPECT_TRUE(windows.chooseMenuCommand(40025)) << "a box without owner leaves the window usable";
        return IDOK;
    });
    // Owner 0 leaves the main window enabled, so the same command that was refused above now gets
    // through and is recorded.
    windows.messageBox(0, "Could not allocate memory", "Memory Error", MB_OK | MB_ICONERROR);
    EXPECT_EQ(commands, (std::vector<unsigned>{40025}));
    // A box with nothing but an OK button has one possible answer, so it does not count as
    // unscripted. The counter is still 0 below.
    EXPECT_EQ(windows.messageBox(0, "Task", "Modal", MB_TASKMODAL), IDOK) << "unscripted boxes answer OK";

    ASSERT_EQ(windows.boxes().size(), 3u);
    EXPECT_EQ(windows.boxes()[1].caption, "Memory Error");
    EXPECT_EQ(windows.boxes()[1].icon(), MB_ICONERROR);
    EXPECT_EQ(windows.boxes()[1].owner, 0u);
    EXPECT_EQ(windows.unscriptedCalls(), 0);

    // A question nobody scripted gets the answer that lets a run go on, and is counted.
    EXPECT_EQ(windows.messageBox(window, "Discard?", "Q", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(windows.messageBox(window, "Save?", "Q", MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(windows.unscriptedCalls(), 2);
    windows.scriptMessageBox([](const BoxRecord&) { return IDCANCEL; });
    EXPECT_EQ(windows.messageBox(window, "Save?", "Q", MB_YESNOCANCEL), IDCANCEL);
    EXPECT_EQ(windows.unscriptedCalls(), 2);
}

// The messages of the test window that are queued now, in order, as (message, wParam).
std::vector<std::pair<unsigned, WParam>> drain(ScriptedWindows& windows) {
    std::vector<std::pair<unsigned, WParam>> seen;
    Message message;
    // Here getMessage returns false when nothing is queued instead of waiting, which ends the
    // loop. A WM_QUIT would end it as well.
    while (windows.getMessage(message)) {
        seen.emplace_back(message.message, message.wParam);
        // Dispatched as well as recorded, so the window's procedure runs just as it would in a
        // real message loop.
        windows.dispatchMessage(message);
    }
    return seen;
}

TEST_F(ModelWindowsTest, TimersFireOnVirtualTimeInTheOrderTheyComeDue) {
    using std::chrono::milliseconds;
    using Seen = std::vector<std::pair<unsigned, WParam>>;
    const WindowHandle window = create([](WindowHandle, unsigned, WParam, LParam) -> LResult { return 0; });
    // Clears whatever creation left queued, so that the sequences below hold nothing but what this
    // test causes.
    drain(windows);
    windows.setTimer(window, 1, 300);
    windows.setTimer(window, 2, 100);
    EXPECT_EQ(windows.timerPeriod(window, 1), milliseconds(300));
    EXPECT_EQ(windows.timerPeriod(window, 3), std::nullopt);

    // Virtual time starts at 0. Timer 2 with its period of 100 is not due at 99, and is due at
    // exactly 100 after the next step.
    windows.advanceTime(milliseconds(99));
    EXPECT_TRUE(drain(windows).empty()) << "nothing is due before its time";
    windows.advanceTime(milliseconds(1));
    EXPECT_EQ(drain(windows), (Seen{{WM_TIMER, 2}}));

    // From 100 to 350: timer 2 comes due at 200 and 300 (posted once), timer 1 at 300, after it.
    windows.postMessage(window, WM_COMMAND, 9, 0);
    windows.advanceTime(milliseconds(250));
    EXPECT_EQ(drain(windows), (Seen{{WM_COMMAND, 9}, {WM_TIMER, 2}, {WM_TIMER, 1}}));
    EXPECT_EQ(windows.now(), milliseconds(350));
    // The clock stands at 99 + 1 + 250 = 350. Timer 2 last came due at 300 and is next due at 400,
    // so 50 remain. Merging its two messages into one did not shift its schedule.
    EXPECT_EQ(windows.timeUntilTimer(window, 2), milliseconds(50));

    // Setting a timer again restarts it and takes back its WM_TIMER still queued.
    windows.advanceTime(milliseconds(50));
    EXPECT_EQ(windows.queuedMessages(), 1u);
    // The clock is at 400, where timer 2 has just come due and its message is waiting. The restart
    // removes that message and sets the next due time to 500.
    windows.setTimer(window, 2, 100);
    EXPECT_EQ(windows.queuedMessages(), 0u);
    EXPECT_EQ(windows.timeUntilTimer(window, 2), milliseconds(100));

    // Killing one takes back its queued WM_TIMER and it fires no more.
    windows.advanceTime(milliseconds(200));
    // At 600 both timers have come due, timer 1 for the second time after 300. Its message is
    // therefore queued when the timer is killed, and must not show up in the drain.
    windows.killTimer(window, 1);
    EXPECT_EQ(drain(windows), (Seen{{WM_TIMER, 2}}));
    // Ten periods of timer 2 pass without a drain, yet one message comes out, since a timer with a
    // WM_TIMER still queued does not add another.
    windows.advanceTime(milliseconds(1000));
    EXPECT_EQ(drain(windows), (Seen{{WM_TIMER, 2}}));
    EXPECT_EQ(windows.timerPeriod(window, 1), std::nullopt);

    windows.destroyWindow(window);
    EXPECT_EQ(windows.timerPeriod(window, 2), std::nullopt) << "a destroyed window's timers stop";
}

TEST_F(ModelWindowsTest, DialogControlsFollowTheTemplate) {
    // The main window is needed as the owner of the dialog.
    create(nullptr);
    std::vector<std::pair<unsigned, unsigned>> commands;  // id, code
    auto procedure = [&](WindowHandle dialog, unsigned message, WParam wParam, LParam) -> std::intptr_t {
        if (message == WM_INITDIALOG) {
            // Changes made by the procedure itself raise no WM_COMMAND here: the list checked at
            // the end begins with the script's first click.
            windows.setDlgItemText(dialog, 1017, "5");
            windows.comboInsertString(dialog, 1005, 0, "Second");
            // Inserted at index 0 like the one before, so it pushes "Second" to index 1. Selecting
            // index 1 therefore picks "Second".
            windows.comboInsertString(dialog, 1005, 0, "First");
            windows.comboSetCurSel(dialog, 1005, 1);
            windows.trackbarSetRange(dialog, 1028, 0, 6, true);
            // 9 lies above the range 0 to 6 set just before, so the position becomes 6. The range
            // has to be set first.
            windows.trackbarSetPos(dialog, 1028, 9, true);
            windows.checkDlgButton(dialog, 1007, true);
            windows.enableDlgItem(dialog, 1020, false);
            // The template has no control 1048. The call is counted as stray and otherwise has no
            // effect.
            windows.setDlgItemText(dialog, 1048, "nowhere");
            return 1;
        }
        if (message != WM_COMMAND) return 0;
        commands.emplace_back(loWord(wParam), hiWord(wParam));
        if (loWord(wParam) == IDOK) {
            // Read while the dialog is still open. The values are those the script entered, not
            // the ones set at WM_INITDIALOG.
            EXPECT_EQ(windows.getDlgItemText(dialog, 1017), "12");
            EXPECT_EQ(windows.getDlgItemText(dialog, 1005), "First");
            EXPECT_EQ(windows.trackbarGetPos(dialog, 1028), 2);
            // This value becomes the result of dialogBox and of the dialog's record.
            windows.endDialog(dialog, 1);
        }
        return 1;
    };
    // The script has to be queued before dialogBox, which runs it after WM_INITDIALOG. That is why
    // it can check what the procedure set up.
    windows.scriptDialog([](DialogSession& dialog) {
        EXPECT_EQ(dialog.name(), "IDD_SIMTEST_DIALOG");
        EXPECT_EQ(dialog.text(1017), "5");
        EXPECT_EQ(dialog.items(1005), (std::vector<std::string>{"First", "Second"}));
        EXPECT_EQ(dialog.selection(1005), 1);
        EXPECT_EQ(dialog.sliderRange(1028), (std::pair{0, 6}));
        EXPECT_EQ(dialog.sliderPosition(1028), 6) << "positions stay inside the range";
        EXPECT_FALSE(dialog.enabled(1020));
        // Checking 1008 clears 1007, its neighbour in the same run.
        dialog.click(1008);
        EXPECT_FALSE(dialog.checked(1007));
        EXPECT_TRUE(dialog.checked(1008));
        dialog.click(1009);
        EXPECT_TRUE(dialog.checked(1008)) << "a label starts a new run of radio buttons";
        dialog.click(1010);
        EXPECT_TRUE(dialog.checked(1009)) << "the group flag starts a new group";
        dialog.click(1020);
        EXPECT_FALSE(dialog.checked(1020)) << "a disabled box cannot be clicked";
        dialog.type(1017, "12");
        dialog.select(1005, 0);
        // The slider move leaves no WM_COMMAND in the list below. The procedure learns of it by
        // reading the position on OK.
        dialog.slide(1028, 2);
        dialog.ok();
        EXPECT_TRUE(dialog.ended());
        dialog.cancel();
    });
    EXPECT_EQ(windows.dialogBox("IDD_SIMTEST_DIALOG", windows.mainWindow(), procedure), 1);
    // One entry for each user action that reaches the procedure, in script order. The click on the
    // disabled box, the slider move and the late cancel leave none.
    const std::vector<std::pair<unsigned, unsigned>> expected = {{1008, BN_CLICKED},    {1009, BN_CLICKED},
                                                                 {1010, BN_CLICKED},    {1017, 0x0300},
                                                                 {1005, CBN_SELCHANGE}, {IDOK, BN_CLICKED}};
    EXPECT_EQ(commands, expected) << "nothing reaches the procedure after the dialog ended";
    EXPECT_EQ(windows.strayControlCalls(), 2) << "the missing 1048 and the click on the disabled box";
    ASSERT_EQ(windows.dialogs().size(), 1u);
    EXPECT_EQ(windows.dialogs()[0].result, 1);
    EXPECT_EQ(windows.dialogs()[0].owner, windows.mainWindow());
}

TEST_F(ModelWindowsTest, DialogsWithoutScriptOrTemplate) {
    create(nullptr);
    int cancels = 0;
    auto procedure = [&](WindowHandle dialog, unsigned message, WParam wParam, LParam) -> std::intptr_t {
        if (message == WM_COMMAND && loWord(wParam) == IDCANCEL) {
            ++cancels;
            windows.endDialog(dialog, 0);
        }
        return 1;
    };
    // With no script queued, the model cancels the dialog by itself. The procedure receives
    // IDCANCEL and ends the dialog with 0, so the modal call returns instead of hanging.
    EXPECT_EQ(windows.dialogBox("IDD_SIMTEST_DIALOG", 0, procedure), 0);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(windows.unscriptedCalls(), 1);

    // A script that returns with the dialog still open is treated like a missing one: the dialog
    // is cancelled and counted as unscripted.
    windows.scriptDialog([](DialogSession& dialog) { dialog.type(1017, "left open"); });
    EXPECT_EQ(windows.dialogBox("IDD_SIMTEST_DIALOG", 0, procedure), 0);
    EXPECT_EQ(windows.unscriptedCalls(), 2);

    EXPECT_EQ(windows.dialogBox("IDD_NO_SUCH_DIALOG", 0, procedure), -1);
    windows.failDialog("IDD_SIMTEST_DIALOG");
    EXPECT_EQ(windows.dialogBox("IDD_SIMTEST_DIALOG", 0, procedure), -1);
    // Neither failing call sent a cancel, so the count stays at the two from the dialogs that did
    // open.
    EXPECT_EQ(cancels, 2);
    // A dialog that failed to open is still recorded, with -1 as its result.
    EXPECT_EQ(windows.dialogs().back().result, -1);
}

TEST_F(ModelWindowsTest, MenuStatesStartFromTheResourceAndGateCommands) {
    int commands = 0;
    const WindowHandle window = create([&](WindowHandle w, unsigned m, WParam wp, LParam lp) -> LResult {
        if (m == WM_COMMAND) ++commands;
        return windows.defWindowProc(w, m, wp, lp);
    });
    // Checked before anything is changed, so these are the states the menu resource itself gives.
    EXPECT_TRUE(windows.menuChecked(40010));
    EXPECT_TRUE(windows.menuChecked(40051));
    EXPECT_TRUE(windows.menuGrayed(40008));
    EXPECT_FALSE(windows.menuChecked(40009));

    // A grayed command is refused and does not reach the procedure. The single command counted
    // below therefore comes from the second attempt, made after enabling it.
    EXPECT_FALSE(windows.chooseMenuCommand(40008));
    const MenuHandle menu = windows.getMenu(window);
    windows.enableMenuItem(menu, 40008, true);
    windows.checkMenuItem(menu, 40010, false);
    windows.checkMenuItem(menu, 40009, true);
    // The handle is off by one on purpose. It names no menu of this window, so 40052 must stay
    // unchecked.
    windows.checkMenuItem(menu + 1, 40052, true);
    EXPECT_FALSE(windows.menuGrayed(40008));
    EXPECT_TRUE(windows.chooseMenuCommand(40008));
    EXPECT_EQ(commands, 1);
    EXPECT_FALSE(windows.menuChecked(40010));
    EXPECT_TRUE(windows.menuChecked(40009));
    EXPECT_FALSE(windows.menuChecked(40052)) << "not the window's menu";
}

TEST_F(ModelWindowsTest, StatusBarPartsMenuHelpAndProgressBar) {
    const WindowHandle window = create(nullptr);
    const WindowHandle bar = windows.createStatusWindow(0x54000003, "Bytes Received 0", window, 2);
    ASSERT_NE(bar, 0u);
    // Each number is the right edge of a part. By the convention of status bars, -1 extends the
    // last part to the bar's right border.
    const std::array<int, 2> edges = {262, -1};
    windows.setStatusParts(bar, edges);
    EXPECT_EQ(windows.statusParts(), (std::vector<int>{262, -1}));
    EXPECT_EQ(windows.statusPart(0), "Bytes Received 0");
    EXPECT_EQ(windows.statusPart(1), "");

    windows.menuHelp(makeWParam(40025, 0), 0x200, bar);
    ASSERT_TRUE(windows.menuHelpShown().has_value());
    EXPECT_EQ(*windows.menuHelpShown(), resources::commandHelpText(40025));
    // These flags mark entries that have no command text. The help is then shown but empty, which
    // differs from no help at all, the nullopt checked after the menu closes.
    for (unsigned flags : {MF_POPUP, MF_SEPARATOR, MF_SYSMENU}) {
        windows.menuHelp(makeWParam(40025, flags), 0x200, bar);
        EXPECT_EQ(windows.menuHelpShown(), std::optional<std::string>("")) << flags;
    }
    // Set while the help still covers the bar. The text is kept underneath and appears once the
    // menu closes.
    windows.setWindowText(bar, "Bytes Received 512");
    windows.menuHelp(makeWParam(0, kMenuClosed), 0, bar);
    EXPECT_FALSE(windows.menuHelpShown().has_value());
    EXPECT_EQ(windows.statusPart(0), "Bytes Received 512") << "text set under the help is shown after it";

    const Rect client = windows.clientRect(bar);
    // The left edge 264 lies two past the first part's edge at 262, which places the progress bar
    // inside the second part.
    const WindowHandle progress =
        windows.createProgressBar(bar, Rect{264, 2, client.right, client.bottom}, 0, 0);
    ASSERT_NE(progress, 0u);
    windows.setProgressPos(progress, 40);
    // This handle belongs to no progress bar, so 50 is ignored and the list holds 40 alone.
    windows.setProgressPos(progress + 1, 50);
    EXPECT_EQ(windows.progressPositions(), (std::vector<int>{40}));
    windows.destroyWindow(progress);
    EXPECT_FALSE(windows.progressBarExists());
    EXPECT_EQ(windows.progressBarsCreated(), 1);

    windows.failProgressBar();
    EXPECT_EQ(windows.createProgressBar(bar, Rect{}, 0, 0), 0u);
    windows.destroyWindow(window);
    EXPECT_FALSE(windows.statusBarExists()) << "children go with the main window";
}

TEST_F(ModelWindowsTest, FileDialogsRecordTheRequestAndReturnThePath) {
    create(nullptr);
    // Pairs of label and pattern, each ended by a NUL. The literal adds one more NUL at its end,
    // which gives the double NUL that closes such a list.
    const char filter[] = "SysEx Files (*.syx)\0*.syx\0All Files (*.*)\0*.*\0";
    std::array<char, 32> file{};
    // The buffer serves both ways: it holds the suggested name on entry and the chosen path on
    // return.
    std::strcpy(file.data(), "dump.syx");
    OpenFileName record;
    record.owner = windows.mainWindow();
    record.filter = filter;
    record.filterIndex = 1;
    record.file = file.data();
    record.fileCapacity = file.size();
    record.initialDir = "/home/pelk/SysEx Files/";
    record.flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;

    EXPECT_FALSE(windows.getOpenFileName(record)) << "no script: cancelled";
    EXPECT_EQ(windows.unscriptedCalls(), 1);

    windows.scriptSaveFile("/tmp/x/new.syx");
    ASSERT_TRUE(windows.getSaveFileName(record));
    EXPECT_STREQ(file.data(), "/tmp/x/new.syx");
    // The offset points at the file name: "/tmp/x/" has seven characters, so "new.syx" starts at
    // index 7.
    EXPECT_EQ(record.fileOffset, 7u);

    // Forty characters cannot fit the buffer of 32, so the call fails although the script supplied
    // a path.
    windows.scriptSaveFile(std::string(40, 'a'));
    EXPECT_FALSE(windows.getSaveFileName(record)) << "a path longer than the buffer fails";

    ASSERT_EQ(windows.fileDialogs().size(), 3u);
    // Index 1 is the accepted save. Index 0 is the cancelled open and index 2 the path that was
    // too long.
    const FileDialogRecord& seen = windows.fileDialogs()[1];
    EXPECT_TRUE(seen.save);
    // Built with an explicit size, because a string made from the pointer alone would stop at the
    // first NUL and hide a cut-off filter.
    EXPECT_EQ(seen.filter, std::string(filter, sizeof filter));
    EXPECT_EQ(seen.initialDir, "/home/pelk/SysEx Files/");
    // Still the first name, which shows that the cancelled dialog before it left the buffer alone.
    EXPECT_EQ(seen.initialFile, "dump.syx");
    EXPECT_EQ(seen.fileCapacity, 32u);
    EXPECT_TRUE(seen.accepted);
    EXPECT_EQ(seen.chosen, "/tmp/x/new.syx");
    EXPECT_FALSE(windows.fileDialogs()[2].accepted);
}

}  // namespace
}  // namespace pelk::sim
