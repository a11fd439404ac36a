// The splitter's header first: Qt's "emit" keyword would hide one of its members.
#include "requests/MessageList.h"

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
using requests::MessageProblem;

// These numbers are the table's column indexes. data() switches on them and kHeaders follows the
// same order, so a new column needs its place before ColumnCount, a header and a case in data().
enum Column { Offset, Length, Maker, Model, Kind, Whole, ColumnCount };

constexpr const char* kHeaders[ColumnCount] = {"Offset", "Length", "Maker", "Model", "Kind", "Whole"};

// Only an "s" is added, so thing must have a regular plural: 1 gives "1 byte", while 0 and 2 give
// "0 bytes" and "2 bytes".
QString counted(std::size_t count, const char* thing) {
    return QString::number(count) + ' ' + QString::fromLatin1(thing) + (count == 1 ? "" : "s");
}

}  // namespace

// The entries as rows; the view changes them only at the end.
class MessageTableModel final : public QAbstractTableModel {
public:
    explicit MessageTableModel(QWidget* parent) : QAbstractTableModel(parent), palette_(parent) {}

    int rowCount(const QModelIndex& parent) const override {
        // A valid parent stands for a row, and rows of a flat table have no children, so only the
        // root index reports any.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : ColumnCount; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
            return {};
        return QString::fromLatin1(kHeaders[section]);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // The row is checked before anything else, so the roles below may use it freely.
        if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
        const ListedMessage& row = rows_[static_cast<std::size_t>(index.row())];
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

    const std::vector<ListedMessage>& rows() const { return rows_; }

    // Keeps the first `kept` rows and puts `added` after them.
    void replaceFrom(std::size_t kept, std::vector<ListedMessage> added) {
        // A kept beyond the end is cut down to the row count, which turns the call into a plain
        // append.
        kept = std::min(kept, rows_.size());
        if (kept < rows_.size()) {
            // Qt wants first and last row, both included, and wants the change between the begin
            // and end calls. With 5 rows, kept 3 and 4 added, rows 3 to 4 go and rows 3 to 6 come.
            beginRemoveRows({}, static_cast<int>(kept), static_cast<int>(rows_.size()) - 1);
            rows_.resize(kept);
            endRemoveRows();
        }
        // An empty insertion would name a last row ahead of its first, so nothing is announced for
        // it.
        if (added.empty()) return;
        beginInsertRows({}, static_cast<int>(kept), static_cast<int>(kept + added.size()) - 1);
        if (rows_.empty()) {
            rows_ = std::move(added);
        } else {
            rows_.insert(rows_.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
        }
        endInsertRows();
    }

    void clear() {
        // A reset makes attached views drop their current row, which is why refresh() later finds
        // none and selects row 0 again.
        beginResetModel();
        rows_.clear();
        endResetModel();
    }

private:
    const QWidget* palette_;  // the view, whose palette follows the desktop's
    std::vector<ListedMessage> rows_;
};

std::string messageHexLines(std::span<const std::uint8_t> bytes, std::size_t offset) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() / 16 * 60 + 60);
    for (std::size_t line = 0; line < bytes.size(); line += 16) {
        const std::size_t at = offset + line;
        // Eight hex digits, highest first, from the low 32 bits of the offset: 0x1A0 becomes
        // 000001A0.
        for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(at >> shift) & 0xF];
        text += ' ';
        const std::size_t end = std::min(bytes.size(), line + 16);
        for (std::size_t i = line; i < end; ++i) {
            text += ' ';
            text += kDigits[bytes[i] >> 4];
            text += kDigits[bytes[i] & 0xF];
        }
        // A short last line is padded by three columns per missing byte plus the gap of two, so
        // that its text starts under that of the full lines. A line of 3 bytes gets 13 * 3 + 2 =
        // 41 spaces, a full one gets 2.
        text.append((line + 16 - end) * 3 + 2, ' ');
        for (std::size_t i = line; i < end; ++i) text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
        text += '\n';
    }
    return text;
}

