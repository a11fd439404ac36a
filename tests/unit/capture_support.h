#pragma once
// What the capture tests share: SysEx bytes, a scratch folder of real files, and reading back.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelk::capture_test {

// A SysEx message of length bytes: 0xF0, data bytes below 0x80, 0xF7.
inline std::vector<std::uint8_t> sysEx(std::size_t length, std::uint8_t seed = 0) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) % 0x80);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

// length bytes of a message still arriving: 0xF0 and data bytes, no 0xF7.
inline std::vector<std::uint8_t> sysExWithoutEnd(std::size_t length, std::uint8_t seed = 0) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>((i * 5 + seed) % 0x80);
    bytes.front() = 0xF0;
    return bytes;
}

inline void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// The number of SysEx messages the bytes hold when they are whole messages back to back (each
// 0xF0, data bytes, 0xF7); nothing when a message is cut or anything else is in between.
inline std::optional<std::size_t> wholeMessages(const std::vector<std::uint8_t>& bytes) {
    std::size_t count = 0;
    bool inside = false;
    for (const std::uint8_t byte : bytes) {
        if (byte == 0xF0) {
            if (inside) return std::nullopt;
            inside = true;
            continue;
        }
        if (!inside) return std::nullopt;
        if (byte == 0xF7) {
            inside = false;
            ++count;
            continue;
        }
        if (byte >= 0x80) return std::nullopt;
    }
    if (inside) return std::nullopt;
    return count;
}

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A NUL-terminated folder path as the settings hold it.
inline std::array<char, 260> folderPath(const std::string& text) {
    std::array<char, 260> path{};
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), path.size() - 1), path.begin());
    return path;
}

// A fresh folder of its own for one test, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device random;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "pelk-";
        name += test != nullptr ? test->name() : "test";
        name += "-" + std::to_string(random());
        for (char& c : name)
            if (c == '/') c = '_';
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // The folder as the file dialogs leave it in readWritePath: with its separator.
    std::string folder() const { return path_.string() + "/"; }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    std::filesystem::path path_;
};

}  // namespace pelk::capture_test
