#pragma once
// A file opened for reading only, without waiting on a pipe that has no writer or on a device:
// the system's own calls behind one small class, so that each platform brings its own form.

#include <cstdint>
#include <span>
#include <string>

namespace pelk::files {

enum class FileKind { Regular, Folder, Pipe, Socket, Device, Other };

class ReadOnlyFile {
public:
    // Opens path; opened() says whether that worked and reason() why not.
    explicit ReadOnlyFile(const std::string& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool opened() const;
    // The kind and size of the open file; false, with reason() set, when they cannot be found.
    bool describe(FileKind& kind, std::uint64_t& size);
    // Reads until bytes is full or the file ends; how many bytes came. failed() is true when
    // reading stopped on an error rather than at the end.
    std::size_t readUpTo(std::span<std::uint8_t> bytes);
    bool failed() const { return failed_; }
    // The system's words for the last failure ("the system gave no reason" when it gave none).
    std::string reason() const;

private:
    std::intptr_t handle_ = -1;
    unsigned long error_ = 0;
    bool failed_ = false;
};

}  // namespace pelk::files
