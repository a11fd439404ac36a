/*
 * Reads and writes the settings as values under one registry key. Loading lays the stored values
 * over the settings already in memory: one that is missing or has the wrong size leaves its field
 * as it was, and repairSettings then replaces numbers out of range. Numbers are kept as
 * little-endian binary of the field's own width, texts with their closing NUL. The recent files
 * are loaded with the rest but written by saveRecentFiles alone, so saveSettings leaves them
 * untouched.
 */
#include "app/Settings.h"

#include "app/App.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace pelk {

namespace {

constexpr std::string_view kDefaultOut = "Default Out";
constexpr std::string_view kDefaultIn = "Default In";
constexpr std::string_view kDefaultSpeed = "Default Speed";
constexpr std::string_view kDefaultSize = "Default Size";
constexpr std::string_view kDefaultNumber = "Default Number";
constexpr std::string_view kReadWritePath = "Read Write Path";
constexpr std::string_view kQuietTime = "Quiet Time";
constexpr std::string_view kDefaultOutName = "Default Out Name";
constexpr std::string_view kDefaultInName = "Default In Name";
constexpr std::string_view kRecentFile = "Recent File ";
constexpr std::string_view kMessagePause = "Message Pause";
constexpr std::string_view kReplyTimeout = "Reply Timeout";

// Works on the unsigned form so that the shifts bring in no sign bits: a 16-bit -2 is 0xFFFE and
// is stored as FE FF, whatever the machine's own byte order.
template <typename T>
void storeLittleEndian(T value, std::uint8_t* out) {
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Reverses storeLittleEndian: FE FF is put together as 0xFFFE and becomes -2 again for a signed
// 16-bit T.
template <typename T>
T loadLittleEndian(const std::uint8_t* in) {
    std::make_unsigned_t<T> bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bits = static_cast<std::make_unsigned_t<T>>(bits | (static_cast<std::make_unsigned_t<T>>(in[i]) << (8 * i)));
    return static_cast<T>(bits);
}

// Queries a value of exactly sizeof(T) bytes into field; anything else leaves the field alone.
template <typename T>
RegistryStatus queryNumber(Registry& registry, RegistryKey key, std::string_view name, T& field) {
    std::array<std::uint8_t, sizeof(T)> buffer{};
    std::uint32_t size = sizeof(T);
    RegistryStatus status = registry.queryValue(key, name, nullptr, buffer.data(), size);
    // size went in as the buffer's capacity and comes back as the stored length, so a shorter
    // value fails here even though the query succeeded.
    if (status == ERROR_SUCCESS && size == sizeof(T)) field = loadLittleEndian<T>(buffer.data());
    return status;
}

// The stored length is sizeof(T), and queryNumber demands exactly that, so changing the width of a
// settings field makes values saved earlier unreadable.
template <typename T>
RegistryStatus setNumber(Registry& registry, RegistryKey key, std::string_view name, T value) {
    std::array<std::uint8_t, sizeof(T)> buffer{};
    storeLittleEndian(value, buffer.data());
    return registry.setValue(key, name, REG_BINARY, buffer.data(), sizeof(T));
}

// A NUL-ended text of at most capacity bytes into field; anything else leaves it alone.
template <std::size_t capacity = kDeviceNameCapacity>
RegistryStatus queryName(Registry& registry, RegistryKey key, std::string_view name, std::string& field) {
    std::array<std::uint8_t, capacity> buffer{};
    std::uint32_t size = capacity;
    const RegistryStatus status = registry.queryValue(key, name, nullptr, buffer.data(), size);
    if (status != ERROR_SUCCESS || size > capacity) return status;
    // Only the bytes reported as stored are searched. The rest of the buffer is zero and would
    // otherwise pass for the terminator of a text stored without one.
    const auto end = std::find(buffer.begin(), buffer.begin() + size, 0);
    if (end == buffer.begin() + size) return status;
    field.assign(buffer.begin(), end);
    return status;
}

RegistryStatus setName(Registry& registry, RegistryKey key, std::string_view name, const std::string& text) {
    // Cuts at the first NUL and at one byte under the capacity, so that the text and its NUL fit
    // the buffer queryName reads into. Without an embedded NUL, find gives npos and the capacity
    // alone decides.
    const std::string stored = text.substr(0, std::min<std::size_t>(text.find('\0'), kDeviceNameCapacity - 1));
    return registry.setValue(key, name, REG_SZ, reinterpret_cast<const std::uint8_t*>(stored.c_str()),
                             static_cast<std::uint32_t>(stored.size() + 1));
}

// Value names count from 1: index 0 is "Recent File 1".
std::string recentFileName(std::size_t index) { return std::string(kRecentFile) + std::to_string(index + 1); }

void queryRecentFiles(Registry& registry, RegistryKey key, RecentFiles& recent) {
    std::vector<std::string> stored;
    for (std::size_t i = 0; i < kRecentFilesKept; ++i) {
        std::string path;
        queryName<kRecentPathCapacity>(registry, key, recentFileName(i), path);
        if (!path.empty()) stored.push_back(std::move(path));
    }
    // With no path stored, the list in memory is kept; otherwise it is replaced, not added to.
    if (stored.empty()) return;
    recent = RecentFiles{};
    // Goes from the last slot to the first, so that the path in slot 1 is remembered last, as the
    // most recent.
    for (auto path = stored.rbegin(); path != stored.rend(); ++path) rememberRecentFile(recent, *path);
}

RegistryStatus setRecentFiles(Registry& registry, RegistryKey key, const RecentFiles& recent) {
    RegistryStatus status = ERROR_SUCCESS;
    for (std::size_t i = 0; i < kRecentFilesKept; ++i) {
        // Slots past the end of the list get an empty text, so a list that has shrunk leaves no
        // old path behind; queryRecentFiles skips the empty ones.
        const std::string path = i < recent.paths.size() ? recent.paths[i] : std::string();
        status = registry.setValue(key, recentFileName(i), REG_SZ, reinterpret_cast<const std::uint8_t*>(path.c_str()),
                                   static_cast<std::uint32_t>(path.size() + 1));
    }
    return status;
}

// Values MIDI Setup never produces fall back to their defaults.
void repairSettings(Settings& settings) {
    // Each field is judged by itself, so one bad value does not cost the others.
    const Settings defaults;
    // The 6 is the slider's maximum, kSetupSpeedMaximum, written out; the two must change
    // together.
    if (settings.speedIndex < 0 || settings.speedIndex > 6) settings.speedIndex = defaults.speedIndex;
    if (settings.inputBufferSize == 0 || settings.inputBufferSize > kMaxInputBufferSize)
        settings.inputBufferSize = defaults.inputBufferSize;
    if (settings.inputBufferCount < 1 || settings.inputBufferCount > kMaxInputBufferCount)
        settings.inputBufferCount = defaults.inputBufferCount;
    if (settings.quietTime == 0 || settings.quietTime > kMaxQuietTime)
        settings.quietTime = defaults.quietTime;
    // Unlike the quiet time, a pause of 0 is valid, so only the upper limit is checked.
    if (settings.messagePause > kMaxMessagePause) settings.messagePause = defaults.messagePause;
    if (settings.replyTimeout < kMinReplyTimeout || settings.replyTimeout > kMaxReplyTimeout)
        settings.replyTimeout = defaults.replyTimeout;
}

}  // namespace

// Follows the separator style of home and drops its trailing separators: "/home/me/" gives
// "/home/me/SysEx Files/", and "C:\Data" gives "C:\Data\SysEx Files\". An empty home gives "/SysEx
// Files/".
files::FolderPath defaultReadWritePath(std::string_view home) {
    constexpr std::string_view kFolder = "SysEx Files";
    // A home written with backslashes alone (a Windows one) gets them in the rest of the path too.
    const char separator = home.find('\\') != std::string_view::npos && home.find('/') == std::string_view::npos ? '\\' : '/';
    // Zero-filled, which supplies the closing NUL, as only the text itself is copied in.
    files::FolderPath path{};
    while (!home.empty() && home.back() == separator) home.remove_suffix(1);
    // "<home>/SysEx Files/" and its NUL must fit; a home too long for it starts at the root.
    if (home.size() + 2 + kFolder.size() >= kPathCapacity) home = {};
    auto out = std::copy(home.begin(), home.end(), path.begin());
    *out++ = separator;
    out = std::copy(kFolder.begin(), kFolder.end(), out);
    *out = separator;
    return path;
}

// When the key cannot be opened, the settings stay untouched and that status is returned.
// Otherwise the result is that of closing the key, whatever the single queries gave.
RegistryStatus loadSettings(App& app) {
    Registry& registry = app.registry;
    Settings& settings = app.state.settings;
    RegistryKey key = 0;
    RegistryStatus status = registry.openKey(kSettingsKey, key);
    if (status != ERROR_SUCCESS) return status;

    queryNumber(registry, key, kDefaultOut, settings.outDevice);
    queryNumber(registry, key, kDefaultIn, settings.inDevice);
    queryNumber(registry, key, kDefaultSpeed, settings.speedIndex);
    queryNumber(registry, key, kDefaultSize, settings.inputBufferSize);
    queryNumber(registry, key, kDefaultNumber, settings.inputBufferCount);

    std::array<std::uint8_t, kPathCapacity> path{};
    std::uint32_t size = kPathCapacity;
    status = registry.queryValue(key, kReadWritePath, nullptr, path.data(), size);
    // A path that does not end inside the buffer would be cut short: it is left out.
    const auto end = std::find(path.begin(), path.begin() + std::min<std::uint32_t>(size, kPathCapacity), 0);
    if (status == ERROR_SUCCESS && end != path.begin() + std::min<std::uint32_t>(size, kPathCapacity)) {
        // Wiped first because the copy brings no NUL: "/a/" laid over "/long/" would read
        // "/a/ng/".
        settings.readWritePath.fill('\0');
        std::copy(path.begin(), end, settings.readWritePath.begin());
    }
    queryNumber(registry, key, kQuietTime, settings.quietTime);
    queryName(registry, key, kDefaultOutName, settings.outDeviceName);
    queryName(registry, key, kDefaultInName, settings.inDeviceName);
    queryRecentFiles(registry, key, settings.recentFiles);
    queryNumber(registry, key, kMessagePause, settings.messagePause);
    queryNumber(registry, key, kReplyTimeout, settings.replyTimeout);
    // Has to follow the last query, so that every number loaded above passes through it.
    repairSettings(settings);
    return registry.closeKey(key);
}

RegistryStatus saveSettings(App& app) {
    Registry& registry = app.registry;
    const Settings& settings = app.state.settings;
    RegistryKey key = 0;
    RegistryStatus status = registry.createKey(kSettingsKey, key);
    if (status != ERROR_SUCCESS) return status;

    setNumber(registry, key, kDefaultOut, settings.outDevice);
    setNumber(registry, key, kDefaultIn, settings.inDevice);
    setNumber(registry, key, kDefaultSpeed, settings.speedIndex);
    setNumber(registry, key, kDefaultSize, settings.inputBufferSize);
    setNumber(registry, key, kDefaultNumber, settings.inputBufferCount);
    // Writes the whole fixed array, padding included, rather than just the text; loadSettings
    // looks for the NUL within the same kPathCapacity bytes.
    registry.setValue(key, kReadWritePath, REG_SZ,
                      reinterpret_cast<const std::uint8_t*>(settings.readWritePath.data()), kPathCapacity);
    setNumber(registry, key, kQuietTime, settings.quietTime);
    setName(registry, key, kDefaultOutName, settings.outDeviceName);
    setName(registry, key, kDefaultInName, settings.inDeviceName);
    setNumber(registry, key, kMessagePause, settings.messagePause);
    setNumber(registry, key, kReplyTimeout, settings.replyTimeout);
    return registry.closeKey(key);
}

RegistryStatus saveRecentFiles(App& app) {
    RegistryKey key = 0;
    const RegistryStatus status = app.registry.createKey(kSettingsKey, key);
    if (status != ERROR_SUCCESS) return status;
    const RegistryStatus written = setRecentFiles(app.registry, key, app.state.settings.recentFiles);
    const RegistryStatus closed = app.registry.closeKey(key);
    // The key is closed even after a failed write, and the write's failure takes precedence over
    // the result of closing.
    return written != ERROR_SUCCESS ? written : closed;
}

}  // namespace pelk
