/*
 * Turns a raw SysEx file, a Standard MIDI File or standard input into a text, hex or JSON report
 * and an exit status. The exported string helpers do no I/O. describeFile puts its bytes behind
 * InfoSource, whether they lie in an open file or in memory, and runs a MessageSplitter over them
 * twice: first for the totals that head the report, then to list the messages through Report. Hex
 * lines are read again from the same source while the second pass is running. Complaints about the
 * content go to console.err only after the report has been flushed.
 */
#include "SyxInfo.h"

#include <istream>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <istream>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "Files.h"

namespace pelk::cli {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// High nibble first, always two digits: 0x5A gives "5A" and 0x07 gives "07".
void appendHex(std::string& text, std::uint8_t byte) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
}

// Only a count of exactly 1 takes the singular, so zero reads "0 messages".
std::string counted(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

// The length of the UTF-8 sequence that starts text[at], or 0 when none does.
std::size_t utf8Length(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned value = 0;
    if (byte < 0x80) return 1;
    if ((byte & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, value = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, value = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, value = byte & 0x07;
    } else {
        // A continuation byte (80 to BF) cannot start a sequence, and F8 to FF do not occur in
        // UTF-8.
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid; this also keeps the loop below
    // inside the view.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3F);
    }
    // Well-formed bits are not enough. C0 80 decodes to 0, below the two-byte minimum of 0x80, so
    // it is overlong; ED A0 80 decodes to 0xD800, a surrogate; F4 90 80 80 decodes to 0x110000,
    // past the last code point.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string syxSummaryLine(std::string_view fileName, std::size_t bytes, std::size_t messages) {
    return printable(fileName) + ": " + std::to_string(bytes) + " bytes, " +
           counted(messages, "message", "messages") + '\n';
}

// Stray bytes get a short line and return before maker, model and problem are looked at. A stretch
// of 3 at offset 6 reads "  offset 6, length 3: not System Exclusive (no leading F0)".
std::string syxMessageLine(const ListedMessage& message) {
    std::string line =
        "  offset " + std::to_string(message.offset) + ", length " + std::to_string(message.length);
    if (!message.sysEx()) return line + ": not System Exclusive (no leading F0)\n";
    line += ": ";
    line += message.maker.empty() ? std::string("no maker ID") : message.maker;
    if (!message.model.empty()) line += ' ' + std::string(message.model);
    if (!message.kind.empty()) line += ", " + std::string(message.kind);
    if (message.problem == MessageProblem::MissingEnd) line += " [no F7 at the end]";
    if (message.problem == MessageProblem::CutShort) line += " [cut short by a status byte]";
    line += '\n';
    return line;
}

// Built from the same line helpers as describeFile, so a change to their wording shows in both.
std::string formatSyxReport(std::string_view fileName, std::span<const std::uint8_t> bytes) {
    const requests::MessageList list = requests::listMessages(bytes);
    std::string report = syxSummaryLine(fileName, bytes.size(), list.totals.messages);
    for (const ListedMessage& message : list.messages) report += syxMessageLine(message);
    return report;
}

std::string hexLines(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::string text;
    // A full line takes 62 characters: 4 spaces, 8 offset digits, a space, 16 times 3 for the
    // bytes and the newline. 64 for each full line plus 64 for a partial last one therefore avoids
    // regrowth: 20 bytes reserve 128 and use 62 + 26 = 88.
    text.reserve(bytes.size() / 16 * 64 + 64);
    for (std::size_t line = 0; line < bytes.size(); line += 16) {
        const std::size_t at = offset + line;
        text += "    ";
        // Eight digits from the top nibble down, so offset 0x1230 prints as 00001230. Only the low
        // 32 bits of the offset are shown.
        for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(at >> shift) & 0x0F];
        text += ' ';
        const std::size_t end = std::min(bytes.size(), line + 16);
        for (std::size_t i = line; i < end; ++i) {
            text += ' ';
            appendHex(text, bytes[i]);
        }
        text += '\n';
    }
    return text;
}

std::string jsonString(std::string_view text) {
    std::string json = "\"";
    // There is no step in the loop head: each branch moves at itself, by one byte or by a whole
    // sequence. A new branch must do so too, or the loop never ends.
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const std::size_t length = utf8Length(text, at);
        if (length == 0) {
            // The literal puts two backslashes and an x into the JSON, so a parser gives back the
            // visible text \xFF for a byte FF. Only one byte is consumed, and decoding starts
            // afresh at the next one.
            json += "\\\\x";
            appendHex(json, byte);
            ++at;
            continue;
        }
        // Valid sequences beyond ASCII are copied unescaped; JSON allows that, and it keeps names
        // readable.
        if (length > 1) {
            json.append(text.substr(at, length));
            at += length;
            continue;
        }
        ++at;
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += static_cast<char>(byte);
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            json += "\\u00";
            appendHex(json, byte);
            continue;
        }
        json += static_cast<char>(byte);
    }
    json += '"';
    return json;
}

