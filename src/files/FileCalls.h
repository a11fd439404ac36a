#pragma once
// The calls through which the safe writer reaches the disk where the disk can fail it: writing
// bytes, flushing a file or a folder, and renaming a new file over the old one. They are the
// system's own unless a FileCallsOverride on the calling thread puts others in (the tests' faults).

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace pelk::files {

struct FileCalls {
    std::function<ssize_t(int fd, const void* bytes, std::size_t count)> write;
    std::function<int(int fd)> fsync;
    std::function<int(const char* from, const char* to)> rename;
};

// Puts calls in for the safe writer on this thread for as long as it lives; a call left empty
// stays the one in use before.
class FileCallsOverride {
public:
    explicit FileCallsOverride(FileCalls calls);
    ~FileCallsOverride();
    FileCallsOverride(const FileCallsOverride&) = delete;
    FileCallsOverride& operator=(const FileCallsOverride&) = delete;

private:
    FileCalls calls_;
    const FileCalls* previous_;
};

}  // namespace pelk::files
