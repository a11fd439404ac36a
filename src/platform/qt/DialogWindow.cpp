/*
 * Turns a dialog template into live Qt widgets and reports what the user does with them to a sink.
 * The constructor picks the font, derives pixel units from it, then makes and places the controls
 * in template order; that order also decides radio groups, label buddies and the first focus.
 * Clicks, list choices, Enter and Esc reach the sink as an id and a code. None of them closes the
 * dialog: that happens in finish(), which stores the result before the modal loop ends.
 */
#include "platform/qt/DialogWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <algorithm>

#include "core/Messages.h"
#include "platform/qt/ControlText.h"
#include "platform/qt/QtOwnership.h"

namespace pelk::qt {

namespace {

using resources::ControlKind;

// The constructor stores the template id under this name and control() searches by it.
constexpr char kControlIdProperty[] = "pelkControlId";
constexpr int kDefaultTrackbarMaximum = 100;

// Rounds value * numerator / denominator to the nearest integer, halves away from zero.
int scaleRounded(int value, int numerator, int denominator) {
    // The product is taken in 64 bits so that it cannot overflow int. Division truncates towards
    // zero, so half the denominator is added away from zero first: 7 * 6 / 4 is 10.5 and gives (42
    // + 2) / 4 = 11, while -7 gives -11. The denominator must be positive.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

bool hasMnemonic(const QString& text) {
    // A doubled ampersand is a literal one and is skipped as a pair, so "A && B" has no mnemonic
    // and "&File" has one. An ampersand at the very end marks nothing.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] != u'&') return true;
        ++i;
    }
    return false;
}

bool isRadio(const resources::DialogControl& control) { return control.kind == ControlKind::AutoRadioButton; }

}  // namespace

int DialogUnits::x(int units) const { return scaleRounded(units, baseX, 4); }
int DialogUnits::y(int units) const { return scaleRounded(units, baseY, 8); }

QRect DialogUnits::rect(const resources::DialogRect& rect) const {
    // Position and size are rounded separately, so a right edge can differ by a pixel from the
    // converted edge. With baseX 6, x 1 and width 1 both become 2 and the edge lies at 4, while
    // x(2) is 3.
    return QRect(x(rect.x), y(rect.y), x(rect.width), y(rect.height));
}

DialogUnits dialogUnits(const QFont& font) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    constexpr int kLetters = 52;
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QString::fromLatin1(kAlphabet));
    // Adding half of 52 rounds the average to the nearest pixel: a width of 340 gives 366 / 52 =
    // 7.
    return DialogUnits{.baseX = (width + kLetters / 2) / kLetters, .baseY = metrics.height()};
}

DialogUnits dialogUnits(const QFont& font, const resources::DialogTemplate& dialogTemplate) {
    DialogUnits units = dialogUnits(font);
    const QFontMetrics metrics(font);
    for (const resources::DialogControl& control : dialogTemplate.controls) {
        // A width of zero or less is skipped because the width is the divisor below.
        if (control.kind != ControlKind::Label || control.rect.width <= 0 || control.text.empty()) continue;
        QString text = toQString(control.text);
        text.remove(QLatin1Char('&'));
        // The smallest baseX that fits the text, rounded up. A text of 130 pixels in 60 units
        // needs (520 + 59) / 60 = 9, which makes the label 135 pixels wide; 8 would give just 120.
        const int needed =
            (metrics.horizontalAdvance(text) * 4 + control.rect.width - 1) / control.rect.width;
        // The widest need wins and scales the whole dialog horizontally, so the controls keep
        // their relative places.
        units.baseX = std::max(units.baseX, needed);
    }
    return units;
}

QFont dialogFont(const resources::DialogTemplate& dialogTemplate) {
    const QString family = toQString(dialogTemplate.fontName);
    QFont font = QFontDatabase::families().contains(family, Qt::CaseInsensitive)
                     ? QFont(family)
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Without a positive size in the template the font keeps its default size.
    if (dialogTemplate.fontPointSize > 0) font.setPointSize(dialogTemplate.fontPointSize);
    return font;
}

