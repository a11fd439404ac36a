// The modal parts of the Qt window system: message boxes, dialogs from templates with the
// operations on their controls, and the file dialogs.

#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <vector>

#include "platform/qt/ControlText.h"
#include "platform/qt/DialogWindow.h"
#include "platform/qt/FileDialogs.h"
#include "platform/qt/QtWindows.h"

namespace pelk::qt {

namespace {

// The default button's number sits in these four bits, counted from 0: 0x0100 shifted right by 8
// is 1, the second button.
constexpr unsigned kMessageBoxDefaultMask = 0x0F00;
// Windows' own numbers for the button sets. A type holds one of them together with an icon and a
// default button, which is why each part is masked out before it is compared.
constexpr unsigned MB_OKCANCEL = 0x0001;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x0002;
constexpr unsigned MB_RETRYCANCEL = 0x0005;

constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;

// Pairs Qt's button with the number the caller gets back for it.
struct BoxButton {
    QMessageBox::StandardButton button;
    int result;
    std::string_view label{};  // empty: the platform's own text
};

// The order of the entries matters: the default button's number in the type counts along this
// list, and messageBox() starts its search for the escape button at the last entry.
std::vector<BoxButton> boxButtons(unsigned type) {
    switch (type & kMessageBoxButtonMask) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {
            {QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    // The three-way questions the program asks are whether to save before going on, and what
    // becomes of bytes whose save dialog was cancelled.
    case MB_YESNOCANCEL:
        return {{QMessageBox::Save, IDYES, kSaveDiscardCancelLabels.yes},
                {QMessageBox::Discard, IDNO, kSaveDiscardCancelLabels.no},
                {QMessageBox::Cancel, IDCANCEL, kSaveDiscardCancelLabels.cancel}};
    case MB_SAVEDISCARDKEEP:
        return {{QMessageBox::Save, IDYES, kSaveDiscardKeepLabels.yes},
                {QMessageBox::Discard, IDNO, kSaveDiscardKeepLabels.no},
                {QMessageBox::Cancel, IDCANCEL, kSaveDiscardKeepLabels.cancel}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    // An unknown button set falls back to a single OK, so the list is never empty and messageBox()
    // may take its last entry.
    default: return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon boxIcon(unsigned type) {
    switch (type & kMessageBoxIconMask) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

}  // namespace

// Message boxes.

int QtWindows::messageBox(WindowHandle owner, std::string_view text, std::string_view caption,
                          unsigned type) {
    QMessageBox box(widget(owner));
    box.setWindowTitle(toQString(caption));
    // Without this Qt would guess the format, and a text containing something like "<b>" could be
    // shown as markup instead of as written.
    box.setTextFormat(Qt::PlainText);
    box.setText(toQString(text));
    box.setIcon(boxIcon(type));

    const std::vector<BoxButton> buttons = boxButtons(type);
    std::vector<QAbstractButton*> made;
    // Escape (or closing the box) means Cancel, or No where there is no Cancel, or the one button.
    std::size_t escape = buttons.size() - 1;
    // Settles the escape button along the way. Save, Discard, Cancel starts at Cancel, and the No
    // result of Discard does not displace it. Yes, No ends at No.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        made.push_back(box.addButton(buttons[i].button));
        if (!buttons[i].label.empty()) made.back()->setText(toQString(buttons[i].label));
        if (buttons[i].result == IDCANCEL) escape = i;
        if (buttons[i].result == IDNO && buttons[escape].result != IDCANCEL) escape = i;
    }
    // A number beyond the last button selects the first one.
    const std::size_t defaultIndex = (type & kMessageBoxDefaultMask) >> 8;
    box.setDefaultButton(qobject_cast<QPushButton*>(made[defaultIndex < made.size() ? defaultIndex : 0]));
    // False for Abort, Retry, Ignore, where escape still points at the last button, Ignore, which
    // must not be taken as the answer to Escape.
    const bool hasEscape =
        buttons.size() == 1 || buttons[escape].result == IDCANCEL || buttons[escape].result == IDNO;
    box.setEscapeButton(hasEscape ? made[escape] : nullptr);

    // The words are reported ahead of runModal(), whose own report to modalDuringHandOver()
    // carries none.
    const QString words = box.windowTitle() + QStringLiteral(": ") + box.text();
    modalDuringHandOver(&words);
    runModal(box);
    for (std::size_t i = 0; i < made.size(); ++i) {
        if (box.clickedButton() == made[i]) return buttons[i].result;
    }
    // Reached when the clicked button is none of those made here; the escape button's result
    // stands in for it, or Cancel where there is none.
    return hasEscape ? buttons[escape].result : IDCANCEL;
}

// Dialogs.

std::intptr_t QtWindows::dialogBox(std::string_view templateName, WindowHandle owner,
                                   DialogProcedure procedure) {
    // An empty lookup, an unknown template, a missing procedure and a failed build all return -1
    // without calling the procedure.
    const resources::DialogTemplate* dialogTemplate = lookup_ ? lookup_(templateName) : nullptr;
    if (dialogTemplate == nullptr || !procedure) return -1;

    // Taken before the dialog exists because the sink below has to carry it.
    const WindowHandle handle = newHandle();
    // Turns a control's notification into WM_COMMAND, with the id in the low word, the code in the
    // high word and the control's handle as lParam. Holding procedure by reference works because
    // this call does not return before the dialog is done.
    auto sink = [this, handle, &procedure](int id, unsigned code, QWidget* control) {
        procedure(handle, WM_COMMAND, makeWParam(static_cast<unsigned>(id), code),
                  static_cast<LParam>(handleOf(control)));
    };
    const std::unique_ptr<DialogWindow> dialog = DialogWindow::build(*dialogTemplate, widget(owner), sink);
    if (!dialog) return -1;

    // The dialog and its controls are registered before WM_INITDIALOG, whose handler already
    // reaches them by handle and id.
    dialogs_[handle] = dialog.get();
    std::vector<WindowHandle> controlHandles;
    for (QWidget* control : dialog->controls()) controlHandles.push_back(registerChild(control));

    QWidget* focus = dialog->firstFocusControl();
    // A nonzero answer accepts the proposed focus; 0 means that the procedure has placed the focus
    // itself.
    if (procedure(handle, WM_INITDIALOG, handleOf(focus), 0) != 0 && focus != nullptr) focus->setFocus();
    // The procedure may have called endDialog() during WM_INITDIALOG; such a dialog is never shown
    // and only its result is returned.
    if (!dialog->finished()) {
        dialog->place();
        runModal(*dialog);
    }

    // The handles go while the dialog still lives, since dialogs_ holds a plain pointer that would
    // outlast it.
    for (const WindowHandle control : controlHandles) children_.erase(control);
    dialogs_.erase(handle);
    return dialog->result();
}

void QtWindows::endDialog(WindowHandle dialogHandle, std::intptr_t result) {
    // The result reaches the caller through dialogBox(), which returns it after the modal loop. A
    // handle that is no open dialog is ignored.
    if (DialogWindow* found = dialog(dialogHandle)) found->finish(result);
}

void QtWindows::setDlgItemText(WindowHandle dialogHandle, int id, std::string_view text) {
    if (QWidget* item = dialogItem(dialogHandle, id)) setControlText(item, toQString(text));
}

std::string QtWindows::getDlgItemText(WindowHandle dialogHandle, int id) {
    const QWidget* item = dialogItem(dialogHandle, id);
    // An unknown dialog or item reads as an empty text, the same as an item whose text is empty.
    return item != nullptr ? controlText(item).toStdString() : std::string();
}

void QtWindows::checkDlgButton(WindowHandle dialogHandle, int id, bool checked) {
    // The cast accepts check boxes, radio buttons and push buttons alike; for another kind of
    // control the call does nothing.
    if (auto* button = qobject_cast<QAbstractButton*>(dialogItem(dialogHandle, id)))
        button->setChecked(checked);
}

bool QtWindows::isDlgButtonChecked(WindowHandle dialogHandle, int id) {
    const auto* button = qobject_cast<const QAbstractButton*>(dialogItem(dialogHandle, id));
    return button != nullptr && button->isChecked();
}

void QtWindows::enableDlgItem(WindowHandle dialogHandle, int id, bool enabled) {
    if (QWidget* item = dialogItem(dialogHandle, id)) item->setEnabled(enabled);
}

void QtWindows::setDlgItemRedraw(WindowHandle dialogHandle, int id, bool redraw) {
    QWidget* item = dialogItem(dialogHandle, id);
    if (item == nullptr) return;
    // While updates are off, a series of changes to the item draws nothing; switching them on
    // again asks for one repaint that shows the outcome.
    item->setUpdatesEnabled(redraw);
    if (redraw) item->update();
}

void QtWindows::comboInsertString(WindowHandle dialogHandle, int id, int index, std::string_view text) {
    auto* list = qobject_cast<QComboBox*>(dialogItem(dialogHandle, id));
    if (list == nullptr) return;
    // A negative index or one past the end appends: -1 in a list of 3 inserts at 3.
    const int at = index < 0 || index > list->count() ? list->count() : index;
    // Qt makes the first entry put into an empty list the current one, so the state before the
    // insertion has to be remembered.
    const bool hadSelection = list->currentIndex() >= 0;
    const QString entry = toQString(text);
    list->insertItem(at, entry);
    // The popup widens itself to its longest entry; the entry's tooltip holds it whole as well.
    list->setItemData(at, entry, Qt::ToolTipRole);
    // Inserting selects nothing by itself.
    if (!hadSelection) list->setCurrentIndex(-1);
}

void QtWindows::comboSetCurSel(WindowHandle dialogHandle, int id, int index) {
    auto* list = qobject_cast<QComboBox*>(dialogItem(dialogHandle, id));
    if (list == nullptr) return;
    // An index outside the list clears the selection instead of leaving the old one.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

int QtWindows::comboGetCurSel(WindowHandle dialogHandle, int id) {
    const auto* list = qobject_cast<const QComboBox*>(dialogItem(dialogHandle, id));
    // -1 stands both for no selection and for an item that is not a combo box.
    return list != nullptr ? list->currentIndex() : -1;
}

void QtWindows::trackbarSetRange(WindowHandle dialogHandle, int id, int minimum, int maximum, bool) {
    if (auto* slider = qobject_cast<QSlider*>(dialogItem(dialogHandle, id)))
        slider->setRange(minimum, maximum);
}

void QtWindows::trackbarSetPos(WindowHandle dialogHandle, int id, int position, bool) {
    // QSlider forces the value into its present range, so the range must be set first: 120 set
    // while the range is still Qt's 0 to 99 ends as 99.
    if (auto* slider = qobject_cast<QSlider*>(dialogItem(dialogHandle, id))) slider->setValue(position);
}

int QtWindows::trackbarGetPos(WindowHandle dialogHandle, int id) {
    const auto* slider = qobject_cast<const QSlider*>(dialogItem(dialogHandle, id));
    return slider != nullptr ? slider->value() : 0;
}

// File dialogs.

bool QtWindows::getOpenFileName(OpenFileName& record) {
    // The file dialog runs through runModal(), so it counts as a modal loop and messages posted
    // meanwhile still reach their windows.
    return runFileDialog(record, false, widget(record.owner),
                         [this](QDialog& dialog) { return runModal(dialog); });
}

bool QtWindows::getSaveFileName(OpenFileName& record) {
    return runFileDialog(record, true, widget(record.owner),
                         [this](QDialog& dialog) { return runModal(dialog); });
}

}  // namespace pelk::qt
