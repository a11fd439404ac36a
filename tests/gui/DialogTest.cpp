// Dialogs built from dialog templates: every template of the program renders with its
// controls in place, and the controls talk to the dialog procedure as the core expects.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QtTest/QTest>

#include "GuiSupport.h"
#include "platform/qt/DialogWindow.h"
#include "resources/Resources.h"

namespace pelk::guitest {
namespace {

using resources::ControlKind;
using resources::DialogControl;
using resources::DialogTemplate;
using resources::kStaticId;

// Compares dialogs built by the Qt shell with their templates and checks the messages their
// controls send. The program's own templates are walked control by control, while three small
// templates defined here serve the tests of messages, dialog units, failures and closing. Because
// dialogBox returns only when the dialog has ended, work on a visible dialog is queued from
// WM_INITDIALOG with a zero timer and runs inside the modal loop. The value given to endDialog
// then comes back as the result of dialogBox. Each test creates its own QtWindows, so no dialog
// state passes between them.
bool hasKind(const QWidget* widget, ControlKind kind) {
    switch (kind) {
    case ControlKind::Label: return qobject_cast<const QLabel*>(widget) != nullptr;
    case ControlKind::Edit: return qobject_cast<const QLineEdit*>(widget) != nullptr;
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton: {
        const auto* button = qobject_cast<const QPushButton*>(widget);
        // Both kinds are the same Qt class and differ only in isDefault, so a plain button that
        // has become the default is a mismatch too.
        return button != nullptr && button->isDefault() == (kind == ControlKind::DefaultPushButton);
    }
    case ControlKind::AutoRadioButton: return qobject_cast<const QRadioButton*>(widget) != nullptr;
    case ControlKind::AutoCheckBox: return qobject_cast<const QCheckBox*>(widget) != nullptr;
    case ControlKind::DropDownList: return qobject_cast<const QComboBox*>(widget) != nullptr;
    case ControlKind::Trackbar: return qobject_cast<const QSlider*>(widget) != nullptr;
    }
    return false;
}

// Push buttons, radio buttons and check boxes share the QAbstractButton branch. A widget of
// another class, such as a combo box or slider, gives an empty string.
QString shownText(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
    return {};
}

// Checks a shown dialog against its template.
void inspect(qt::QtWindows& windows, WindowHandle handle, const DialogTemplate& dialogTemplate) {
    SCOPED_TRACE(std::string(dialogTemplate.name));
    qt::DialogWindow* dialog = windows.dialog(handle);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle().toStdString(), dialogTemplate.caption);
    // Template sizes are in dialog units, which depend on the dialog's font, so the expected
    // pixels come from the dialog's own units and not from fixed numbers.
    const qt::DialogUnits units = dialog->units();
    EXPECT_EQ(dialog->size(), QSize(units.x(dialogTemplate.width), units.y(dialogTemplate.height)));
    EXPECT_EQ(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint), dialogTemplate.systemMenu);
    EXPECT_EQ(dialog->font().pointSize(), dialogTemplate.fontPointSize);

    // The loop indexes both lists with the same i, so unequal sizes must stop here. It also
    // requires the widgets to be kept in template order.
    ASSERT_EQ(dialog->controls().size(), dialogTemplate.controls.size());
    for (std::size_t i = 0; i < dialogTemplate.controls.size(); ++i) {
        const DialogControl& control = dialogTemplate.controls[i];
        const QWidget* widget = dialog->controls()[i];
        SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(control.id) + " \"" +
                     std::string(control.text) + "\"");
        EXPECT_TRUE(hasKind(widget, control.kind));
        EXPECT_TRUE(widget->isVisible());
        // Static controls share kStaticId, so looking one up by id could not single it out.
        if (control.id != kStaticId) {
            EXPECT_EQ(dialog->control(control.id), widget) << "ids are unique within a dialog";
        }
        // For these three kinds the template text is not what the widget shows: an edit and a list
        // show their contents, and a trackbar shows no text.
        if (control.kind != ControlKind::Edit && control.kind != ControlKind::DropDownList &&
            control.kind != ControlKind::Trackbar) {
            EXPECT_EQ(shownText(widget).toStdString(), control.text);
        }
        const QRect place = units.rect(control.rect);
        EXPECT_EQ(widget->pos(), place.topLeft());
        EXPECT_EQ(widget->width(), place.width());
        // In a dialog template the height of a drop-down list covers the opened list as well, so
        // the closed widget is not held to it.
        if (control.kind != ControlKind::DropDownList) {
            EXPECT_EQ(widget->height(), place.height());
        }
        EXPECT_TRUE(dialog->rect().contains(widget->geometry())) << "inside the dialog";
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            // An ampersand marks the shortcut letter and takes no room of its own: "&Channel" is
            // measured as "Channel".
            const QString text = QString(label->text()).remove(QLatin1Char('&'));
            EXPECT_LE(label->fontMetrics().horizontalAdvance(text), label->width())
                << "the label is not clipped";
        }
    }
}

