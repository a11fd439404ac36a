/*
 * Turns registry export text into keys and values and back. The parser goes line by line: a
 * section line picks the current key, and each value line below it is split into name and data,
 * with readData turning the data into a type and raw bytes. Lines it cannot read are skipped, so
 * one damaged entry does not cost the rest of the file. The formatter picks the most readable form
 * that keeps type and bytes, and what it writes must stay readable by the parser, so a change to
 * quoting, hex or wrapping has to be made on both sides.
 */
#include "platform/registry/RegistryText.h"

#include <algorithm>
#include <optional>

namespace pelk::registry {

namespace {

constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;
// Written at the top but not checked on reading: the parser skips it like any line that does not
// start with a quoted name.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
// The column from which appendHex breaks the line. It is tested after a whole byte and its comma,
// so lines can run slightly past it.
constexpr std::size_t kWrapColumn = 76;

// Folds ASCII letters only, whatever the locale; bytes of multi-byte characters pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// The carriage return is dropped only at the end, where lines ending in CR LF leave it once split
// at the line feed.
std::string_view trim(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && (isSpace(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A quoted string with \\ and \" escapes, from the opening quote; the rest of the line follows.
std::optional<std::string> readQuoted(std::string_view& text) {
    if (text.empty() || text.front() != '"') return std::nullopt;
    std::string result;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            text.remove_prefix(i + 1);
            return result;
        }
        if (c != '\\') {
            result += c;
            continue;
        }
        // Only a backslash or a quote may be escaped. Anything else, like a missing closing quote,
        // fails the whole string and leaves text as it was.
        if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"')) return std::nullopt;
        result += text[++i];
    }
    return std::nullopt;
}

// Reads two-digit bytes parted by commas: "01, ff" gives 1 and 255. Blank text is a valid empty
// value, but a single digit or a comma with nothing after it rejects the whole list.
std::optional<std::vector<std::uint8_t>> readHexBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    text = trim(text);
    if (text.empty()) return bytes;
    for (;;) {
        text = trim(text);
        if (text.size() < 2) return std::nullopt;
        const int high = hexDigit(text[0]);
        const int low = hexDigit(text[1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        text = trim(text.substr(2));
        if (text.empty()) return bytes;
        if (text.front() != ',') return std::nullopt;
        text.remove_prefix(1);
    }
}

std::optional<std::uint32_t> readHexNumber(std::string_view text, std::size_t maxDigits) {
    // The callers' limit of 8 digits keeps the value within 32 bits, so the multiplication below
    // cannot overflow.
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// The data after '=': a string, dword:, hex: or hex(type):; nothing for what it cannot read.
std::optional<StoredValue> readData(std::string_view data) {
    data = trim(data);
    if (!data.empty() && data.front() == '"') {
        std::optional<std::string> text = readQuoted(data);
        if (!text || !trim(data).empty()) return std::nullopt;
        StoredValue value{kRegSz, std::vector<std::uint8_t>(text->begin(), text->end())};
        // The text form leaves out the closing NUL; the stored bytes include it.
        value.bytes.push_back(0);
        return value;
    }
    if (startsWithNoCase(data, "dword:")) {
        std::optional<std::uint32_t> number = readHexNumber(trim(data.substr(6)), 8);
        if (!number) return std::nullopt;
        StoredValue value{kRegDword, {}};
        // Lowest byte first: dword:00000102 is stored as 02 01 00 00, and appendValue reverses
        // this.
        for (int i = 0; i < 4; ++i) value.bytes.push_back(static_cast<std::uint8_t>(*number >> (8 * i)));
        return value;
    }
    if (!startsWithNoCase(data, "hex")) return std::nullopt;
    data.remove_prefix(3);
    std::uint32_t type = kRegBinary;
    if (!data.empty() && data.front() == '(') {
        const std::size_t close = data.find(')');
        if (close == std::string_view::npos) return std::nullopt;
        // For "(2)" the closing bracket is at index 2, so one digit is read and the type is 2.
        // Empty brackets fail, as a number needs at least one digit.
        std::optional<std::uint32_t> number = readHexNumber(data.substr(1, close - 1), 8);
        if (!number) return std::nullopt;
        type = *number;
        data.remove_prefix(close + 1);
    }
    if (data.empty() || data.front() != ':') return std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes = readHexBytes(data.substr(1));
    if (!bytes) return std::nullopt;
    return StoredValue{type, std::move(*bytes)};
}

// The lines are views into text, which has to outlive them. A line feed at the very end adds no
// empty last line.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The key path a section line names, or nothing when it names no key of the current user.
std::optional<std::string> readSection(std::string_view line, bool& deletes) {
    // Takes off the brackets; the caller has made sure that both are there.
    line.remove_prefix(1);
    line.remove_suffix(1);
    deletes = !line.empty() && line.front() == '-';
    if (deletes) line.remove_prefix(1);
    for (std::string_view root : {kRootName, std::string_view("HKCU")}) {
        if (!startsWithNoCase(line, root)) continue;
        std::string_view rest = line.substr(root.size());
        // The root alone is a key too, with the empty path; formatRegistryText writes it without a
        // backslash.
        if (rest.empty()) return std::string();
        // Passes over a longer word that merely begins with the root, such as HKCUX, and a root
        // followed by nothing but a backslash.
        if (rest.front() != '\\' || rest.size() == 1) continue;
        const std::string path(rest.substr(1));
        if (!isStorableName(path)) return std::nullopt;
        return path;
    }
    return std::nullopt;
}

void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
}

// Tells whether quotes can hold the bytes without loss: there must be a closing NUL and no control
// character before it, which also rules out an earlier NUL or a line break. Strings that fail are
// written as hex(1).
bool isPlainString(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty() || bytes.back() != 0) return false;
    return std::none_of(bytes.begin(), bytes.end() - 1, [](std::uint8_t b) { return b < 0x20 || b == 0x7F; });
}

void appendHex(std::string& out, const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Counts from the last line break, so the name and the hex prefix are part of the width. After
    // the 8 characters of "a"=hex: the first break comes after 23 bytes, at column 77.
    std::size_t column = out.size() - out.rfind('\n') - 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
        column += 2;
        // Stops before the comma: readHexBytes rejects a list that ends in one.
        if (i + 1 == bytes.size()) break;
        out += ',';
        ++column;
        if (column >= kWrapColumn) {
            out += "\\\n  ";
            column = 2;
        }
    }
}

void appendValue(std::string& out, std::string_view name, const StoredValue& value) {
    if (name.empty()) {
        out += '@';
    } else {
        appendQuoted(out, name);
    }
    out += '=';
    if (value.type == kRegSz && isPlainString(value.bytes)) {
        appendQuoted(
            out, std::string_view(reinterpret_cast<const char*>(value.bytes.data()), value.bytes.size() - 1));
    } else if (value.type == kRegDword && value.bytes.size() == 4) {
        static constexpr char kDigits[] = "0123456789abcdef";
        out += "dword:";
        for (int i = 3; i >= 0; --i) {
            out += kDigits[value.bytes[static_cast<std::size_t>(i)] >> 4];
            out += kDigits[value.bytes[static_cast<std::size_t>(i)] & 0xF];
        }
    } else {
        out += "hex";
        if (value.type != kRegBinary) {
            static constexpr char kDigits[] = "0123456789abcdef";
            std::string type;
            std::uint32_t number = value.type;
            // Runs at least once, so type 0 is written as hex(0); empty brackets could not be read
            // back.
            do {
                type.insert(type.begin(), kDigits[number & 0xF]);
                number >>= 4;
            } while (number != 0);
            out += '(' + type + ')';
        }
        out += ':';
        appendHex(out, value.bytes);
    }
    out += '\n';
}

}  // namespace

// Strings that differ only in ASCII case compare as equal, so a container ordered by this holds
// one entry for "Abc" and "ABC".
bool NoCaseLess::operator()(std::string_view left, std::string_view right) const {
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                        [](char a, char b) { return lower(a) < lower(b); });
}

