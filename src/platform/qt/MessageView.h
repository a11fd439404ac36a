#pragma once
// The message view: a window listing the SysEx messages of a file or of the receive buffer
// (offset, length, maker, model, kind, whether whole), a hex view of the chosen message with its
// bytes as text beside it, and the totals; a view of a file opened from outside offers to send
// it. A view of bytes that grow polls their count and lists only what was added. Esc and Ctrl+W
// close it.

#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/WindowSystem.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;

// Declared only: the splitter's header must come before Qt's, whose "emit" would hide a member.
namespace pelk::requests {
class MessageSplitter;
struct ListedMessage;
}  // namespace pelk::requests

namespace pelk::qt {

class MessageTableModel;

class MessageView final : public QWidget {
public:
    // How often a view that follows its bytes looks at their count.
    static constexpr int kPollMilliseconds = 250;
    // The most bytes of one message the hex view shows.
    static constexpr std::size_t kHexLimit = 256 * 1024;

    // A window of its own, kept above parent and closed with it.
    MessageView(const QString& title, MessageViewSource source, QWidget* parent);
    ~MessageView() override;

    // Lists what the source holds beyond what is listed; starts again when it holds fewer bytes.
    void refresh();

    QTableView* table() const { return table_; }
    QPlainTextEdit* hexView() const { return hex_; }
    QLabel* totalsLabel() const { return totalsLabel_; }
    // The button that sends the file, nullptr when not offered; the instrument it names, nullptr
    // when none is recognised.
    QPushButton* sendButton() const { return sendButton_; }
    QLabel* instrumentLabel() const { return instrumentLabel_; }
    // The entries listed, in order.
    const std::vector<requests::ListedMessage>& entries() const;

private:
    void restart();
    void showSelected();
    void showTotals();

    MessageViewSource source_;
    std::unique_ptr<requests::MessageSplitter> splitter_;
    std::vector<requests::ListedMessage> ended_;  // entries the splitter has ended, not yet listed
    std::size_t endedRows_ = 0;                   // rows of entries the splitter had ended
    std::size_t endedBytes_ = 0;                  // where the last ended entry stops
    std::size_t fed_ = 0;
    std::size_t messages_ = 0;  // the totals of what is listed
    std::size_t problems_ = 0;
    bool listedOnce_ = false;

    MessageTableModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QPlainTextEdit* hex_ = nullptr;
    QLabel* totalsLabel_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    QLabel* instrumentLabel_ = nullptr;
    QTimer* poll_ = nullptr;
};

// Bytes as hex lines of 16, each led by the 8-digit hex offset of its first byte and followed by
// the same bytes as ASCII (a dot for any byte that is not printable).
std::string messageHexLines(std::span<const std::uint8_t> bytes, std::size_t offset);

}  // namespace pelk::qt