TEST(GuiDialog, EveryTemplateOfTheProgramRendersEveryControlAtItsPlace) {
    ASSERT_FALSE(resources::allDialogTemplates().empty());
    for (const DialogTemplate* dialogTemplate : resources::allDialogTemplates()) {
        qt::QtWindows windows;
        int inspected = 0;
        const std::intptr_t result =
            windows.dialogBox(dialogTemplate->name, 0,
                              [&](WindowHandle handle, unsigned message, WParam, LParam) -> std::intptr_t {
                                  // Zero tells the caller that the message was not handled; only
                                  // initialisation matters here.
                                  if (message != WM_INITDIALOG) return 0;
                                  // The dialog is not yet visible during WM_INITDIALOG, so the
                                  // inspection waits for the modal loop. The handle is captured by
                                  // value because this call's parameters are gone when the timer
                                  // fires; the objects captured by reference outlive dialogBox. An
                                  // assertion that fails inside inspect returns only from inspect,
                                  // so endDialog is still reached and the test cannot hang.
                                  QTimer::singleShot(0, [&, handle] {
                                      inspect(windows, handle, *dialogTemplate);
                                      ++inspected;
                                      windows.endDialog(handle, 1);
                                  });
                                  return 1;
                              });
        EXPECT_EQ(result, 1) << dialogTemplate->name;
        // Shows that the queued inspection ran, and ran once, so a template cannot pass without
        // being looked at.
        EXPECT_EQ(inspected, 1) << dialogTemplate->name;
    }
}

// A template with every kind of control, two runs of radio buttons split by a label, and a
// third run started by its group flag.
constexpr DialogControl kControls[] = {
    {ControlKind::Label, kStaticId, "&Channel", {4, 4, 40, 8}, false, false},
    {ControlKind::Edit, 1017, "", {50, 4, 30, 12}, false, false},
    {ControlKind::AutoRadioButton, 1007, "256", {4, 20, 27, 10}, false, false},
    {ControlKind::AutoRadioButton, 1008, "512", {40, 20, 27, 10}, false, false},
    {ControlKind::Label, kStaticId, "Size", {80, 20, 30, 8}, false, false},
    {ControlKind::AutoRadioButton, 1009, "1K", {4, 32, 27, 10}, false, false},
    {ControlKind::AutoRadioButton, 1010, "4K", {40, 32, 27, 10}, false, true},
    {ControlKind::AutoCheckBox, 1020, "Check", {4, 44, 50, 10}, false, false},
    {ControlKind::DropDownList, 1005, "", {4, 56, 100, 60}, false, false},
    {ControlKind::Trackbar, 1028, "Slider1", {4, 76, 100, 15}, true, false},
    {ControlKind::DefaultPushButton, IDOK, "OK", {8, 100, 50, 14}, false, false},
    {ControlKind::PushButton, IDCANCEL, "Cancel", {72, 100, 50, 14}, false, false},
};
// 130 by 120 dialog units in an 8 point font; the size test works out its pixels from these
// numbers.
constexpr DialogTemplate kTestDialog{"IDD_TEST",      "Test Dialog", 130,   120,   8,
                                     "MS Sans Serif", true,          false, false, kControls};
