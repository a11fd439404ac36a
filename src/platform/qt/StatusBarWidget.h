#pragma once
// A status window: a bar of parts along the bottom of its parent, each with a text, and a
// simple mode in which one pane across the whole bar shows a single text (the menu help).
//
// A part is given the room its text needs as long as the bar has it, taken first from the
// parts' set widths; a text that still does not fit is shortened (the last part's in its middle,
// so that both its ends show) and shown whole as the tooltip over its part. Progress bars
// placed in the bar keep to its last part, beside its text when it has one.

#include <QString>
#include <QWidget>
#include <vector>

namespace pelk::qt {

class StatusBarWidget final : public QWidget {
public:
    explicit StatusBarWidget(QWidget* parent);

    // Right edges of the parts in pixels from the bar's left; -1 runs to the bar's right end.
    void setParts(std::vector<int> rightEdges);
    const std::vector<int>& parts() const { return rightEdges_; }
    // The text of a part; kept while the bar is in simple mode and shown again after it.
    void setPartText(std::size_t part, const QString& text);
    QString partText(std::size_t part) const;
    // The text of a part as it is drawn: the whole text, or shortened with "…".
    QString shownPartText(std::size_t part) const;
    // The tooltip over a point of the bar: the whole text of a part shown shortened; empty otherwise.
    QString toolTipAt(const QPoint& point) const;

    void setSimple(bool simple);
    bool isSimple() const { return simple_; }
    void setSimpleText(const QString& text);
    QString simpleText() const { return simpleText_; }

    // The rectangle of a part inside the bar, as drawn; empty for a part that does not exist.
    QRect partRect(std::size_t part) const;
    // The width that shows every part's text whole (and a progress bar), up to most of the screen's.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // Moves the progress bars into the last part, across its width.
    void placeProgressBars();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What a part needs to show its text whole (and the last part a progress bar beside it).
    int neededWidth(std::size_t part) const;
    bool holdsProgress() const;
    int progressWidth() const;
    // Where a part's text goes: the part, less the place of a progress bar in the last part.
    QRect textRect(std::size_t part) const;
    // Where progress bars go: the last part, or its right end when it has a text too.
    QRect progressRect() const;
    std::vector<int> drawnEdges() const;
    void changed();

    std::vector<int> rightEdges_{-1};
    std::vector<QString> texts_;
    bool simple_ = false;
    QString simpleText_;
};

}  // namespace pelk::qt
