#pragma once
// mkdtemp for the unit tests built for Windows, whose C library has none: makes a new folder
// from a pattern ending in "XXXXXX", as the POSIX call does. Put before the tests by the build.

#ifdef _WIN32
#include <direct.h>

#include <cerrno>
#include <cstring>
#include <random>

inline char* mkdtemp(char* pattern) {
    constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::size_t length = std::strlen(pattern);
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = length - 6; i < length; ++i) pattern[i] = kLetters[pick(random)];
        if (::_mkdir(pattern) == 0) return pattern;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}
#endif