// The width of zero makes this template impossible to build, which the failure test needs.
constexpr DialogTemplate kFlatDialog{"IDD_FLAT", "Flat", 0, 40, 8, "MS Sans Serif", false, false, false, {}};
// Has neither controls nor a close box, for the tests that end a dialog during initialisation.
constexpr DialogTemplate kPlainDialog{"IDD_PLAIN",     "Plain", 60,   40,   8,
                                      "MS Sans Serif", false,   true, true, {}};

// Handed to QtWindows as its template lookup. Names are matched exactly, and a name not found
// gives null, which dialogBox must turn into -1. The returned pointers stay valid because the
// templates have static storage.
const DialogTemplate* testTemplates(std::string_view name) {
    for (const DialogTemplate* dialog : {&kTestDialog, &kFlatDialog, &kPlainDialog}) {
        if (dialog->name == name) return dialog;
    }
    return nullptr;
}

// One WM_COMMAND taken apart: the id from the low word of wParam, the notification code from the
// high word, and whether lParam was non-zero, as it is for a message from a control.
struct Command {
    int id;
    unsigned code;
    bool fromControl;
};

TEST(GuiDialog, ControlsTalkToTheProcedureAsTheCoreExpects) {
    qt::QtWindows windows(testTemplates);
    std::vector<unsigned> messages;
    std::vector<Command> commands;
    WindowHandle firstFocus = 0;
    const std::intptr_t result = windows.dialogBox(
        "IDD_TEST", 0,
        [&](WindowHandle handle, unsigned message, WParam wParam, LParam lParam) -> std::intptr_t {
            messages.push_back(message);
            if (message == WM_INITDIALOG) {
                // WM_INITDIALOG carries in wParam the control that is to get the focus. It must be
                // edit 1017, as the label before it cannot take input.
                firstFocus = wParam;
                windows.setDlgItemText(handle, 1017, "12");
                // The three radio buttons belong to three groups, so all of them stay checked.
                // State set from code must send no command either: the expected list at the end
                // has none for these calls.
                windows.checkDlgButton(handle, 1007, true);
                windows.checkDlgButton(handle, 1009, true);
                windows.checkDlgButton(handle, 1010, true);
                // Position -1 appends, so index 2 is "Port 2", as checked further down.
                for (int i = 0; i < 3; ++i)
                    windows.comboInsertString(handle, 1005, -1, "Port " + std::to_string(i));
                windows.trackbarSetRange(handle, 1028, 0, 6, true);
                windows.trackbarSetPos(handle, 1028, 4, true);
                QTimer::singleShot(0, [&, handle] {
                    qt::DialogWindow* dialog = windows.dialog(handle);
                    EXPECT_EQ(windows.getDlgItemText(handle, 1017), "12");
                    EXPECT_EQ(windows.getDlgItemText(handle, IDCANCEL), "Cancel");
                    EXPECT_EQ(windows.handleOf(dialog->control(1017)), firstFocus);
                    EXPECT_EQ(dialog->focusWidget(), dialog->control(1017));

                    // Buttons 1007 and 1008 form one run, so this click clears 1007. Button 1009
                    // lies beyond the "Size" label and keeps its state.
                    qobject_cast<QRadioButton*>(dialog->control(1008))->click();
                    EXPECT_FALSE(windows.isDlgButtonChecked(handle, 1007)) << "same run of radio buttons";
                    EXPECT_TRUE(windows.isDlgButtonChecked(handle, 1008));
                    EXPECT_TRUE(windows.isDlgButtonChecked(handle, 1009)) << "a label ends the run";
                    // Clicked twice on purpose: the state does not change, yet each click must be
                    // reported, which gives two entries in the expected list.
                    qobject_cast<QRadioButton*>(dialog->control(1009))->click();
                    qobject_cast<QRadioButton*>(dialog->control(1009))->click();
                    EXPECT_TRUE(windows.isDlgButtonChecked(handle, 1009))
                        << "a second click keeps it checked";
                    EXPECT_TRUE(windows.isDlgButtonChecked(handle, 1010))
                        << "the group flag starts a new group";
                    windows.checkDlgButton(handle, 1010, false);
                    EXPECT_FALSE(windows.isDlgButtonChecked(handle, 1010));
                    qobject_cast<QCheckBox*>(dialog->control(1020))->click();
                    EXPECT_TRUE(windows.isDlgButtonChecked(handle, 1020));

                    EXPECT_EQ(windows.comboGetCurSel(handle, 1005), -1) << "inserting selects nothing";
                    // Selecting from code must stay silent; the single CBN_SELCHANGE expected
                    // comes from the activated signal below.
                    windows.comboSetCurSel(handle, 1005, 1);
                    EXPECT_EQ(windows.comboGetCurSel(handle, 1005), 1);
                    // The list has three entries, 0 to 2, so 7 is out of range and clears the
                    // earlier selection.
                    windows.comboSetCurSel(handle, 1005, 7);
                    EXPECT_EQ(windows.comboGetCurSel(handle, 1005), -1) << "out of range selects nothing";
                    auto* list = qobject_cast<QComboBox*>(dialog->control(1005));
                    EXPECT_EQ(list->itemText(2), "Port 2");
                    list->setCurrentIndex(2);
                    emit list->activated(2);
                    EXPECT_EQ(windows.trackbarGetPos(handle, 1028), 4);
                    EXPECT_EQ(qobject_cast<QSlider*>(dialog->control(1028))->maximum(), 6);

                    // Escape must arrive as an IDCANCEL command. The procedure below ends the
                    // dialog only for IDOK, so the dialog has to stay open.
                    QTest::keyClick(dialog, Qt::Key_Escape);
                    EXPECT_TRUE(dialog->isVisible()) << "Cancel is the procedure's to handle";
                    // Return in the edit presses the default button, OK, whose command ends the
                    // dialog with 7. It comes last because the dialog is finished afterwards.
                    QTest::keyClick(dialog->control(1017), Qt::Key_Return);
                });
                return 1;
            }
            if (message == WM_COMMAND) {
                commands.push_back({static_cast<int>(loWord(wParam)), hiWord(wParam), lParam != 0});
                if (loWord(wParam) == IDOK) windows.endDialog(handle, 7);
            }
            return 0;
        });
    EXPECT_EQ(result, 7);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), WM_INITDIALOG);
    // In the order of the actions above: 1008 once, 1009 twice, the check box, the list, Escape
    // and Return. An extra or missing notification changes the count and fails before the entries
    // are compared.
    const std::vector<std::pair<int, unsigned>> expected = {
        {1008, BN_CLICKED},    {1009, BN_CLICKED},     {1009, BN_CLICKED}, {1020, BN_CLICKED},
        {1005, CBN_SELCHANGE}, {IDCANCEL, BN_CLICKED}, {IDOK, BN_CLICKED},
    };
    ASSERT_EQ(commands.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(commands[i].id, expected[i].first) << i;
        EXPECT_EQ(commands[i].code, expected[i].second) << i;
        EXPECT_TRUE(commands[i].fromControl) << i;
    }
}

