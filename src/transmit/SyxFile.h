#pragma once
// Raw .syx files: loading one into the LoadedFile.

#include "core/Messages.h"
#include "transmit/Transmit.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace pelk {

// What a file holds for sending: its bytes, or for a Standard MIDI File its SysEx events back to back.
struct FileBytes {
    std::unique_ptr<std::uint8_t[]> block;
    std::int32_t size = 0;
    bool midiFile = false;
    std::size_t ignoredEvents = 0;  // the MIDI file's other events
    std::span<const std::uint8_t> bytes() const { return {block.get(), static_cast<std::size_t>(size)}; }
};

// Shows the open dialog and loads the chosen file; true only when a file starting with 0xF0 is
// now held. Any file held before the call has been released, whatever the outcome.
bool loadSyxFile(const Transmit& transmit, WindowHandle owner);
// Shows the open dialog; the chosen path, its folder remembered for the next dialog, or nothing
// when it was cancelled.
std::optional<std::string> chooseFileToOpen(const Transmit& transmit, WindowHandle owner);
// Reads the whole file at path (a Standard MIDI File, by its name or its first bytes, as its SysEx
// events); nothing, after a box that says why, when it cannot be read or is not a whole MIDI file.
std::optional<FileBytes> readFileBytes(const Ports& ports, WindowHandle owner, const std::string& path);
// Loads the file at path as loadSyxFile loads the chosen one; the file held before is released.
bool loadFileAtPath(const Transmit& transmit, WindowHandle owner, const std::string& path);
// Releases the LoadedFile when one is held.
void releaseLoadedFile(TransmitState& state);
}  // namespace pelk