std::unique_ptr<DialogWindow> DialogWindow::build(const resources::DialogTemplate& dialogTemplate,
                                                  QWidget* owner, CommandSink sink) {
    if (dialogTemplate.width <= 0 || dialogTemplate.height <= 0) return nullptr;
    // make_unique needs a public constructor; the private BuildKey keeps other code from calling
    // it and so from passing by the size check.
    return std::make_unique<DialogWindow>(BuildKey{}, dialogTemplate, owner, std::move(sink));
}

// The dialog keeps a reference to the template, not a copy, so the template must outlive it.
// CustomizeWindowHint drops Qt's default title bar hints, which leaves the close button to
// templates with a system menu.
DialogWindow::DialogWindow(BuildKey, const resources::DialogTemplate& dialogTemplate, QWidget* owner,
                           CommandSink sink)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         (dialogTemplate.systemMenu ? Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                                                    : Qt::WindowFlags())),
      template_(dialogTemplate),
      sink_(std::move(sink)) {
    setWindowTitle(toQString(dialogTemplate.caption));
    // The font comes first because the units are measured from it, and the units come before any
    // geometry.
    setFont(dialogFont(dialogTemplate));
    units_ = dialogUnits(font(), dialogTemplate);
    setFixedSize(units_.x(dialogTemplate.width), units_.y(dialogTemplate.height));

    int group = 0;
    bool previousWasRadio = false;
    for (const resources::DialogControl& control : dialogTemplate.controls) {
        // A new group starts at a control with the group flag, or at a radio button that follows
        // another kind. Radio, radio, label, radio without flags gives the radios groups 1, 1 and
        // 2.
        if (control.group || (isRadio(control) && !previousWasRadio)) ++group;
        previousWasRadio = isRadio(control);
        QWidget* widget = makeControl(control);
        widget->setProperty(kControlIdProperty, control.id);
        widget->setGeometry(units_.rect(control.rect));
        if (control.kind == ControlKind::DropDownList) {
            // The template's height includes the dropped list; the closed box keeps its own height.
            widget->resize(widget->width(), widget->sizeHint().height());
        }
        if (auto* radio = qobject_cast<QRadioButton*>(widget)) radioGroups_[radio] = group;
        controls_.push_back(widget);
    }
    // Runs after the loop because a label's buddy comes later in the template.
    linkLabelMnemonics();
}

DialogWindow::~DialogWindow() = default;

QWidget* DialogWindow::makeControl(const resources::DialogControl& control) {
    const QString text = toQString(control.text);
    const int id = control.id;
    switch (control.kind) {
    case ControlKind::Label: {
        auto* label = makeChild<QLabel>(this, text);
        // Plain text keeps Qt from reading markup in a template's text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case ControlKind::Edit: {
        auto* edit = makeChild<QLineEdit>(this, text);
        return edit;
    }
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton: {
        auto* button = makeChild<QPushButton>(this, text);
        button->setAutoDefault(true);
        button->setDefault(control.kind == ControlKind::DefaultPushButton);
        // clicked comes from the user or from click(), not from setChecked(), so code that sets a
        // state sends no command.
        connect(button, &QPushButton::clicked, this, [this, id, button] { sink_(id, BN_CLICKED, button); });
        return button;
    }
    case ControlKind::AutoRadioButton: {
        auto* button = makeChild<QRadioButton>(this, text);
        // Qt would make all radio buttons of one parent exclude each other; clickRadio() does this
        // per group instead.
        button->setAutoExclusive(false);
        connect(button, &QRadioButton::clicked, this, [this, id, button] { clickRadio(button, id); });
        return button;
    }
    case ControlKind::AutoCheckBox: {
        auto* box = makeChild<QCheckBox>(this, text);
        connect(box, &QCheckBox::clicked, this, [this, id, box] { sink_(id, BN_CLICKED, box); });
        return box;
    }
    case ControlKind::DropDownList: {
        auto* list = makeChild<QComboBox>(this);
        list->view()->setTextElideMode(Qt::ElideNone);
        // The list shows as much of its entry as fits; the whole entry is its tooltip.
        connect(list, &QComboBox::currentIndexChanged, list, [list] { list->setToolTip(list->currentText()); });
        // activated reports a choice by the user, even of the same entry, and stays silent when
        // code changes the index.
        connect(list, &QComboBox::activated, this, [this, id, list] { sink_(id, CBN_SELCHANGE, list); });
        return list;
    }
    case ControlKind::Trackbar: {
        auto* slider = makeChild<QSlider>(this, Qt::Horizontal);
        slider->setRange(0, kDefaultTrackbarMaximum);
        if (control.ticks) {
            slider->setTickPosition(QSlider::TicksBelow);
            slider->setTickInterval(1);
        }
        // A slider draws no text, so the template's text is given to assistive tools.
        slider->setAccessibleName(text);
        return slider;
    }
    }
    // A kind without a case still yields a widget, so the constructor can place it and controls_
    // keeps one entry per template control.
    return makeChild<QWidget>(this);
}