TEST(GuiDialog, SizeInDialogUnitsOfTheFontThatStandsInForMsSansSerif) {
    qt::QtWindows windows(testTemplates);
    windows.dialogBox(
        "IDD_TEST", 0, [&](WindowHandle handle, unsigned message, WParam, LParam) -> std::intptr_t {
            if (message != WM_INITDIALOG) return 0;
            const qt::DialogWindow* dialog = windows.dialog(handle);
            const QFont font = dialog->font();
            EXPECT_EQ(font.pointSize(), 8);
            // Where the named font is installed no substitute is needed, so the family is compared
            // only where it is absent.
            if (!QFontDatabase::families().contains("MS Sans Serif")) {
                EXPECT_EQ(QFontInfo(font).family(),
                          QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family());
            }
            const QFontMetrics metrics(font);
            const qt::DialogUnits units = dialog->units();
            EXPECT_EQ(units.baseY, metrics.height());
            // The average is taken over the 52 letters and left unrounded, so the allowed
            // difference of 0.5 accepts a base unit rounded to the nearest whole pixel.
            const double average =
                metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0;
            EXPECT_LE(std::abs(units.baseX - average), 0.5);
            // Four horizontal units make one base width and eight vertical units one base height.
            EXPECT_EQ(units.x(4), units.baseX);
            EXPECT_EQ(units.y(8), units.baseY);
            // Adding half the divisor rounds to the nearest pixel. With a baseX of 7, 130 units
            // give (910 + 2) / 4 = 228, where plain division would give 227.
            EXPECT_EQ(dialog->width(), (130 * units.baseX + 2) / 4);
            EXPECT_EQ(dialog->height(), (120 * units.baseY + 4) / 8);
            windows.endDialog(handle, 1);
            return 1;
        });
}

