// The status bar: the count, the menu help while a menu is open, and the progress bar.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>

#include "GuiSupport.h"
#include "app/StatusBar.h"
#include "transmit/Transmission.h"
#include "resources/Resources.h"

namespace pelk::guitest {
namespace {

// Compares the full menu text, with the & of the shortcut and any trailing blanks. It looks only
// at the menu's own actions, not into submenus, and returns null when nothing matches.
QAction* actionWithText(const QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

TEST(GuiStatusBar, MenuHelpFollowsTheHighlightAndTheCountComesBack) {
    QtProgram program;
    program.run({[&] {
        qt::StatusBarWidget* bar = program.statusBar();
        QMenuBar* menuBar = program.frame()->menuBar();

        QMenu* special = topMenu(menuBar, "&Special    ");
        ASSERT_NE(special, nullptr);
        // popup() returns at once, unlike exec(), so the test can check the bar line by line while
        // the menu is open.
        special->popup(QPoint(0, 0));
        EXPECT_TRUE(bar->isSimple()) << "an open menu takes the whole bar";
        EXPECT_EQ(bar->simpleText(), "") << "a menu title has no help";

        special->setActiveAction(program.frame()->commandAction(40025));
        EXPECT_EQ(bar->simpleText(), "Send a MIDI Reset Device Message");
        special->setActiveAction(program.frame()->commandAction(40026));
        EXPECT_EQ(bar->simpleText(), "Things Your Mom and Dad Never Told You About Pelk");

        // The count goes on behind the help and shows again when the menu closes.
        program.app.state.capture.bytesReceived = 512;
        // The count is written to its part while the help covers the bar. It must neither replace
        // the help now nor be lost when the menu closes.
        showReceivedCount(program.app);
        EXPECT_EQ(bar->simpleText(), "Things Your Mom and Dad Never Told You About Pelk");
        special->hide();
        EXPECT_FALSE(bar->isSimple());
        EXPECT_EQ(bar->partText(0), "Bytes Received 512");
        EXPECT_EQ(bar->partText(1), "");

        QMenu* transmit = topMenu(menuBar, "Transmit &File       ");
        transmit->popup(QPoint(0, 0));
        QAction* grayed = program.frame()->commandAction(40008);
        // Makes sure the item really is disabled; otherwise the check below would show nothing
        // about grayed items.
        ASSERT_FALSE(grayed->isEnabled());
        transmit->setActiveAction(grayed);
        EXPECT_EQ(bar->simpleText(), "Save Contents of Input Buffer to Disk")
            << "a grayed item shows its help too";
        transmit->hide();
        EXPECT_FALSE(bar->isSimple());

        QMenu* dumpRequest = topMenu(menuBar, "&Dump Request        ");
        dumpRequest->popup(QPoint(0, 0));
        dumpRequest->setActiveAction(actionWithText(dumpRequest, "&Korg"));
        EXPECT_TRUE(bar->isSimple());
        EXPECT_EQ(bar->simpleText(), "") << "a popup item has no help";

        QMenu* k5000 = subMenu(subMenu(dumpRequest, "Ka&wai"), "&K5000S");
        ASSERT_NE(k5000, nullptr);
        k5000->popup(QPoint(0, 0));
        // With a second menu open over the dump request menus, hiding this one must not end the
        // help display. The bar returns to its parts only after the last open menu is hidden.
        special->popup(QPoint(0, 0));
        special->setActiveAction(program.frame()->commandAction(40025));
        ASSERT_EQ(bar->simpleText(), "Send a MIDI Reset Device Message");
        special->hide();
        EXPECT_TRUE(bar->isSimple()) << "other menus are still open";
        // Walks through every request in the submenu, so a help text attached to any of their
        // numbers would be noticed. The failure message names the command number.
        for (QAction* request : k5000->actions()) {
            k5000->setActiveAction(request);
            EXPECT_EQ(bar->simpleText(), "") << request->data().toUInt() << " has no help text";
        }
        k5000->hide();
        dumpRequest->hide();
        EXPECT_FALSE(bar->isSimple());
        EXPECT_EQ(bar->partText(0), "Bytes Received 512");
        special->popup(QPoint(0, 0));  // still open when the program ends
        program.windows.postQuitMessage(0);
    }});
}

// The help shown for each kind of WM_MENUSELECT, as the window procedure passes it on.
TEST(GuiStatusBar, MenuHelpByKindOfHighlight) {
    QtProgram program;
    program.run({[&] {
        const WindowHandle bar = program.app.state.statusBar;
        qt::StatusBarWidget* widget = program.statusBar();
        // For WM_MENUSELECT the lParam is the menu's handle, and the wParam holds the item in its
        // low word and the flags in its high word.
        const LParam menu = static_cast<LParam>(program.windows.getMenu(program.window()));
        struct Case {
            const char* what;
            WParam wParam;
            LParam lParam;
            bool simple;
            const char* text;
        };
        // The flags outrank the number: 40025 has a help text as a command, but with MF_POPUP or
        // MF_SYSMENU the same number must give an empty bar.
        const Case cases[] = {
            {"command with help", makeWParam(40006, 0x80), menu, true, "Load and Transmit a SysEx File"},
            {"grayed command", makeWParam(40008, 0x83), menu, true, "Save Contents of Input Buffer to Disk"},
            {"checked command", makeWParam(40051, 0x88), menu, true,
             "Save Input Buffer to Disk at End Of File  (Hex F7)"},
            {"number without help", makeWParam(40007, 0x80), menu, true, ""},
            {"popup", makeWParam(40025, MF_POPUP | 0x80), menu, true, ""},
            {"separator", makeWParam(0, MF_SEPARATOR), menu, true, ""},
            {"system menu", makeWParam(40025, MF_SYSMENU | 0x80), menu, true, ""},
            {"menu closed", makeWParam(0, kMenuClosed), 0, false, ""},
        };
        for (const Case& entry : cases) {
            // Old text is put in first, so an empty result shows that menuHelp cleared the bar and
            // did not merely leave it alone.
            widget->setSimpleText("left over");
            program.windows.menuHelp(entry.wParam, entry.lParam, bar);
            EXPECT_EQ(widget->isSimple(), entry.simple) << entry.what;
            // Once the menu is closed the bar shows its parts again and the single text is hidden,
            // so that row checks only the mode.
            if (entry.simple) {
                EXPECT_EQ(widget->simpleText(), entry.text) << entry.what;
            }
        }
        // None of the calls above may have touched the count in the first part.
        EXPECT_EQ(widget->partText(0), "Bytes Received 0");
        program.windows.menuHelp(makeWParam(40006, 0x80), menu, 0);  // no bar: nothing happens
        program.windows.postQuitMessage(0);
    }});
}

TEST(GuiStatusBar, ProgressBarSitsInTheSecondPartWithRangeToHundred) {
    QtProgram program;
    program.run({[&] {
        const WindowHandle bar = program.app.state.statusBar;
        const WindowHandle progress = createProgressBar(program.app.windows, bar);
        auto* widget = qobject_cast<QProgressBar*>(program.windows.widget(progress));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget(), program.statusBar());
        EXPECT_TRUE(widget->isVisible());
        EXPECT_EQ(widget->minimum(), 0);
        EXPECT_EQ(widget->maximum(), 100);
        const Rect client = program.windows.clientRect(bar);
        // The bar starts at x 264 and 2 pixels below the top, and fills the rest of the client
        // area: with a width of 600 it would be 600 - 264 = 336 wide.
        EXPECT_EQ(widget->geometry(), QRect(264, client.top + 2, client.right - 264, client.bottom - 2));
        EXPECT_GE(widget->x(), program.statusBar()->partRect(1).left()) << "inside the second part";

        program.windows.setProgressPos(progress, 40);
        EXPECT_EQ(widget->value(), 40);
        // QProgressBar ignores a value outside its range, so 250 has to be limited to 100 before
        // it is set; passed on as it is, the bar would stay at 40.
        program.windows.setProgressPos(progress, 250);
        EXPECT_EQ(widget->value(), 100);

        program.windows.destroyWindow(progress);
        // The handle must stop leading to a widget as soon as destroyWindow returns, which is what
        // makes the late call below harmless.
        EXPECT_EQ(program.windows.widget(progress), nullptr);
        program.windows.setProgressPos(progress, 10);  // a destroyed bar takes nothing
        // The widget is gone from its parent at once, without another turn of the event loop.
        EXPECT_EQ(program.statusBar()->findChildren<QProgressBar*>().size(), 0);
        program.windows.postQuitMessage(0);
    }});
}

}  // namespace
}  // namespace pelk::guitest
