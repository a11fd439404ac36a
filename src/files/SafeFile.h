#pragma once
// Writing a user's file so that what the user had survives: the link, the mode, the owner, the
// other names of a hard-linked file, and the older contents whenever the write fails.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelk::files {

enum class SafeWriteOutcome {
    Written,     // every byte is on disk under the name
    Refused,     // nothing was opened for writing; whatever stood at the name is as it was
    NotWritten,  // writing failed part way; an older file is kept whole where that could be done
};

struct SafeWriteResult {
    SafeWriteOutcome outcome = SafeWriteOutcome::Written;
    int error = 0;       // the system's error number, 0 when the program refused of its own accord
    std::string reason;  // the system's words for the failure, or the program's for a refusal
    bool notAFile = false;  // refused because the name stands for something other than a file
};

// Which targets other than a regular file (or none) may be written.
enum class DeviceTargets {
    Refuse,                 // only regular files
    WriteCharacterDevices,  // a character device such as /dev/null is written directly
};

using Pieces = std::span<const std::span<const std::uint8_t>>;

// Writes the pieces back to back to path, following symbolic links to the file they name. A
// replaced file keeps its mode, and its owner and group where this user may give them; a file
// with other names (hard links) is rewritten in place, as is one in a folder that takes no new
// files. Otherwise a new file beside the target is written, flushed and renamed over it, and the
// folder flushed. A target this user may not write, a pipe, a folder or (unless allowed) a
// device is refused without being opened for writing in a way that could block or change it.
SafeWriteResult writeFileSafely(std::string_view path, Pieces pieces,
                                DeviceTargets devices = DeviceTargets::Refuse);

// The same for one run of bytes.
SafeWriteResult writeFileSafely(std::string_view path, std::span<const std::uint8_t> bytes,
                                DeviceTargets devices = DeviceTargets::Refuse);

// True when name is one of the temporary names that writing a file called target makes beside
// it: "." + target + "." and six letters or digits.
bool isTemporaryNameFor(std::string_view name, std::string_view target);

// The target a temporary name was made for: name without its leading "." and its "." and six
// letters or digits; empty when name is not of that pattern.
std::string_view temporaryTargetOf(std::string_view name);

// Removes, in folder, the temporary files that a write of target killed half-way left: only
// names of that pattern, only regular files owned by this user that no running write holds and
// that were last changed more than minimumAgeSeconds ago. Returns how many were removed.
int removeStaleTemporaryFiles(std::string_view folder, std::string_view target, int minimumAgeSeconds = 2);
// The same for every name of the temporary pattern whose target isTarget accepts.
int removeStaleTemporaries(std::string_view folder, const std::function<bool(std::string_view target)>& isTarget,
                           int minimumAgeSeconds = 2);

// The file a path names once every symbolic link on its last component has been followed; the
// path itself when nothing is linked. Empty, with error set, when the links loop.
std::string finalTarget(std::string_view path, int& error);

}  // namespace pelk::files
