#pragma once
// A started program with a scratch folder for .syx files, and helpers that send one through
// the Transmit command.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/App.h"
#include "support/Files.h"
#include "support/SimProgram.h"

namespace pelk::transmit_test {

inline constexpr unsigned kTransmitCommand = 40006;
inline constexpr unsigned kRemapOnCommand = 40009;
inline constexpr unsigned kRemapOffCommand = 40010;

using Bytes = std::vector<std::uint8_t>;

// A file of size bytes: 0xF0, a running pattern of data bytes, and 0xF7 at the end.
inline Bytes patternFile(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i % 0x7F);
    if (size > 0) bytes.front() = 0xF0;
    if (size > 1) bytes.back() = 0xF7;
    return bytes;
}

class TransmitFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.start());
        std::string pattern = (std::filesystem::temp_directory_path() / "pelk-transmit-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }

    void TearDown() override {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }

    std::string writeFile(const Bytes& bytes) {
        const std::filesystem::path path = folder / ("dump" + std::to_string(filesWritten++) + ".syx");
        test_support::writeFile(path, bytes);
        return path.string();
    }

    // Chooses Transmit and picks a file holding bytes in the open dialog.
    void transmit(const Bytes& bytes) {
        windows().scriptOpenFile(writeFile(bytes));
        program.command(kTransmitCommand);
    }

    sim::ScriptedWindows& windows() { return program.windows; }
    sim::SimMidi& midi() { return program.midi; }
    AppState& state() { return program.app.state; }
    const std::vector<Bytes>& sent() { return program.midi.longMessages(); }

    sim::SimProgram program;
    std::filesystem::path folder;
    int filesWritten = 0;
};

}  // namespace pelk::transmit_test
