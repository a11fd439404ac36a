/*
 * Reads and writes a control's visible text by trying one Qt class after another with
 * qobject_cast, so the first cast that succeeds decides which call is used.
 */
#include "platform/qt/ControlText.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace pelk::qt {

QString controlText(const QWidget* control) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
    if (const auto* label = qobject_cast<const QLabel*>(control)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
    if (const auto* list = qobject_cast<const QComboBox*>(control)) return list->currentText();
    // A null control also ends here, since qobject_cast gives null for null.
    return {};
}

void setControlText(QWidget* control, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->setText(text);
    if (auto* label = qobject_cast<QLabel*>(control)) return label->setText(text);
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->setText(text);
    // Only top-level widgets get a title; other kinds stay unchanged.
    if (control->isWindow()) control->setWindowTitle(text);
}

}  // namespace pelk::qt
