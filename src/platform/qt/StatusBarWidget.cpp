/*
 * Draws a status bar as a row of sunken text panes, or as one pane with a single text in simple
 * mode, and places child progress bars in the last pane. Edges and texts are stored apart;
 * drawnEdges works out the real layout afresh from them, the width and the font. The part
 * rectangles build on it, so painting, tool tips and progress bars agree. New edges or texts go
 * through changed(), which renews the size hint, the progress bars and the picture together. The
 * list of edges must not be empty, as the last part is found from its size.
 */
#include "platform/qt/StatusBarWidget.h"

#include <qdrawutil.h>

#include <QHelpEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

namespace pelk::qt {

namespace {

constexpr int kTextMargin = 4;
constexpr int kPartGap = 2;
// A progress bar is given at least this many average characters' width.
constexpr int kProgressCharacters = 16;
// The bar asks for no more than this share of its screen's width to show its texts whole, or
// this many average characters' width where it has no screen.
constexpr int kWidestScreenPercent = 90;
constexpr int kWidestCharacters = 160;

void drawText(QPainter& painter, const QRect& rect, const QString& shown) {
    const QRect textRect = rect.adjusted(kTextMargin, 1, -kTextMargin, -1);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void drawPane(QPainter& painter, const QRect& rect, const QString& shown, const QPalette& palette) {
    qDrawShadePanel(&painter, rect, palette, true, 1);
    drawText(painter, rect, shown);
}

// The margins that drawText leaves on both sides are taken off first, so a pane of 100 has 92 for
// its text. A text that comes back unchanged was not cut, which toolTipAt relies on.
QString fitted(const QFontMetrics& metrics, const QString& text, int paneWidth, Qt::TextElideMode mode) {
    return metrics.elidedText(text, mode, std::max(0, paneWidth - 2 * kTextMargin));
}

}  // namespace

StatusBarWidget::StatusBarWidget(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

void StatusBarWidget::setParts(std::vector<int> rightEdges) {
    // An empty list becomes one part across the whole bar, so that progressRect can subtract one
    // from the size.
    if (rightEdges.empty()) rightEdges.push_back(-1);
    rightEdges_ = std::move(rightEdges);
    changed();
}

void StatusBarWidget::setPartText(std::size_t part, const QString& text) {
    // A text may be set for a part that does not exist yet: it is kept, and shows once setParts
    // makes enough parts.
    if (texts_.size() <= part) texts_.resize(part + 1);
    if (texts_[part] == text) return;
    texts_[part] = text;
    changed();
}

QString StatusBarWidget::partText(std::size_t part) const {
    return part < texts_.size() ? texts_[part] : QString();
}

QString StatusBarWidget::shownPartText(std::size_t part) const {
    const bool last = part + 1 == rightEdges_.size();
    // The last part is cut in its middle and keeps both ends; the others lose their end.
    return fitted(fontMetrics(), partText(part), textRect(part).width(), last ? Qt::ElideMiddle : Qt::ElideRight);
}

bool StatusBarWidget::holdsProgress() const {
    return !findChildren<QProgressBar*>(Qt::FindDirectChildrenOnly).isEmpty();
}

int StatusBarWidget::progressWidth() const { return kProgressCharacters * fontMetrics().averageCharWidth(); }

QRect StatusBarWidget::textRect(std::size_t part) const {
    QRect rect = partRect(part);
    if (part + 1 != rightEdges_.size() || !holdsProgress() || rect.isEmpty()) return rect;
    // With a progress width of 96 and a part covering 0 to 299, the text ends at 201 and the
    // progress bar starts at 204, one gap apart. In a very narrow part the text area shrinks to
    // one pixel but never turns empty.
    rect.setRight(std::max(rect.left(), rect.right() - progressWidth() - kPartGap));
    return rect;
}

QRect StatusBarWidget::progressRect() const {
    const std::size_t last = rightEdges_.size() - 1;
    QRect rect = partRect(last);
    // With no text beside it, the progress bar gets the whole last part.
    if (rect.isEmpty() || partText(last).isEmpty()) return rect;
    rect.setLeft(std::max(rect.left(), rect.right() + 1 - progressWidth()));
    return rect;
}

QString StatusBarWidget::toolTipAt(const QPoint& point) const {
    if (simple_) {
        const QString shown = fitted(fontMetrics(), simpleText_, width(), Qt::ElideRight);
        return shown != simpleText_ ? simpleText_ : QString();
    }
    for (std::size_t part = 0; part < rightEdges_.size(); ++part) {
        if (!partRect(part).contains(point)) continue;
        // The full text is offered only where the pane shows it shortened. A point in the gap
        // between two panes matches no part and gets no tip.
        return shownPartText(part) != partText(part) ? partText(part) : QString();
    }
    return {};
}

void StatusBarWidget::setSimple(bool simple) {
    // The parts and their texts stay stored while the simple text covers them, so switching back
    // needs only a repaint.
    if (simple_ == simple) return;
    simple_ = simple;
    update();
}

void StatusBarWidget::setSimpleText(const QString& text) {
    simpleText_ = text;
    if (simple_) update();
}

int StatusBarWidget::neededWidth(std::size_t part) const {
    const QString text = partText(part);
    // A text 60 pixels wide asks for 70: a margin of 4 on each side and 2 to spare. An empty text
    // asks for nothing.
    int needed = text.isEmpty() ? 0 : fontMetrics().horizontalAdvance(text) + 2 * kTextMargin + 2;
    // The last part holds a progress bar beside its text.
    if (part + 1 == rightEdges_.size() && holdsProgress()) needed += progressWidth() + kPartGap;
    return needed;
}

// Each part but the last keeps its set width, widened to what its text needs while the parts
// after it still get what theirs need; when the bar is too narrow for all, each takes at most
// half of what is left.
std::vector<int> StatusBarWidget::drawnEdges() const {
    // The loop leaves out the last entry, so the last part ends at the bar's right side whatever
    // edge was set for it.
    std::vector<int> edges(rightEdges_.size(), width());
    int left = 0;
    for (std::size_t part = 0; part + 1 < rightEdges_.size(); ++part) {
        // The set edge is measured from where the part really starts: if the first part grew to
        // 150, a second with edge 200 starts at 152 and has a set width of 48. A negative edge
        // asks for all that is left.
        const int set = rightEdges_[part] < 0 ? width() - left : rightEdges_[part] - left;
        int after = 0;
        for (std::size_t next = part + 1; next < rightEdges_.size(); ++next) after += neededWidth(next) + kPartGap;
        const int room = width() - left - after;
        const int needed = neededWidth(part);
        const int wanted = std::max(set, needed);
        int widthOfPart = wanted;
        // In a bar 300 wide whose last part needs 60, room is 238: a first part set to 250 but
        // needing 50 gets 238. If the last part needs 200, room is 98, and a first part needing
        // 180 gets 150, half the bar.
        if (wanted > room) widthOfPart = needed <= room ? room : std::max(room, std::min(needed, (width() - left) / 2));
        edges[part] = left + std::max(0, widthOfPart);
        left = edges[part] + kPartGap;
    }
    return edges;
}

QRect StatusBarWidget::partRect(std::size_t part) const {
    if (part >= rightEdges_.size()) return {};
    const std::vector<int> edges = drawnEdges();
    const int left = part == 0 ? 0 : edges[part - 1] + kPartGap;
    const int right = edges[part];
    // A part squeezed to nothing yields an empty rectangle, which the callers test before they
    // draw or place anything.
    if (right <= left) return {};
    return QRect(left, kPartGap, right - left, height() - kPartGap);
}

QSize StatusBarWidget::minimumSizeHint() const {
    int wanted = 0;
    for (std::size_t part = 0; part < rightEdges_.size(); ++part) {
        const int set = part + 1 < rightEdges_.size() && rightEdges_[part] >= 0
                            ? rightEdges_[part] - (part == 0 ? 0 : rightEdges_[part - 1] + kPartGap)
                            : 0;
        // The last part and those with a negative edge count only with what their content needs.
        // The total is capped below, so that a long text cannot force the window past its screen:
        // 1920 pixels allow 1728.
        wanted += std::max(set, neededWidth(part)) + kPartGap;
    }
    const QScreen* shownOn = screen();
    const int widest = shownOn != nullptr ? shownOn->availableGeometry().width() * kWidestScreenPercent / 100
                                          : kWidestCharacters * fontMetrics().averageCharWidth();
    return {std::min(wanted, widest), sizeHint().height()};
}

QSize StatusBarWidget::sizeHint() const { return {200, fontMetrics().height() + 3 * kPartGap + 2}; }

void StatusBarWidget::placeProgressBars() {
    const QRect place = progressRect();
    for (QProgressBar* bar : findChildren<QProgressBar*>(Qt::FindDirectChildrenOnly)) {
        // Without a place the progress bar keeps its old geometry. Otherwise only its left side
        // and width change; its top and height stay as its creator set them.
        if (place.isEmpty()) continue;
        bar->setGeometry(place.left(), bar->y(), width() - place.left(), bar->height());
    }
}

void StatusBarWidget::changed() {
    updateGeometry();
    placeProgressBars();
    update();
}

bool StatusBarWidget::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            // Ignoring the event lets Qt offer it to the parent widget.
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    // A child can be announced before its constructor has finished, when it is not yet
    // recognisable as a progress bar. So this only asks for a new layout and a repaint, which
    // measure later.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved ||
        event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
    return QWidget::event(event);
}

void StatusBarWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The parts are laid out from the current width, so the progress bars must follow each resize.
    placeProgressBars();
}

void StatusBarWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    if (simple_) {
        const QRect pane(0, kPartGap, width(), height() - kPartGap);
        drawPane(painter, pane, fitted(painter.fontMetrics(), simpleText_, pane.width(), Qt::ElideRight), palette());
        return;
    }
    for (std::size_t part = 0; part < rightEdges_.size(); ++part) {
        const QRect rect = partRect(part);
        if (rect.isEmpty()) continue;
        // The panel frames the whole part while the text keeps to textRect, leaving the progress
        // bar's place free inside the frame.
        qDrawShadePanel(&painter, rect, palette(), true, 1);
        drawText(painter, textRect(part), shownPartText(part));
    }
}

}  // namespace pelk::qt
