#pragma once
// The text painted in the main window: an empty line, a notice, then the input and output
// device lines, each label followed by the device's whole name.
//
// Both name fields have one width, the longer name's (16 characters at least), the shorter name
// padded with spaces, so that the centred lines keep their labels one above the other. A name
// longer than kNameLineWidth goes on over continuation lines indented to the field.

#include <cstddef>
#include <string>
#include <string_view>

namespace pelk {

class ClientText {
public:
    static constexpr std::size_t kMinimumFieldWidth = 16;
    // The most characters of a name on one line: the lines stay within the main window.
    static constexpr std::size_t kNameLineWidth = 40;

    ClientText();
    const std::string& text() const { return text_; }
    // Replaces the notice line; a line feed in it is shown as a space.
    void setNotice(std::string_view notice);
    // Shows a device's whole name; characters that would break the lines show as spaces.
    void setInputName(std::string_view name);
    void setOutputName(std::string_view name);
    // The names as shown, without padding.
    std::string_view inputName() const { return inputName_; }
    std::string_view outputName() const { return outputName_; }

private:
    void compose();
    std::string notice_;
    std::string inputName_;
    std::string outputName_;
    std::string text_;
};

}  // namespace pelk
