#pragma once
// The text painted in the main window: an empty line, a notice, then the input and output
// device lines, each ending in a 16-character name field.

#include <cstddef>
#include <string>
#include <string_view>

namespace pelk {

class ClientText {
public:
    static constexpr std::size_t kNameFieldWidth = 16;

    ClientText();
    const std::string& text() const { return text_; }
    // Fills a name field with the first 16 characters of name (up to its NUL), padded with spaces.
    void setInputName(const char* name);
    void setOutputName(const char* name);
    std::string_view inputName() const;
    std::string_view outputName() const;
    // Replaces the notice line (the text between the first and second line breaks) with one line.
    void setNotice(std::string_view notice);

private:
    void setField(std::size_t offset, const char* name);
    std::string text_;
    std::size_t inputOffset_ = 0;
    std::size_t outputOffset_ = 0;
};

}  // namespace pelk
