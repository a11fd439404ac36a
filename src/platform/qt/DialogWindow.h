#pragma once
// A modal dialog built from a dialog template: its caption, size and controls placed in dialog
// units of its font, and every command of its controls handed to a sink as WM_COMMAND would carry
// it (control id and notification code).

#include <QDialog>
#include <QFont>
#include <QRect>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "resources/Resources.h"

class QRadioButton;

namespace pelk::qt {

// The dialog base units of a font: the average width of its letters and its height in pixels.
// A dialog unit is a quarter of the first horizontally and an eighth of the second vertically.
struct DialogUnits {
    int baseX = 0;
    int baseY = 0;

    int x(int units) const;
    int y(int units) const;
    QRect rect(const resources::DialogRect& rect) const;
};

DialogUnits dialogUnits(const QFont& font);
// The font's base units, widened where a label of the template would not fit its width in them:
// a substitute font wider than the template's own must not clip the template's texts.
DialogUnits dialogUnits(const QFont& font, const resources::DialogTemplate& dialogTemplate);
// The template's font; a family the platform lacks (such as "MS Sans Serif") gives its sans font.
QFont dialogFont(const resources::DialogTemplate& dialogTemplate);

class DialogWindow final : public QDialog {
    struct BuildKey {
        explicit BuildKey() = default;
    };

public:
    using CommandSink = std::function<void(int id, unsigned code, QWidget* control)>;

    // The dialog of a template, owned by owner (may be nullptr); nullptr when it cannot be built.
    static std::unique_ptr<DialogWindow> build(const resources::DialogTemplate& dialogTemplate,
                                               QWidget* owner, CommandSink sink);
    DialogWindow(BuildKey key, const resources::DialogTemplate& dialogTemplate, QWidget* owner,
                 CommandSink sink);
    ~DialogWindow() override;

    const resources::DialogTemplate& dialogTemplate() const { return template_; }
    const DialogUnits& units() const { return units_; }
    // The first control with this id; nullptr when there is none (labels share kStaticId).
    QWidget* control(int id) const;
    // Every control, in template order.
    std::span<QWidget* const> controls() const { return controls_; }
    // The control that gets the focus first: the first one that takes the keyboard focus.
    QWidget* firstFocusControl() const;

    // Centres the dialog on its owner, or on the screen when it has none or asks to be centred.
    void place();
    // Ends the dialog with a result; the modal loop returns.
    void finish(std::intptr_t result);
    bool finished() const { return finished_; }
    std::intptr_t result() const { return result_; }

    // Enter without a default button, Esc and the close box become commands to the procedure.
    void accept() override;
    void reject() override;

private:
    QWidget* makeControl(const resources::DialogControl& control);
    void clickRadio(QRadioButton* button, int id);
    void linkLabelMnemonics();

    const resources::DialogTemplate& template_;
    CommandSink sink_;
    DialogUnits units_;
    std::vector<QWidget*> controls_;
    std::map<QRadioButton*, int> radioGroups_;
    bool finished_ = false;
    std::intptr_t result_ = 0;
};

}  // namespace pelk::qt