// The empty name passes: it stands for a key's unnamed value, written as @, or as a path for the
// root.
bool isStorableName(std::string_view name) {
    return std::none_of(name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r' || c == '\0'; });
}

RegistryContents parseRegistryText(std::string_view text) {
    // Drops a UTF-8 byte order mark, which would otherwise hide the start of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const std::vector<std::string_view> lines = splitLines(text);
    RegistryContents contents;
    // The key that value lines go to; null before the first section and after one that is
    // unreadable or deletes a key, so the values below it are dropped.
    KeyValues* current = nullptr;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = trim(lines[index]);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            current = nullptr;
            bool deletes = false;
            if (line.size() < 2 || line.back() != ']') continue;
            std::optional<std::string> path = readSection(line, deletes);
            if (!path) continue;
            if (deletes) {
                // Removes this one path; keys below it are separate entries and stay.
                contents.erase(*path);
                continue;
            }
            // Makes the key at once, so a section without values is kept. A path that comes up
            // again adds to the same key.
            current = &contents[*path];
            continue;
        }

        std::string_view rest = line;
        std::string name;
        if (rest.front() == '@') {
            rest.remove_prefix(1);
        } else {
            std::optional<std::string> quoted = readQuoted(rest);
            if (!quoted) continue;
            name = std::move(*quoted);
        }
        rest = trim(rest);
        if (rest.empty() || rest.front() != '=') continue;
        std::string data(trim(rest.substr(1)));
        // A long hex value goes on over the next lines, each break marked by a backslash.
        while (startsWithNoCase(data, "hex") && !data.empty() && data.back() == '\\' &&
               index + 1 < lines.size()) {
            data.pop_back();
            // The lines "hex:01,\" and "  02" join to "hex:01,02". Moving index on keeps the outer
            // loop from reading the continuation as a line of its own.
            data += trim(lines[++index]);
        }
        // Tested only after the joining, so that a dropped value takes its continuation lines with
        // it.
        if (current == nullptr) continue;
        if (data == "-") {
            current->erase(name);
            continue;
        }
        std::optional<StoredValue> value = readData(data);
        // Unreadable data leaves an earlier value of the same name in place; readable data
        // replaces it.
        if (!value) continue;
        (*current)[name] = std::move(*value);
    }
    return contents;
}

// A blank line goes before each section, and a key without values still gets its section line, so
// parsing the text brings the key back.
std::string formatRegistryText(const RegistryContents& contents) {
    std::string out(kHeader);
    out += "\n";
    for (const auto& [path, values] : contents) {
        out += "\n[";
        out += kRootName;
        if (!path.empty()) {
            out += '\\';
            out += path;
        }
        out += "]\n";
        for (const auto& [name, value] : values) appendValue(out, name, value);
    }
    return out;
}

}  // namespace pelk::registry
