#pragma once
// A status window: a bar of parts along the bottom of its parent, each with a text, and a
// simple mode in which one pane across the whole bar shows a single text (the menu help).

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

    void setSimple(bool simple);
    bool isSimple() const { return simple_; }
    void setSimpleText(const QString& text);
    QString simpleText() const { return simpleText_; }

    // The rectangle of a part inside the bar; empty for a part that does not exist.
    QRect partRect(std::size_t part) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<int> rightEdges_{-1};
    std::vector<QString> texts_;
    bool simple_ = false;
    QString simpleText_;
};

}  // namespace pelk::qt
