/*
 * Parses a JSON text by recursive descent into a tree of values that own their data, so tests can
 * look up members after the text is gone. A single position moves forward through the text: each
 * parsing step starts at it, leaves it after what it consumed, and returns false at the first
 * error, which ends the whole read. The text itself is only viewed and has to live until the read
 * is over. A reader is good for one document, since the position is not set back.
 */
#pragma once
// A small strict JSON reader for the tests of pelk-cli's --json output: it refuses anything that
// is not valid JSON (RFC 8259), and gives the value read for the checks that follow.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelk::cli::test {

// The reader fills only the field that matches type; the others keep their defaults.
struct Json {
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    // A missing key gives the shared null value rather than an insertion or an exception, so it
    // reads the same as a member written as null.
    const Json& operator[](const std::string& key) const {
        static const Json none;
        const auto found = members.find(key);
        return found == members.end() ? none : found->second;
    }
};

class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    // The document, or nothing when it is not valid JSON.
    std::optional<Json> document() {
        Json value;
        if (!parse(value, 0)) return std::nullopt;
        space();
        // Anything but white space after the first value makes the text invalid: "01" reads as 0
        // and is refused here for the 1 left over.
        if (at_ != text_.size()) return std::nullopt;
        return value;
    }

private:
    void space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r'))
            ++at_;
    }
    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    bool parse(Json& value, int depth) {
        // Bounds the recursion: the outermost value has depth 0, and a value at depth 65 is
        // refused.
        if (depth > 64) return false;
        space();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == 'n') return literal("null");
        if (c == 't' || c == 'f') {
            value.type = Json::Type::Bool;
            value.boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == '"') {
            value.type = Json::Type::String;
            return string(value.text);
        }
        if (c == '[') {
            value.type = Json::Type::Array;
            ++at_;
            space();
            if (at_ < text_.size() && text_[at_] == ']') return ++at_, true;
            for (;;) {
                Json item;
                if (!parse(item, depth + 1)) return false;
                value.items.push_back(std::move(item));
                space();
                if (at_ >= text_.size()) return false;
                if (text_[at_] == ']') return ++at_, true;
                // After a comma the loop goes back to parse, which finds no value at a closing
                // bracket, so "[1,]" is refused.
                if (text_[at_++] != ',') return false;
            }
        }
        if (c == '{') {
            value.type = Json::Type::Object;
            ++at_;
            space();
            if (at_ < text_.size() && text_[at_] == '}') return ++at_, true;
            for (;;) {
                space();
                std::string key;
                if (at_ >= text_.size() || text_[at_] != '"' || !string(key)) return false;
                space();
                if (at_ >= text_.size() || text_[at_++] != ':') return false;
                Json member;
                if (!parse(member, depth + 1)) return false;
                // emplace does not replace an existing key, so a key given twice is refused.
                if (!value.members.emplace(key, std::move(member)).second) return false;
                space();
                if (at_ >= text_.size()) return false;
                if (text_[at_] == '}') return ++at_, true;
                if (text_[at_++] != ',') return false;
            }
        }
        return number(value);
    }
    bool digits() {
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        return at_ > start;
    }
    // Needs at_ to be inside the text, which parse has checked before it calls.
    bool number(Json& value) {
        const std::size_t start = at_;
        if (text_[at_] == '-') ++at_;
        if (at_ < text_.size() && text_[at_] == '0') {
            ++at_;
        } else if (!digits()) {
            return false;
        }
        // The comma expression steps past the point first, so digits() starts behind it and "1."
        // is refused.
        if (at_ < text_.size() && text_[at_] == '.' && (++at_, !digits())) return false;
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (!digits()) return false;
        }
        value.type = Json::Type::Number;
        value.number = std::stod(std::string(text_.substr(start, at_ - start)));
        return true;
    }
    bool string(std::string& out) {
        // Steps over the opening quote, which parse has already seen.
        ++at_;
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char e = text_[at_++];
            // The two strings are paired by position: n is at index 5 in simple, and index 5 in
            // meant is the line feed.
            const std::string_view simple = "\"\\/bfnrt";
            const std::string_view meant = "\"\\/\b\f\n\r\t";
            if (const std::size_t i = simple.find(e); i != std::string_view::npos) {
                out += meant[i];
                continue;
            }
            // The length is checked for all four digits at once, so the loop below can read
            // without checking.
            if (e != 'u' || at_ + 4 > text_.size()) return false;
            unsigned code = 0;
            for (int i = 0; i < 4; ++i) {
                const char h = text_[at_++];
                code <<= 4;
                if (h >= '0' && h <= '9') code |= static_cast<unsigned>(h - '0');
                else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned>(h - 'a' + 10);
                else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned>(h - 'A' + 10);
                else return false;
            }
            if (code >= 0x80) return false;  // enough for the tests: pelk-cli escapes only control characters
            out += static_cast<char>(code);
        }
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace pelk::cli::test
