#pragma once
// The files pelk-cli reads and writes for itself: file names made safe to print, the checks a
// .syx file passes before it is read, and the places a capture may be saved to (a file, standard
// output, or a character device such as /dev/null), checked before anything is sent.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/StandardMidiFile.h"

namespace pelk::cli {

// The largest .syx file read, as the window's loader takes it.
inline constexpr std::uint64_t kLargestSyxFile = 0x7FFFFFFF;

// Whether the backslash separates folders in this system's names (Windows).
extern const bool kBackslashSeparatesFolders;

// name with control characters and bytes that are not UTF-8 written as \xNN, and a backslash as
// \\ unless it separates folders, so that a name cannot drive the terminal.
std::string printable(std::string_view name);

// The system's words for an errno value.
std::string systemReason(int error);

// given made absolute and normal in the system's form; given itself when that fails.
std::string absoluteName(const std::string& given);

// What stands at a path when something does.
struct PathFacts {
    bool regular = false;
    std::uint64_t size = 0;  // a regular file's
};
// Nothing when the path names nothing that can be looked at (errno says why).
std::optional<PathFacts> lookAt(const std::string& path);

// Removes a file if it is there; quietly.
void removeFile(const std::string& path);

// Whether standard error goes to a terminal (for colour and progress).
bool standardErrorIsTerminal();

// An open file that closes itself.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A .syx file opened for reading, refused as the window refuses it: a file that is not there or
// cannot be opened (the system's reason), anything but a regular file (never blocking on a FIFO),
// or one larger than kLargestSyxFile. reason says why when the result is empty.
struct OpenedSyx {
    FileDescriptor file;
    std::uint64_t size = 0;
};
std::optional<OpenedSyx> openSyxFile(const std::string& path, std::string& reason);

// Reads up to buffer.size() bytes, retrying after signals; -1 with errno set on an error.
long readSome(int fd, std::span<std::uint8_t> buffer);
// Reads up to buffer.size() bytes at offset, retrying after signals and short reads; fewer only
// at the end of the file; -1 with errno set on an error.
long readAt(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer);

// Whether an opened file is read as a Standard MIDI File: its name ends in .mid or .midi (any
// case), or it begins with "MThd". reason says why when the file cannot be read to tell.
std::optional<bool> isMidiFile(const std::string& path, const OpenedSyx& opened, std::string& reason);
// The SysEx events of an opened Standard MIDI File, read whole; nothing with the reason (the
// system's, or which chunk and offset are wrong) otherwise.
std::optional<files::MidiFileContents> readMidiFile(const OpenedSyx& opened, std::string& reason);

enum class TargetKind {
    File,            // a regular file, or a new one: the core writes it
    StandardOutput,  // "-", /dev/stdout, /dev/fd/1
    Device,          // a character device such as /dev/null
};

struct Target {
    TargetKind kind = TargetKind::File;
    std::string path;   // absolute for a file; as given for a device; empty for standard output
    std::string shown;  // as the messages name it
    bool midiFile = false;  // a file named .mid or .midi: written as a Standard MIDI File
};

enum class DeviceCheck {
    NotADevice,  // given names no character device
    Opens,       // a character device that opens for writing
    Refused,     // a character device that does not (reason says why)
};
// Whether given names a character device (such as /dev/null, or NUL on Windows) a capture may be
// written to. Never blocks in opening it.
DeviceCheck checkDevice(const std::string& given, std::string& reason);

// Where a capture may go, checked before anything is sent: standard output; a character device
// that opens for writing; a writable regular file; or a new file in an existing writable folder.
// A FIFO, socket, folder or block device is refused. reason says why when the result is empty.
std::optional<Target> checkTarget(const std::string& given, std::string& reason);
// The same check at the moment of saving, for a target the check accepted as a file: the place
// may have changed since (a FIFO put there, the folder removed).
std::optional<std::string> fileTargetProblem(const Target& target);

// Writes the bytes to a device target, counting what went out; false with the system's reason
// when not all of them did. Never blocks in opening the device.
bool writeToDevice(const Target& target, std::span<const std::uint8_t> bytes, std::uint64_t& written,
                   std::string& reason);

// A folder of the program's own under the temporary folder, removed with what it holds.
class PrivateFolder {
public:
    PrivateFolder() = default;
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    // Makes the folder; false with the system's reason.
    bool create(std::string& reason);
    const std::string& path() const { return path_; }
    // The path of a file named name in the folder.
    std::string file(std::string_view name) const;
    // The folder and what it holds stay when this ends (they hold what the user is told of).
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

// The whole of a small regular file; false with the system's reason.
bool readWholeFile(const std::string& path, std::string& bytes, std::string& reason);

}  // namespace pelk::cli