void DialogWindow::clickRadio(QRadioButton* button, int id) {
    const int group = radioGroups_[button];
    for (const auto& [radio, radioGroup] : radioGroups_) {
        // A click on a radio button that is already on would turn it off, as auto-exclusion is
        // disabled; this sets it on again and clears the rest of its group. It happens before the
        // sink is called, which therefore sees the new state.
        if (radioGroup == group) radio->setChecked(radio == button);
    }
    sink_(id, BN_CLICKED, button);
}

void DialogWindow::linkLabelMnemonics() {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        auto* label = qobject_cast<QLabel*>(controls_[i]);
        if (label == nullptr || !hasMnemonic(label->text())) continue;
        for (std::size_t next = i + 1; next < controls_.size(); ++next) {
            // Controls that take no focus, such as further labels, are passed over, so the
            // mnemonic leads to the next control the user can work with.
            if (controls_[next]->focusPolicy() == Qt::NoFocus) continue;
            label->setBuddy(controls_[next]);
            break;
        }
    }
}

QWidget* DialogWindow::control(int id) const {
    // Labels share this id, so a search for it could not tell them apart.
    if (id == resources::kStaticId) return nullptr;
    for (QWidget* widget : controls_) {
        if (widget->property(kControlIdProperty).toInt() == id) return widget;
    }
    return nullptr;
}

QWidget* DialogWindow::firstFocusControl() const {
    for (QWidget* widget : controls_) {
        if (widget->focusPolicy() != Qt::NoFocus && widget->isEnabled()) return widget;
    }
    return nullptr;
}

void DialogWindow::place() {
    QWidget* owner = parentWidget();
    QRect area;
    if (owner != nullptr && owner->isVisible() && !template_.centred) {
        area = owner->frameGeometry();
    } else {
        const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
        if (screen != nullptr) area = screen->availableGeometry();
    }
    // With no screen to measure, the dialog stays where it is.
    if (area.isEmpty()) return;
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void DialogWindow::finish(std::intptr_t result) {
    // The result has its own field because QDialog::done() takes an int, which may be too narrow.
    // Both fields are set first so that code run by done() can already read them.
    result_ = result;
    finished_ = true;
    QDialog::done(0);
}

// Passes the command on and leaves the dialog open unless the sink calls finish(). The control is
// null when the template has none with this id. reject() works the same way.
void DialogWindow::accept() { sink_(IDOK, BN_CLICKED, control(IDOK)); }

void DialogWindow::reject() { sink_(IDCANCEL, BN_CLICKED, control(IDCANCEL)); }

}  // namespace pelk::qt