// Builds the widgets first, since restart() and refresh() at the end already write to the model,
// the hex view and the totals label.
MessageView::MessageView(const QString& title, MessageViewSource source, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(std::move(source)) {
    // Closing only hides the view unless its maker sets this attribute afterwards, as
    // QtWindows::showMessageView does.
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
    // This must follow setModel(), which gives the table a new selection model; a connection made
    // earlier would listen to the old one.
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
    // Without a send function there is neither a button nor an instrument label, and both pointers
    // stay nullptr for the accessors.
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

    // restart() creates the splitter that refresh() feeds, so it has to run first.
    restart();
    refresh();
    // A source that does not grow is read in full by the refresh above and needs no timer.
    if (!source_.follows) return;
    poll_ = makeChild<QTimer>(this);
    connect(poll_, &QTimer::timeout, this, [this] { refresh(); });
    poll_->start(kPollMilliseconds);
}

// Defined here, where the splitter's type is complete; the header only declares it, and the
// unique_ptr must be able to delete it.
MessageView::~MessageView() = default;

const std::vector<ListedMessage>& MessageView::entries() const { return model_->rows(); }

void MessageView::restart() {
    // The splitter reports each message it has ended. The callback only collects it and notes
    // where it stops; refresh() turns the collection into rows once feeding is done.
    splitter_ = std::make_unique<requests::MessageSplitter>([this](const ListedMessage& message) {
        ended_.push_back(message);
        endedBytes_ = message.offset + message.length;
    });
    ended_.clear();
    endedRows_ = 0;
    endedBytes_ = 0;
    fed_ = 0;
    listedOnce_ = false;
    model_->clear();
    hex_->clear();
}

// Lists in two parts: entries the splitter has ended, which stay as they are, and the tail after
// them, which is listed anew in each pass that has something to add.
void MessageView::refresh() {
    const std::size_t size = source_.size ? source_.size() : 0;
    // Fewer bytes than were already fed means that the earlier contents are gone, so the rows and
    // the splitter's state no longer apply and everything is read from the start.
    if (size < fed_) restart();
    // Nothing new, so nothing to do. listedOnce_ lets the first pass through even for an empty
    // source, so that the totals show zeros instead of an empty label.
    if (size == fed_ && listedOnce_) return;
    listedOnce_ = true;

    const std::vector<std::uint8_t> added = source_.read(fed_, size - fed_);
    splitter_->feed(added);
    // Advances by what was really read, not by what was asked for, so bytes missing from a short
    // read are asked for again at the next pass.
    fed_ += added.size();

    // The entry under way has not ended: list it from its own bytes, read again.
    const std::vector<std::uint8_t> tailBytes = source_.read(endedBytes_, fed_ - endedBytes_);
    // The list is made from the tail's bytes alone, so its offsets count from the tail's start. If
    // the last ended entry stops at 40, an entry at 0 is moved to 40 in the next line.
    requests::MessageList tail = requests::listMessages(tailBytes);
    for (ListedMessage& entry : tail.messages) entry.offset += endedBytes_;
    // A message still arriving is not yet missing its end.
    const bool arriving = source_.follows && !tail.messages.empty() &&
                          tail.messages.back().problem == MessageProblem::MissingEnd;
    // Only a source that follows its bytes can still deliver the end; in a fixed one a missing end
    // remains a problem. The count is lowered along with the mark so that the totals agree with
    // the rows.
    if (arriving) {
        tail.messages.back().problem = MessageProblem::None;
        --tail.totals.problems;
    }

    // Assigned rather than added up, because the tail was also part of the previous pass and would
    // otherwise count twice.
    messages_ = splitter_->totals().messages + tail.totals.messages;
    problems_ = splitter_->totals().problems + tail.totals.problems;

    std::vector<ListedMessage> rows = std::exchange(ended_, {});
    // Rows from here on showed the previous tail and are replaced. With 3 ended rows and one under
    // way, the end of that one followed by a new start gives kept 3 and endedRows_ 4: row 3 is
    // written again as ended and row 4 is the new tail.
    const std::size_t kept = endedRows_;
    endedRows_ += rows.size();
    rows.insert(rows.end(), std::make_move_iterator(tail.messages.begin()), std::make_move_iterator(tail.messages.end()));
    model_->replaceFrom(kept, std::move(rows));
    showTotals();
    // Selecting the row also fills the hex view, through the selection signal and showSelected().
    if (!table_->currentIndex().isValid() && model_->rowCount({}) > 0) table_->selectRow(0);
}

// The bytes are not kept with the rows but read from the source again at each choice.
void MessageView::showSelected() {
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid() || static_cast<std::size_t>(current.row()) >= model_->rows().size()) {
        hex_->clear();
        return;
    }
    const ListedMessage& entry = model_->rows()[static_cast<std::size_t>(current.row())];
    // A message longer than kHexLimit is cut and the rest is told in a last line: of 300000 bytes,
    // 262144 are shown and 37856 are reported as not shown.
    const std::size_t shown = std::min(entry.length, kHexLimit);
    const std::vector<std::uint8_t> bytes = source_.read(entry.offset, shown);
    std::string text = messageHexLines(bytes, entry.offset);
    if (shown < entry.length) text += "(" + std::to_string(entry.length - shown) + " more bytes not shown)\n";
    hex_->setPlainText(toQString(text));
}

void MessageView::showTotals() {
    // Gives, for example, "3 messages, 120 bytes, 1 problem". The bytes are those read so far,
    // including an entry still under way.
    QString text = counted(messages_, "message") + ", " + counted(fed_, "byte") + ", " + counted(problems_, "problem");
    if (source_.midiFile) text += "; " + counted(source_.ignoredEvents, "other event") + " of the MIDI file ignored";
    totalsLabel_->setText(text);
}

}  // namespace pelk::qt