namespace {

// An empty text means there is nothing to tell, so scripts see null and not "".
std::string jsonOrNull(std::string_view text) { return text.empty() ? std::string("null") : jsonString(text); }

}  // namespace

std::string jsonMessage(const ListedMessage& message) {
    return "{\"offset\": " + std::to_string(message.offset) + ", \"length\": " + std::to_string(message.length) +
           ", \"maker\": " + jsonOrNull(message.maker) + ", \"model\": " + jsonOrNull(message.model) +
           ", \"kind\": " + jsonOrNull(message.kind) + ", \"whole\": " + (message.whole() ? "true" : "false") +
           ", \"problem\": " + jsonOrNull(requests::problemName(message.problem)) + "}";
}

// The names cross over: totals.messages is written as sysExMessages, while entries is written as
// messages.
std::string jsonTotals(const MessageTotals& totals, std::size_t entries) {
    return "{\"messages\": " + std::to_string(entries) + ", \"sysExMessages\": " + std::to_string(totals.messages) +
           ", \"bytes\": " + std::to_string(totals.bytes) + ", \"problems\": " + std::to_string(totals.problems) + "}";
}

// The three tests look at one field, so an entry raises at most one counter, and an entry with any
// other value raises none.
void ProblemCounts::add(const ListedMessage& message) {
    if (message.problem == MessageProblem::MissingEnd) ++missingEnd;
    if (message.problem == MessageProblem::CutShort) ++cutShort;
    if (message.problem == MessageProblem::Stray) ++stray;
}

// Gives an empty text when the counters are all zero, so callers test any() first. With missingEnd
// 1 and stray 2 it gives "1 message without F7 at the end, 2 stretches of stray bytes".
std::string problemsText(const ProblemCounts& counts) {
    std::vector<std::string> parts;
    if (counts.missingEnd > 0)
        parts.push_back(counted(counts.missingEnd, "message", "messages") + " without F7 at the end");
    if (counts.cutShort > 0)
        parts.push_back(counted(counts.cutShort, "message", "messages") + " cut short by a status byte");
    if (counts.stray > 0) parts.push_back(counted(counts.stray, "stretch", "stretches") + " of stray bytes");
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : ", ") + parts[i];
    return text;
}

}  // namespace pelk::cli

namespace pelk::cli {

namespace {

// The piece a file is read in, and the size of output gathered before it is written.
constexpr std::size_t kPiece = 64 * 1024;

// The bytes info lists: a .syx file read where it lies, or the SysEx of a Standard MIDI File.
class InfoSource {
public:
    // The descriptor is borrowed, not owned: whoever opened it must keep it open as long as this
    // object is used.
    explicit InfoSource(int fd) : fd_(fd) {}
    explicit InfoSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    // Up to buffer.size() bytes at offset; -1 with errno set on an error.
    long read(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
        // Every read names its own offset, so addHex can read in the middle of split() without
        // upsetting the outer loop.
        if (fd_ >= 0) return readAt(fd_, offset, buffer);
        // Zero at or past the end mirrors what a file read gives there, and it keeps the
        // subtraction below from wrapping.
        if (offset >= bytes_.size()) return 0;
        const std::size_t count = std::min<std::size_t>(buffer.size(), bytes_.size() - offset);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), count, buffer.begin());
        return static_cast<long>(count);
    }

