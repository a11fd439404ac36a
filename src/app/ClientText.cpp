#include "app/ClientText.h"

#include <algorithm>
#include <vector>

namespace pelk {

namespace {

constexpr std::string_view kNotice = "Raw System Exclusive to and from your instruments";
constexpr std::string_view kInLabel = " In Device = ";
constexpr std::string_view kOutLabel = "Out Device = ";

std::string printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = ' ';
    }
    return shown;
}

// Byte offsets at which the characters of a UTF-8 text begin, and its size at the end.
std::vector<std::size_t> characterStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    starts.push_back(text.size());
    return starts;
}

std::size_t characterCount(std::string_view text) { return characterStarts(text).size() - 1; }

// The label and the name over as many lines as it needs, every line padded to the field width.
void appendDevice(std::string& out, std::string_view label, std::string_view name, std::size_t width) {
    const std::vector<std::size_t> starts = characterStarts(name);
    const std::size_t characters = starts.size() - 1;
    std::size_t first = 0;
    do {
        std::size_t last = std::min(characters, first + width);
        // Break after a space in the second half of the line rather than inside a word.
        if (last < characters && name[starts[last]] != ' ') {
            for (std::size_t at = last; at > first + width / 2; --at) {
                if (name[starts[at - 1]] != ' ') continue;
                last = at;
                break;
            }
        }
        if (first != 0) out.push_back('\n');
        if (first == 0) {
            out.append(label);
        } else {
            out.append(label.size(), ' ');
        }
        out.append(name.substr(starts[first], starts[last] - starts[first]));
        out.append(width - (last - first), ' ');
        first = last;
    } while (first < characters);
}

}  // namespace

ClientText::ClientText() : notice_(kNotice) { compose(); }

void ClientText::setNotice(std::string_view notice) {
    notice_ = printable(notice);
    compose();
}

void ClientText::setInputName(std::string_view name) {
    inputName_ = printable(name);
    compose();
}

void ClientText::setOutputName(std::string_view name) {
    outputName_ = printable(name);
    compose();
}

void ClientText::compose() {
    const std::size_t longest = std::max(characterCount(inputName_), characterCount(outputName_));
    const std::size_t width = std::clamp(longest, kMinimumFieldWidth, kNameLineWidth);
    text_.assign("\n");
    text_.append(notice_);
    text_.push_back('\n');
    appendDevice(text_, kInLabel, inputName_, width);
    text_.push_back('\n');
    appendDevice(text_, kOutLabel, outputName_, width);
}

}  // namespace pelk
