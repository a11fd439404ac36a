#pragma once
// Standard MIDI Files as a librarian needs them: the SysEx events read out of a file of format
// 0, 1 or 2, and a capture written as a format-0 file of SysEx events.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelk::files {

struct MidiFileContents {
    std::uint16_t format = 0;
    std::size_t tracks = 0;
    // In file order (format 1: the tracks merged in time order; format 2: one track after the
    // other). An F0 event as 0xF0 and its data; an F7 escape event as its bytes, unchanged.
    std::vector<std::vector<std::uint8_t>> sysEx;
    std::size_t ignoredEvents = 0;  // channel and meta events; End of Track is not counted
};

// True when bytes begin with the "MThd" chunk type.
bool startsLikeMidiFile(std::span<const std::uint8_t> bytes);
// True for a name ending in .mid or .midi, in any case.
bool hasMidiFileExtension(std::string_view path);

// The SysEx events of a whole file. A file that is cut short or not well formed gives nothing,
// and error says which chunk and which offset.
std::optional<MidiFileContents> readStandardMidiFile(std::span<const std::uint8_t> bytes, std::string& error);
// The bytes of every SysEx event back to back, as they would be sent.
std::vector<std::uint8_t> joinedSysEx(const MidiFileContents& contents);

// A format-0 file with one track: each message at delta time 0, as an F0 event when it begins
// with 0xF0 and as an F7 escape event otherwise, then End of Track. Reading it back and joining
// its events gives the messages' bytes unchanged. Nothing when the track would be too long for
// the file format (4 GB).
std::optional<std::vector<std::uint8_t>> writeStandardMidiFile(std::span<const std::span<const std::uint8_t>> messages);

}  // namespace pelk::files