    // Feeds every byte to the splitter in pieces; false with the system's reason.
    bool split(requests::MessageSplitter& splitter, std::uint8_t& first, std::string& reason) const {
        std::vector<std::uint8_t> buffer(kPiece);
        std::uint64_t offset = 0;
        for (;;) {
            const long got = read(offset, buffer);
            if (got < 0) {
                reason = std::strerror(errno);
                return false;
            }
            if (got == 0) break;
            if (offset == 0) first = buffer[0];
            offset += static_cast<std::uint64_t>(got);
            splitter.feed(std::span<const std::uint8_t>(buffer).first(static_cast<std::size_t>(got)));
        }
        // Reached only at the end of the data: a failed read returns above without calling
        // finish().
        splitter.finish();
        return true;
    }

private:
    // A value of 0 or more selects the file; -1 means that bytes_ holds the data.
    int fd_ = -1;
    std::vector<std::uint8_t> bytes_;
};

// Where the report goes: gathered and written in pieces.
class Report {
public:
    explicit Report(std::ostream& out) : out_(out) {}
    // The text can pass kPiece by the length of the last addition before it is written.
    void add(const std::string& text) {
        text_ += text;
        if (text_.size() >= kPiece) flush();
    }
    // No destructor does this, so a caller must flush on every way out or lose what is still
    // gathered. It passes the text to the stream but does not flush the stream itself.
    void flush() {
        out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
        text_.clear();
    }

private:
    std::ostream& out_;
    std::string text_;
};

// The message's bytes as hex lines, read again from the source; false with the system's reason.
bool addHex(const InfoSource& source, const ListedMessage& message, Report& report, std::string& reason) {
    // kPiece is a multiple of 16 and a read is short only at the end of the data, so a long
    // message keeps full lines across pieces. 65540 bytes are read as 65536 and 4, which print as
    // 4096 full lines and one of 4 bytes.
    std::vector<std::uint8_t> buffer(std::min(kPiece, message.length));
    for (std::size_t done = 0; done < message.length;) {
        const std::size_t want = std::min(buffer.size(), message.length - done);
        const long got = source.read(message.offset + done, std::span(buffer).first(want));
        if (got < 0) {
            reason = std::strerror(errno);
            return false;
        }
        // The first pass saw these bytes, so an end here means the file has changed. Without this
        // test done would not advance and the loop would spin.
        if (got == 0) {
            reason = "the file grew shorter while it was read";
            return false;
        }
        report.add(hexLines(std::span(buffer).first(static_cast<std::size_t>(got)), message.offset + done));
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// The whole of standard input, as a .syx file is taken: at most kLargestSyxFile bytes; false with
// the reason.
bool readStandardInput(std::istream* in, std::vector<std::uint8_t>& bytes, std::string& reason) {
    if (in == nullptr) {
        reason = "there is no standard input";
        return false;
    }
    std::vector<char> buffer(kPiece);
    for (;;) {
        in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in->gcount());
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
        // Checked after each piece, so memory use stays within one piece of the limit however long
        // the input goes on.
        if (bytes.size() > kLargestSyxFile) {
            reason = "it holds more than " + std::to_string(kLargestSyxFile) + " bytes";
            return false;
        }
        // Must come before the failure test: a last, short read sets both eofbit and failbit, and
        // that is the normal end.
        if (in->eof()) return true;
        if (!*in) {
            reason = "it could not be read";
            return false;
        }
    }
}

// Returns the exit status so that callers can report and leave in one statement.
int cannotRead(Console& console, const std::string& shown, const std::string& reason) {
    console.err << "pelk-cli: cannot read " << shown << ": " << reason << '\n';
    return kExitFailure;
}

}  // namespace