// Takes three ways to fail: an unknown name, a template of zero width and an empty procedure. Each
// must return -1 before the procedure is called or a modal window appears, and the modal depth
// must be back at zero.
TEST(GuiDialog, ATemplateThatCannotBeFoundOrBuiltFails) {
    qt::QtWindows windows(testTemplates);
    int calls = 0;
    // The comma operator counts the call and then returns 0.
    auto procedure = [&](WindowHandle, unsigned, WParam, LParam) -> std::intptr_t { return ++calls, 0; };
    ModalWatcher watcher;
    EXPECT_EQ(windows.dialogBox("IDD_NO_SUCH_DIALOG", 0, procedure), -1);
    EXPECT_EQ(windows.dialogBox("IDD_FLAT", 0, procedure), -1);
    EXPECT_EQ(windows.dialogBox("IDD_TEST", 0, DialogProcedure{}), -1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(watcher.seen(), 0);
    EXPECT_EQ(windows.modalDepth(), 0);
}

TEST(GuiDialog, EndedDuringInitialisationItNeverShows) {
    qt::QtWindows windows(testTemplates);
    ModalWatcher watcher;
    const std::intptr_t result = windows.dialogBox(
        "IDD_PLAIN", 0, [&](WindowHandle handle, unsigned message, WParam, LParam) -> std::intptr_t {
            // Ending here comes before the dialog is shown, so dialogBox must skip showing it and
            // still hand back the 5.
            if (message == WM_INITDIALOG) windows.endDialog(handle, 5);
            return 0;
        });
    EXPECT_EQ(result, 5);
    EXPECT_EQ(watcher.seen(), 0);
}

TEST(GuiDialog, TheCloseBoxIsCancelAndOnlyWhereTheTemplateHasASystemMenu) {
    qt::QtWindows windows(testTemplates);
    std::vector<int> commands;
    // Starts as true so that the check below can pass only if the procedure ran and found no close
    // box.
    bool plainHasCloseBox = true;
    windows.dialogBox(
        "IDD_PLAIN", 0, [&](WindowHandle handle, unsigned message, WParam, LParam) -> std::intptr_t {
            if (message == WM_INITDIALOG) {
                plainHasCloseBox = windows.dialog(handle)->windowFlags().testFlag(Qt::WindowCloseButtonHint);
                windows.endDialog(handle, 0);
            }
            return 0;
        });
    EXPECT_FALSE(plainHasCloseBox);
    const std::intptr_t result = windows.dialogBox(
        "IDD_TEST", 0, [&](WindowHandle handle, unsigned message, WParam wParam, LParam) -> std::intptr_t {
            if (message == WM_INITDIALOG) {
                EXPECT_TRUE(windows.dialog(handle)->windowFlags().testFlag(Qt::WindowCloseButtonHint));
                // Queued so that the close request meets a running modal loop, as a user's click
                // would.
                QTimer::singleShot(0, [&windows, handle] { windows.dialog(handle)->close(); });
            }
            if (message == WM_COMMAND) {
                commands.push_back(static_cast<int>(loWord(wParam)));
                // The close box only sends IDCANCEL; it is this call that ends the dialog. The
                // final check expects a single command, so ending must not raise another cancel.
                windows.endDialog(handle, 0);
            }
            return 0;
        });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(commands, std::vector<int>{IDCANCEL});
}

}  // namespace
}  // namespace pelk::guitest
