/*
 * Recognises a temporary name by rebuilding the target's prefix with the shared helper, then
 * requiring exactly kRandomLetters more characters, each from the shared alphabet.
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

}  // namespace pelk::files
