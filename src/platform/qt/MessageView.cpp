// The splitter's header first: Qt's "emit" keyword would hide one of its members.
#include "requests/MessageList.h"
#include "platform/shell/MessageRows.h"

#include "platform/qt/MessageView.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPalette>
#include <QPushButton>
#include <QShortcut>
#include <QFontDatabase>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "platform/qt/ControlText.h"
#include "platform/qt/QtOwnership.h"

namespace pelk::qt {

namespace {

using requests::ListedMessage;

enum Column { Offset, Length, Maker, Model, Kind, Whole, ColumnCount };

constexpr const char* kHeaders[ColumnCount] = {"Offset", "Length", "Maker", "Model", "Kind", "Whole"};

}  // namespace

// The view's rows as the table's; they change only at the end.
class MessageTableModel final : public QAbstractTableModel {
public:
    explicit MessageTableModel(QWidget* parent) : QAbstractTableModel(parent), palette_(parent) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.rows().size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : ColumnCount; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
            return {};
        return QString::fromLatin1(kHeaders[section]);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows_.rows().size()) return {};
        const ListedMessage& row = rows_.rows()[static_cast<std::size_t>(index.row())];
        // A problem row takes the palette's own pair for marked text, readable in any scheme.
        if (role == Qt::BackgroundRole) return row.whole() ? QVariant() : palette_->palette().brush(QPalette::Highlight);
        if (role == Qt::ForegroundRole)
            return row.whole() ? QVariant() : palette_->palette().brush(QPalette::HighlightedText);
        if (role == Qt::TextAlignmentRole && (index.column() == Offset || index.column() == Length))
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole) return {};
        switch (index.column()) {
        case Offset: return QString::number(row.offset);
        case Length: return QString::number(row.length);
        case Maker: return toQString(row.maker);
        case Model: return toQString(row.model);
        case Kind: return toQString(row.kind);
        case Whole: return row.whole() ? QStringLiteral("yes") : toQString(requests::problemName(row.problem));
        default: return {};
        }
    }

    const shell::MessageRows& rows() const { return rows_; }

    // Reads what the source added and lists it; true when the bytes started again.
    bool refresh(const MessageViewSource& source) {
        std::optional<shell::MessageRows::Change> change = rows_.refresh(source);
        if (!change) return false;
        const std::size_t kept = std::min(change->kept, rows_.rows().size());
        if (kept < rows_.rows().size()) {
            beginRemoveRows({}, static_cast<int>(kept), static_cast<int>(rows_.rows().size()) - 1);
            rows_.dropFrom(kept);
            endRemoveRows();
        }
        if (!change->added.empty()) {
            beginInsertRows({}, static_cast<int>(kept), static_cast<int>(kept + change->added.size()) - 1);
            rows_.append(std::move(change->added));
            endInsertRows();
        }
        return change->restarted;
    }

private:
    const QWidget* palette_;  // the view, whose palette follows the desktop's
    shell::MessageRows rows_;
};

MessageView::MessageView(const QString& title, MessageViewSource source, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(std::move(source)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(title);
    resize(680, 500);

    auto* layout = makeChild<QVBoxLayout>(this);
    auto* splitter = makeChild<QSplitter>(this, Qt::Vertical);
    layout->addWidget(splitter, 1);

    model_ = makeChild<MessageTableModel>(this);
    table_ = makeChild<QTableView>(splitter);
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setVisible(false);
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { showSelected(); });

    hex_ = makeChild<QPlainTextEdit>(splitter);
    hex_->setReadOnly(true);
    hex_->setLineWrapMode(QPlainTextEdit::NoWrap);
    hex_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    auto* footer = makeChild<QWidget>(this);
    auto* foot = makeChild<QHBoxLayout>(footer);
    foot->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(footer);
    totalsLabel_ = makeChild<QLabel>(this);
    foot->addWidget(totalsLabel_, 1);
    if (source_.send) {
        if (!source_.instrument.empty()) {
            instrumentLabel_ = makeChild<QLabel>(this, QStringLiteral("Instrument: ") + toQString(source_.instrument));
            foot->addWidget(instrumentLabel_);
        }
        sendButton_ = makeChild<QPushButton>(this, toQString(source_.sendText));
        connect(sendButton_, &QPushButton::clicked, this, [this] { source_.send(); });
        foot->addWidget(sendButton_);
    }

    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = makeChild<QShortcut>(this, keys);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }

    refresh();
    if (!source_.follows) return;
    poll_ = makeChild<QTimer>(this);
    connect(poll_, &QTimer::timeout, this, [this] { refresh(); });
    poll_->start(kPollMilliseconds);
}

MessageView::~MessageView() = default;

const std::vector<ListedMessage>& MessageView::entries() const { return model_->rows().rows(); }

void MessageView::refresh() {
    if (model_->refresh(source_)) hex_->clear();
    showTotals();
    if (!table_->currentIndex().isValid() && model_->rowCount({}) > 0) table_->selectRow(0);
}

void MessageView::showSelected() {
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid()) {
        hex_->clear();
        return;
    }
    hex_->setPlainText(toQString(model_->rows().hexText(source_, static_cast<std::size_t>(current.row()))));
}

void MessageView::showTotals() { totalsLabel_->setText(toQString(model_->rows().totalsText(source_))); }

}  // namespace pelk::qt
