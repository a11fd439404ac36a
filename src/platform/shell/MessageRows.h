#pragma once
// What a message view lists, without any window: the entries of the view's bytes as rows, kept
// up with bytes that grow (the entries that have ended are listed once; the one still arriving
// is listed again from its own bytes each time), the totals line and the hex lines of one entry.
// The Qt and Win32 message views draw these.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/WindowSystem.h"
#include "requests/MessageList.h"

namespace pelk::shell {

// Bytes as hex lines of 16, each led by the 8-digit hex offset of its first byte and followed by
// the same bytes as ASCII (a dot for any byte that is not printable).
std::string messageHexLines(std::span<const std::uint8_t> bytes, std::size_t offset);

class MessageRows {
public:
    // The most bytes of one entry the hex lines show.
    static constexpr std::size_t kHexLimit = 256 * 1024;

    // How the rows change: those from kept on go, added come after them.
    struct Change {
        std::size_t kept = 0;
        std::vector<requests::ListedMessage> added;
        bool restarted = false;  // the bytes started again: nothing listed before holds
    };

    MessageRows();
    ~MessageRows();
    MessageRows(const MessageRows&) = delete;
    MessageRows& operator=(const MessageRows&) = delete;

    // Reads what the source holds beyond what was read (all of it again when it holds fewer bytes
    // than before); nothing when nothing changed since the last call. The rows change only when
    // the change is applied.
    std::optional<Change> refresh(const MessageViewSource& source);
    // Drops the rows from change.kept on; then adds change.added.
    void dropFrom(std::size_t kept);
    void append(std::vector<requests::ListedMessage> added);
    void apply(Change change);

    const std::vector<requests::ListedMessage>& rows() const { return rows_; }
    // "3 messages, 1024 bytes, 0 problems" as listed, and the MIDI file's other events.
    std::string totalsText(const MessageViewSource& source) const;
    // The hex lines of the entry of that row, at most kHexLimit bytes of it and a line saying how
    // many more there are; empty for a row that is not there.
    std::string hexText(const MessageViewSource& source, std::size_t row) const;

private:
    void restart();

    std::unique_ptr<requests::MessageSplitter> splitter_;
    std::vector<requests::ListedMessage> ended_;  // entries the splitter has ended, not yet listed
    std::vector<requests::ListedMessage> rows_;
    std::size_t endedRows_ = 0;   // rows of entries the splitter had ended
    std::size_t endedBytes_ = 0;  // where the last ended entry stops
    std::size_t fed_ = 0;
    std::size_t messages_ = 0;  // the totals of what is listed
    std::size_t problems_ = 0;
    bool listedOnce_ = false;
};

}  // namespace pelk::shell
