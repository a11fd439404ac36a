#pragma once
// The persisted settings and their store under "Software\Brantmoor Audio\Pelk\Settings".

#include "core/Registry.h"
#include "files/FileDialogs.h"
#include "transmit/RecentFiles.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelk {

struct App;

inline constexpr std::size_t kPathCapacity = files::kPathCapacity;
inline constexpr std::string_view kSettingsKey = "Software\\Brantmoor Audio\\Pelk\\Settings";

// A stored count above this is taken for damage and replaced by the default: 4096 buffers of
// the largest size offered (16K) are 64 MiB, far beyond what any dump needs.
inline constexpr std::int32_t kMaxInputBufferCount = 4096;
inline constexpr std::uint32_t kMaxInputBufferSize = 65535;
// The quiet time, in milliseconds, that ends a dump of unknown size: its default and the longest
// taken from the store.
inline constexpr std::uint32_t kDefaultQuietTime = 1000;
inline constexpr std::uint32_t kMaxQuietTime = 60000;
// The longest device name stored, its NUL included; a longer stored value is left out.
inline constexpr std::uint32_t kDeviceNameCapacity = 256;
// The pause after each message of a transmission, in milliseconds: the longest taken; a longer
// stored value falls back to 0, no pause.
inline constexpr std::uint32_t kMaxMessagePause = 5000;
// How long a request waits for the first byte of its answer, in seconds: the default and the
// range MIDI Setup takes; a stored value outside it falls back to the default.
inline constexpr std::uint32_t kDefaultReplyTimeout = 10;
inline constexpr std::uint32_t kMinReplyTimeout = 1;
inline constexpr std::uint32_t kMaxReplyTimeout = 3600;

struct Settings {
    std::int16_t outDevice = 0;
    std::int16_t inDevice = 0;
    std::int16_t speedIndex = 2;
    std::uint32_t inputBufferSize = 256;
    std::int32_t inputBufferCount = 129;
    files::FolderPath readWritePath{};  // NUL-terminated folder ending in a separator
    std::uint32_t quietTime = kDefaultQuietTime;        // milliseconds
    // The whole names of the devices last chosen or opened; empty when none is known. A stored
    // name found among the devices wins over the number.
    std::string outDeviceName;
    std::string inDeviceName;
    RecentFiles recentFiles;  // "Recent File 1".."Recent File 8"
    std::uint32_t messagePause = 0;  // milliseconds after each 0xF7 sent; 0 sends back to back
    std::uint32_t replyTimeout = kDefaultReplyTimeout;  // seconds a request waits for an answer
};

// The folder both file dialogs start in on a first run: "<home>/SysEx Files/".
files::FolderPath defaultReadWritePath(std::string_view home);

// Reads the six older values, the quiet time, the two device names, the recent files, the
// message pause, then the reply timeout; returns the status of the last registry operation. A value that is missing or
// does not fit leaves its field as it was (an empty or unfit recent file is left off the list).
RegistryStatus loadSettings(App& app);
// Writes the six older values in order, the quiet time, the two device names, the message pause,
// then the reply timeout; returns the status of the last registry operation. The recent files are stored as they
// change.
RegistryStatus saveSettings(App& app);
// Writes the recent files, an empty text in each place the list does not fill.
RegistryStatus saveRecentFiles(App& app);

}  // namespace pelk
