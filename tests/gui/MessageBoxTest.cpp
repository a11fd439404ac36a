// Message boxes: text, caption, icon, buttons and owner, and the button's result.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include "GuiSupport.h"

namespace pelk::guitest {
namespace {

// Runs one message box per table entry. messageBox returns only once the box is closed, so the box
// is inspected and answered from a callback while the call is still waiting.
TEST(GuiMessageBox, TypeGivesIconButtonsDefaultAndResult) {
    struct Case {
        const char* what;
        unsigned type;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        // Compared with the box's own default; the button Enter would press.
        QMessageBox::StandardButton defaultButton;
        QMessageBox::StandardButton press;  // NoButton: Esc
        // What messageBox must return for that button, in Win32 numbers.
        int result;
    };
    using B = QMessageBox;
    // The Esc entries fix what closing without a choice means: OK when that's the only button, No
    // for Yes No, and Cancel where there is one. The flag 0x100 moves the default to the second
    // button, here Discard. Three-way questions show Save and Discard yet still return IDYES and
    // IDNO, so callers need not know about the wording.
    const Case cases[] = {
        {"error, OK", MB_OK | MB_ICONERROR, B::Critical, B::Ok, B::Ok, B::Ok, IDOK},
        {"Esc on OK alone", MB_OK | MB_ICONINFORMATION, B::Information, B::Ok, B::Ok, B::NoButton, IDOK},
        {"warning, OK Cancel", 0x1 | MB_ICONWARNING, B::Warning, B::Ok | B::Cancel, B::Ok, B::Cancel,
         IDCANCEL},
        {"question, Yes No", MB_YESNO | MB_ICONQUESTION, B::Question, B::Yes | B::No, B::Yes, B::No, IDNO},
        {"Yes No, Yes", MB_YESNO, B::NoIcon, B::Yes | B::No, B::Yes, B::Yes, IDYES},
        {"Esc on Yes No is No", MB_YESNO | MB_ICONQUESTION, B::Question, B::Yes | B::No, B::Yes, B::NoButton,
         IDNO},
        {"Save Discard Cancel, second default, Esc", MB_YESNOCANCEL | 0x100, B::NoIcon,
         B::Save | B::Discard | B::Cancel, B::Discard, B::NoButton, IDCANCEL},
        {"Save is Yes", MB_YESNOCANCEL | MB_ICONQUESTION, B::Question, B::Save | B::Discard | B::Cancel, B::Save,
         B::Save, IDYES},
        {"Discard is No", MB_YESNOCANCEL, B::NoIcon, B::Save | B::Discard | B::Cancel, B::Save, B::Discard, IDNO},
        {"Save Discard Keep: Save is Yes", MB_SAVEDISCARDKEEP | MB_ICONQUESTION, B::Question,
         B::Save | B::Discard | B::Cancel, B::Save, B::Save, IDYES},
        {"Save Discard Keep: Discard is No", MB_SAVEDISCARDKEEP, B::NoIcon, B::Save | B::Discard | B::Cancel,
         B::Save, B::Discard, IDNO},
        {"Save Discard Keep: Keep is Cancel", MB_SAVEDISCARDKEEP, B::NoIcon, B::Save | B::Discard | B::Cancel,
         B::Save, B::Cancel, IDCANCEL},
        {"Save Discard Keep: Esc keeps", MB_SAVEDISCARDKEEP, B::NoIcon, B::Save | B::Discard | B::Cancel, B::Save,
         B::NoButton, IDCANCEL},
        {"Retry Cancel", 0x5, B::NoIcon, B::Retry | B::Cancel, B::Retry, B::Retry, 4},
        {"Abort Retry Ignore", 0x2, B::NoIcon, B::Abort | B::Retry | B::Ignore, B::Abort, B::Ignore, 5},
    };
    for (const Case& entry : cases) {
        // New for each entry, so that the count of boxes seen starts from zero.
        qt::QtWindows windows;
        ModalWatcher watcher;
        // Must be set before messageBox is called, since nothing after that call runs until the
        // box is closed.
        watcher.then([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr) << entry.what;
            EXPECT_EQ(box->icon(), entry.icon) << entry.what;
            EXPECT_EQ(box->standardButtons(), entry.buttons) << entry.what;
            EXPECT_EQ(box->defaultButton(), box->button(entry.defaultButton)) << entry.what;
            EXPECT_EQ(box->windowModality(), Qt::ApplicationModal) << entry.what;
            // NoButton stands for Esc; reject() takes the path a dialog follows on that key.
            if (entry.press == B::NoButton) {
                box->reject();
            } else {
                box->button(entry.press)->click();
            }
        });
        EXPECT_EQ(windows.messageBox(0, "Text", "Caption", entry.type), entry.result) << entry.what;
        // Exactly one box: none would mean the checks in the callback never ran.
        EXPECT_EQ(watcher.seen(), 1) << entry.what;
    }
}

// The three-way questions' buttons carry their own words with mnemonics: Alt+S, Alt+D, Alt+K.
TEST(GuiMessageBox, ThreeWayQuestionsNameTheirButtonsWithMnemonics) {
    struct Case {
        unsigned type;
        QString save, discard, cancel;
    };
    // The third button is "&Keep" in one type and plain "Cancel", without a mnemonic, in the
    // other.
    const Case cases[] = {
        {MB_SAVEDISCARDKEEP | MB_ICONQUESTION, "&Save", "&Discard", "&Keep"},
        {MB_YESNOCANCEL | MB_ICONQUESTION, "&Save", "&Discard", "Cancel"},
    };
    for (const Case& entry : cases) {
        qt::QtWindows windows;
        ModalWatcher watcher;
        watcher.then([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->button(QMessageBox::Save)->text(), entry.save);
            EXPECT_EQ(box->button(QMessageBox::Discard)->text(), entry.discard);
            EXPECT_EQ(box->button(QMessageBox::Cancel)->text(), entry.cancel);
            // Holds for these two types, which carry no flag for the default button. With 0x100
            // added, the first test expects Discard as the default.
            EXPECT_NE(box->defaultButton(), box->button(QMessageBox::Discard)) << "Discard is never the default";
            box->button(QMessageBox::Save)->click();
        });
        EXPECT_EQ(windows.messageBox(0, "Text", "Pelk", entry.type), IDYES);
        EXPECT_EQ(watcher.seen(), 1);
    }
}

