/*
 * Recognises the names that temporary files get, by checking the fixed frame of dots from the
 * outside and the random letters at the end.
 */
#include "files/SafeFile.h"
#include "files/TemporaryName.h"

namespace pelk::files {

bool isTemporaryNameFor(std::string_view name, std::string_view target) {
    const std::string prefix = temporaryPrefix(target);
    if (name.size() != prefix.size() + kRandomLetters || !name.starts_with(prefix)) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return kTemporaryLetters.find(c) != std::string_view::npos; });
}

std::string_view temporaryTargetOf(std::string_view name) {
    if (name.size() < 2 + 1 + kRandomLetters || name.front() != '.') return {};
    // Counting from the end lets the target hold dots of its own: ".a.syx." and six letters are 13
    // characters, so dot is 6 and the target is "a.syx".
    const std::size_t dot = name.size() - kRandomLetters - 1;
    if (name[dot] != '.') return {};
    const std::string_view letters = name.substr(dot + 1);
    if (!std::all_of(letters.begin(), letters.end(),
                     [](char c) { return kTemporaryLetters.find(c) != std::string_view::npos; }))
        return {};
    return name.substr(1, dot - 1);
}

}  // namespace pelk::files
