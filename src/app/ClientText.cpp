#include "app/ClientText.h"

namespace pelk {

namespace {
constexpr std::string_view kNotice = "Raw System Exclusive to and from your instruments";
constexpr std::string_view kInLabel = " In Device = ";
constexpr std::string_view kOutLabel = "Out Device = ";
}  // namespace

ClientText::ClientText() {
    const std::string_view parts[] = {"\n", kNotice, "\n", kInLabel};
    for (std::string_view part : parts) text_.append(part.data(), part.size());
    inputOffset_ = text_.size();
    text_.append(kNameFieldWidth, ' ');
    text_.push_back('\n');
    text_.append(kOutLabel.data(), kOutLabel.size());
    outputOffset_ = text_.size();
    text_.append(kNameFieldWidth, ' ');
}

void ClientText::setField(std::size_t offset, const char* name) {
    std::size_t i = 0;
    for (; name != nullptr && i < kNameFieldWidth && name[i] != '\0'; ++i) text_[offset + i] = name[i];
    for (; i < kNameFieldWidth; ++i) text_[offset + i] = ' ';
}

void ClientText::setInputName(const char* name) { setField(inputOffset_, name); }
void ClientText::setOutputName(const char* name) { setField(outputOffset_, name); }
std::string_view ClientText::inputName() const {
    return std::string_view(text_).substr(inputOffset_, kNameFieldWidth);
}
std::string_view ClientText::outputName() const {
    return std::string_view(text_).substr(outputOffset_, kNameFieldWidth);
}

void ClientText::setNotice(std::string_view notice) {
    const std::size_t start = text_.find('\n') + 1;
    const std::size_t end = text_.find('\n', start);
    const std::size_t oldLength = end - start;
    text_.replace(start, oldLength, notice.data(), notice.size());
    inputOffset_ = inputOffset_ - oldLength + notice.size();
    outputOffset_ = outputOffset_ - oldLength + notice.size();
}

}  // namespace pelk
