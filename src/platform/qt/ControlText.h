#pragma once
// Texts between the core's UTF-8 strings and the Qt controls.

#include <QString>
#include <string_view>

class QWidget;

namespace pelk::qt {

inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The text a control shows: an edit field's contents, a label's or a button's text, the
// chosen entry of a list; empty for other controls.
QString controlText(const QWidget* control);
// Sets that text; for a window, its title.
void setControlText(QWidget* control, const QString& text);

}  // namespace pelk::qt
