/*
 * Paints a row of sunken text panes, or a single pane over the full width in simple mode. The
 * setters store state and ask for a repaint through update(); paintEvent later draws from that
 * state alone. Edges and texts sit in separate vectors matched by index, so either may be the
 * longer, and partRect and partText give an empty result past the end.
 */
#include "platform/qt/StatusBarWidget.h"

#include <qdrawutil.h>

#include <QPainter>
#include <QStyle>

namespace pelk::qt {

namespace {

constexpr int kTextMargin = 4;
constexpr int kPartGap = 2;

void drawPane(QPainter& painter, const QRect& rect, const QString& text, const QPalette& palette) {
    qDrawShadePanel(&painter, rect, palette, true, 1);
    const QRect textRect = rect.adjusted(kTextMargin, 1, -kTextMargin, -1);
    // Text too wide for the pane ends in an ellipsis instead of running into the next pane.
    const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace

StatusBarWidget::StatusBarWidget(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

void StatusBarWidget::setParts(std::vector<int> rightEdges) {
    if (rightEdges.empty()) rightEdges.push_back(-1);
    rightEdges_ = std::move(rightEdges);
    update();
}

void StatusBarWidget::setPartText(std::size_t part, const QString& text) {
    if (texts_.size() <= part) texts_.resize(part + 1);
    texts_[part] = text;
    if (!simple_) update();
}

QString StatusBarWidget::partText(std::size_t part) const {
    return part < texts_.size() ? texts_[part] : QString();
}

void StatusBarWidget::setSimple(bool simple) {
    if (simple_ == simple) return;
    simple_ = simple;
    update();
}

void StatusBarWidget::setSimpleText(const QString& text) {
    simpleText_ = text;
    if (simple_) update();
}

// Every part but the first gives up the gap on its left: with edges {100, 200, -1} in a bar 300
// wide, part 1 starts at 102 and is 98 wide, and part 2 starts at 202 and is 98 wide. An edge at
// or left of the part's start gives an empty rectangle, which paintEvent skips.
QRect StatusBarWidget::partRect(std::size_t part) const {
    if (part >= rightEdges_.size()) return {};
    const int left = part == 0 ? 0 : rightEdges_[part - 1] + kPartGap;
    const int right = rightEdges_[part] < 0 ? width() : rightEdges_[part];
    if (right <= left) return {};
    return QRect(left, kPartGap, right - left, height() - kPartGap);
}

QSize StatusBarWidget::sizeHint() const { return {200, fontMetrics().height() + 3 * kPartGap + 2}; }

void StatusBarWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    if (simple_) {
        drawPane(painter, QRect(0, kPartGap, width(), height() - kPartGap), simpleText_, palette());
        return;
    }
    for (std::size_t part = 0; part < rightEdges_.size(); ++part) {
        const QRect rect = partRect(part);
        if (!rect.isEmpty()) drawPane(painter, rect, partText(part), palette());
    }
}

}  // namespace pelk::qt
