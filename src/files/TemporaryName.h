#pragma once
// The names of the temporary files written beside a target, shared by every platform's writer.

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace pelk::files {

inline constexpr std::size_t kRandomLetters = 6;
// Long enough to recognise the file, short enough that the temporary name fits in a folder.
inline constexpr std::size_t kTemporaryBaseLimit = 200;
inline constexpr std::string_view kTemporaryLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// "." + the target's name (cut to its first kTemporaryBaseLimit bytes) + ".".
inline std::string temporaryPrefix(std::string_view target) {
    std::string prefix(1, '.');
    prefix.append(target.substr(0, std::min(target.size(), kTemporaryBaseLimit)));
    prefix.push_back('.');
    return prefix;
}

// The target's name + ".old-": a copy of a file's older contents kept while it is rewritten in
// place. It is the user's to remove when a write was cut short, so no cleaning takes it.
inline std::string olderCopyPrefix(std::string_view target) {
    std::string prefix(target.substr(0, std::min(target.size(), kTemporaryBaseLimit)));
    prefix.append(".old-");
    return prefix;
}

// prefix followed by kRandomLetters letters or digits drawn from random.
inline std::string randomTemporaryName(const std::string& prefix, std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> pick(0, kTemporaryLetters.size() - 1);
    std::string name = prefix;
    for (std::size_t i = 0; i < kRandomLetters; ++i) name.push_back(kTemporaryLetters[pick(random)]);
    return name;
}

}  // namespace pelk::files