// Needs the running program for a real owner window, so the checks are a step handed to run().
TEST(GuiMessageBox, TextIsPlainAndTheOwnerIsTheParent) {
    QtProgram program;
    program.run({[&] {
        ModalWatcher watcher;
        watcher.then([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            EXPECT_EQ(box->windowTitle(), "MIDI Output Error");
            // The text holds tags, an ampersand and quotes on purpose. Qt guesses the format of a
            // text unless told, and taken as rich text the tags would vanish from view.
            EXPECT_EQ(box->text(), "<b>Device</b> & \"port\"\nsecond line");
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_EQ(box->parentWidget(), program.frame());
            box->button(QMessageBox::Ok)->click();
        });
        program.windows.messageBox(program.window(), "<b>Device</b> & \"port\"\nsecond line",
                                   "MIDI Output Error", MB_OK | MB_ICONERROR);
        // Sets the callback for the second box; it has to come after the first call has returned
        // and before the next one starts.
        watcher.then([&](QWidget* modal) {
            EXPECT_EQ(modal->parentWidget(), nullptr) << "no owner";
            qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
        });
        // Owner 0 must give a box without a parent even though a main window exists.
        program.windows.messageBox(0, "Unable to display dialog", "System Error",
                                   MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
        // The same watcher served both boxes, so the count adds up to two.
        EXPECT_EQ(watcher.seen(), 2);
        // Ends the program's message loop so that run() can return.
        program.windows.postQuitMessage(0);
    }});
}

}  // namespace
}  // namespace pelk::guitest
