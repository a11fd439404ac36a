#pragma once
// What the port lifecycle tests share: starting a program on named devices, asking it to close,
// draining its queue while recording the messages, and reading the settings store.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "support/SimProgram.h"

namespace pelk::app_test {

inline void startWith(sim::SimProgram& program, std::vector<std::string> inputs,
                      std::vector<std::string> outputs) {
    program.midi.setInputDevices(std::move(inputs));
    program.midi.setOutputDevices(std::move(outputs));
    ASSERT_TRUE(program.start());
}

// Posts WM_CLOSE as the close box does and pumps what follows.
inline void requestClose(sim::SimProgram& program) {
    program.windows.postMessage(program.window(), WM_CLOSE, 0, 0);
    program.windows.pump();
}

// Dispatches until the queue is empty or the quit message comes, recording each message number.
inline std::vector<unsigned> drainRecording(sim::SimProgram& program) {
    std::vector<unsigned> seen;
    Message message;
    while (program.windows.getMessage(message)) {
        seen.push_back(message.message);
        program.windows.dispatchMessage(message);
    }
    return seen;
}

inline std::vector<std::uint8_t> littleEndian(std::uint32_t value, std::size_t bytes) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

inline std::optional<std::vector<std::uint8_t>> storedBytes(const sim::SimProgram& program,
                                                            const std::string& name) {
    const auto value = program.registry.get(std::string(kSettingsKey), name);
    if (!value) return std::nullopt;
    return value->bytes;
}

inline std::size_t boxesWithCaption(const sim::SimProgram& program, std::string_view caption) {
    std::size_t count = 0;
    for (const sim::BoxRecord& box : program.windows.boxes()) count += box.caption == caption ? 1 : 0;
    return count;
}

// SysEx bytes without an End of Exclusive: they stay in the input buffers until these fill.
inline std::vector<std::uint8_t> openDump(std::size_t length) {
    std::vector<std::uint8_t> bytes(length, 0x11);
    bytes.front() = 0xF0;
    return bytes;
}

}  // namespace pelk::app_test