int describeFile(const Options& options, Console& console) {
    const bool piped = options.file == kStandardInputName;
    const std::string name = piped ? std::string("standard input") : options.file;
    const std::string shown = printable(name);
    std::string reason;
    std::optional<OpenedSyx> opened;
    std::vector<std::uint8_t> taken;
    if (piped) {
        if (!readStandardInput(console.in, taken, reason)) return cannotRead(console, shown, reason);
    } else {
        opened = openSyxFile(options.file, reason);
        if (!opened) return cannotRead(console, shown, reason);
    }
    // Two questions in one value: an empty optional means the file could not be examined, while
    // true or false says whether it is a MIDI file.
    const std::optional<bool> midi =
        piped ? std::optional<bool>(files::startsLikeMidiFile(taken)) : isMidiFile(options.file, *opened, reason);
    if (!midi) return cannotRead(console, shown, reason);
    std::optional<files::MidiFileContents> contents;
    if (*midi && piped) {
        std::string error;
        contents = files::readStandardMidiFile(taken, error);
        if (!contents) return cannotRead(console, shown, "it is not a Standard MIDI File that can be read: " + error);
    } else if (*midi) {
        contents = readMidiFile(*opened, reason);
        if (!contents) return cannotRead(console, shown, reason);
    }
    // taken is moved from only in the branch where it is the data to be listed. In the last branch
    // only the descriptor's number is passed, so opened must live until the listing is over.
    const InfoSource source = contents ? InfoSource(files::joinedSysEx(*contents))
                              : piped  ? InfoSource(std::move(taken))
                                       : InfoSource(opened->file.get());

    // Counted first, so that the report can begin with the count; listed on a second reading.
    std::uint8_t first = 0;
    // The callback does nothing, because this pass is wanted only for its totals and the first
    // byte.
    requests::MessageSplitter counter([](const ListedMessage&) {}, false);
    if (!source.split(counter, first, reason)) return cannotRead(console, shown, reason);
    const MessageTotals counted = counter.totals();

    Report report(console.out);
    if (options.json) {
        report.add("{\"file\": " + jsonString(shown) + ", \"type\": " +
                   (contents ? "\"Standard MIDI File\"" : "\"SysEx\""));
        if (contents) report.add(", \"ignoredEvents\": " + std::to_string(contents->ignoredEvents));
        report.add(", \"messages\": [");
    } else {
        // Takes name and not shown, because syxSummaryLine makes it printable itself.
        report.add(syxSummaryLine(name, counted.bytes, counted.messages));
        if (contents) {
            report.add("  Standard MIDI File, format " + std::to_string(contents->format) + ", " +
                       std::to_string(contents->sysEx.size()) + " SysEx " +
                       (contents->sysEx.size() == 1 ? "event" : "events") + ", " +
                       std::to_string(contents->ignoredEvents) + " other " +
                       (contents->ignoredEvents == 1 ? "event" : "events") + " ignored\n");
        }
    }
    // Tallied anew from the entries that are really listed, so that the JSON totals agree with the
    // list even if the file changed between the passes.
    MessageTotals listed;
    std::size_t entries = 0;
    ProblemCounts problems;
    bool failed = false;
    requests::MessageSplitter lister([&](const ListedMessage& message) {
        // The report's head already states the counted size. With 100 bytes counted, a message at
        // 95 of length 10 ends at 105 and is left out. After a failed hex read the remaining
        // messages are passed over here, since the split itself runs on.
        if (failed || message.offset + message.length > counted.bytes) return;  // grown since it was counted
        if (message.sysEx()) ++listed.messages;
        if (!message.whole()) ++listed.problems;
        listed.bytes = message.offset + message.length;
        ++entries;
        problems.add(message);
        if (options.json) {
            // The comma goes before every entry but the first, so none trails at the end of the
            // array.
            report.add((entries == 1 ? "\n  " : ",\n  ") + jsonMessage(message));
            // Leaves before the hex step, so options.hex has no effect on JSON output.
            return;
        }
        report.add(syxMessageLine(message));
        if (options.hex && !addHex(source, message, report, reason)) failed = true;
    });
    std::uint8_t ignored = 0;
    // split() may succeed although addHex failed; reason then still holds addHex's text, since
    // split() sets it only on its own failure. What was gathered is written out before the error.
    if (!source.split(lister, ignored, reason) || failed) {
        report.flush();
        return cannotRead(console, shown, reason);
    }
    if (options.json) report.add("\n], \"totals\": " + jsonTotals(listed, entries) + "}\n");
    // Both flushes come before the complaints below, so that the report is out before they appear.
    report.flush();
    console.out.flush();
    if (contents && counted.bytes == 0) {
        console.err << "pelk-cli: " << shown << " holds no SysEx events\n";
        return kExitFailure;
    }
    // The empty case is tested first because first is still 0 then and says nothing about the
    // data. For a MIDI file neither test applies, as its SysEx was already picked out.
    if (!contents && (counted.bytes == 0 || first != 0xF0)) {
        console.err << "pelk-cli: " << shown << " is not a raw System Exclusive file ("
                    << (counted.bytes == 0 ? "it is empty" : "it does not begin with F0") << ")\n";
        return kExitFailure;
    }
    if (problems.any()) {
        console.err << "pelk-cli: " << shown << " is not whole: " << problemsText(problems) << '\n';
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace pelk::cli
