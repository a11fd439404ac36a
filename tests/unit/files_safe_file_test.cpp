// The safe writer when the disk fails it: a write, a flush or the rename that fails is reported
// with the system's reason and never as success, what stood at the name is kept, nothing of the
// attempt is left beside it, and the new file is flushed before it takes the name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "files/FileCalls.h"
#include "files/SafeFile.h"
#include "files/TemporaryName.h"
#include "support/Files.h"

namespace pelk::files {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test_support::readFile;
using test_support::ScratchFolder;
using test_support::writeFile;

// The three kinds of call that FaultyDisk replaces. Whatever else the writer does, such as
// removing a file, is not logged here and cannot be made to fail.
enum class Call { Write, Fsync, Rename };
// What a call works on, as seen from the file being written.
enum class Role { Target, NewFile, OlderCopy, Folder, Other };

const char* nameOf(Call call) {
    switch (call) {
    case Call::Write: return "write";
    case Call::Fsync: return "fsync";
    case Call::Rename: return "rename";
    }
    // Reached only by a value outside the enum. Leaving out a default label lets the compiler warn
    // when a new value has no case.
    return "?";
}

const char* nameOf(Role role) {
    switch (role) {
    case Role::Target: return "the file";
    case Role::NewFile: return "the new file";
    case Role::OlderCopy: return "the older copy";
    case Role::Folder: return "the folder";
    case Role::Other: return "something else";
    }
    return "?";
}

// Comparable, because steps() merges equal neighbours and the order tests compare whole lists.
struct Step {
    Call call;
    Role role;
    bool operator==(const Step&) const = default;
};

// GoogleTest finds PrintTo through the argument's namespace, so a failed comparison prints "fsync
// the folder" instead of raw bytes.
void PrintTo(const Step& step, std::ostream* out) { *out << nameOf(step.call) << " " << nameOf(step.role); }

struct Fault {
    Call call;
    Role role;
    // An errno value, handed to the writer the way a failing system call would leave it.
    int error;
};

// The disk under the writer of one target: every write, flush and rename is logged with what it
// works on, and the faults given fail the first call of their kind on their file, once each.
class FaultyDisk {
public:
    // The target need not exist yet: it is used only for its name and its folder, against which
    // each call is matched.
    FaultyDisk(fs::path target, std::vector<Fault> faults)
        : target_(std::move(target)), faults_(std::move(faults)) {}

    // Whether every fault given has failed its call.
    bool faultsMet() const { return faults_.empty(); }
    // The calls, consecutive writes to one file counted once.
    std::vector<Step> steps() const {
        std::vector<Step> steps;
        for (const Step& step : log_) {
            // How many write calls a file takes is not part of the order being tested, so a run of
            // them becomes one step. Repeated flushes or renames stay separate.
            if (step.call == Call::Write && !steps.empty() && steps.back() == step) continue;
            steps.push_back(step);
        }
        return steps;
    }

private:
    Role roleOfPath(const fs::path& path) const {
        const std::string name = path.filename().string();
        const std::string target = target_.filename().string();
        // The folder is compared by its whole path; the other roles go by the file name alone.
        if (path == target_.parent_path()) return Role::Folder;
        if (name == target) return Role::Target;
        // rfind from position 0 matches only at the start. The prefixes come from the writer's own
        // naming functions, so these roles follow a change in how it names its files.
        if (name.rfind(temporaryPrefix(target), 0) == 0) return Role::NewFile;
        if (name.rfind(olderCopyPrefix(target), 0) == 0) return Role::OlderCopy;
        return Role::Other;
    }
    Role roleOfDescriptor(int fd) const {
        char path[PATH_MAX] = {};
        // A descriptor carries no name, but on Linux this link points to the file it has open.
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        // readlink adds no NUL, so the string below is built from the returned length. A failure
        // gives -1 and counts as Other.
        const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
        if (length <= 0) return Role::Other;
        return roleOfPath(fs::path(std::string(path, static_cast<std::size_t>(length))));
    }
    // The error to fail this call with, or 0 to make it.
    int enter(Call call, Role role) {
        // Logged before the faults are looked at, so a call that is made to fail appears in the
        // steps as well.
        log_.push_back({call, role});
        const auto fault = std::find_if(faults_.begin(), faults_.end(),
                                        [&](const Fault& f) { return f.call == call && f.role == role; });
        if (fault == faults_.end()) return 0;
        // Copied out first, because erasing invalidates the iterator. Once erased, the fault is
        // spent: a second call of the same kind on the same file reaches the real disk, which lets
        // the writer put older bytes back after a failed write.
        const int error = fault->error;
        faults_.erase(fault);
        return error;
    }

    fs::path target_;
    std::vector<Fault> faults_;
    std::vector<Step> log_;
    // Last among the members, so the target, faults and log exist before the calls are replaced
    // and are still there when the override is destroyed. The lambdas hold this, so the object
    // must stay where it was made.
    FileCallsOverride calls_{FileCalls{
        [this](int fd, const void* bytes, std::size_t count) -> ssize_t {
            if (const int error = enter(Call::Write, roleOfDescriptor(fd))) {
                // Set after enter() has finished, since its readlink and allocations may change
                // errno themselves.
                errno = error;
                return -1;
            }
            return ::write(fd, bytes, count);
        },
        [this](int fd) {
            if (const int error = enter(Call::Fsync, roleOfDescriptor(fd))) {
                errno = error;
                return -1;
            }
            return ::fsync(fd);
        },
        [this](const char* from, const char* to) {
            // Judged by the source, so moving the new file onto the target counts as a rename of
            // the new file.
            if (const int error = enter(Call::Rename, roleOfPath(from))) {
                errno = error;
                return -1;
            }
            return ::rename(from, to);
        },
    }};
};

// What stands at the name beforehand. With two hard links, a rename would give the new file to one
// name and leave the other on the old contents, so the writer works in place there.
enum class Start { NoFile, OneName, TwoNames };

struct FaultCase {
    const char* name;
    Start start;
    Fault fault;
    // Refused is expected where the older copy could not be secured and the target was not yet
    // touched. Other failures are NotWritten.
    SafeWriteOutcome outcome;
    bool newContents;  // what the name holds afterwards: the new bytes, or what it held (if anything)
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// The two differ in length as well as in bytes, so a file restored only in part, or not cut back
// from 500 to 300 bytes, is not taken for the older one.
const Bytes kOlder(300, 0x11);
const Bytes kNewer(500, 0x22);

// A file to write in a scratch folder, prepared with one name, two, or none.
class SafeFileTest : public ::testing::Test {
protected:
    fs::path target() const { return scratch.path() / "dump.syx"; }
    fs::path otherName() const { return scratch.path() / "other.syx"; }
    void prepare(Start start) const {
        if (start == Start::NoFile) return;
        writeFile(target(), kOlder);
        // A hard link and not a copy: both names lead to the same file, which the tests check
        // again after the write.
        if (start == Start::TwoNames) fs::create_hard_link(target(), otherName());
    }
    // What the folder holds besides the names prepared.
    std::vector<std::string> leftOver() const {
        std::vector<std::string> names = scratch.entries();
        // Only the two names prepare() may make are taken out. A temporary file or an older copy
        // left behind by the writer stays in the list and fails the test.
        std::erase_if(names,
                      [](const std::string& name) { return name == "dump.syx" || name == "other.syx"; });
        return names;
    }
    ScratchFolder scratch;
};

class SafeFileFaults : public SafeFileTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SafeFileFaults, AreReportedWithTheSystemsReasonAndKeepWhatWasThere) {
    const FaultCase& c = GetParam();
    prepare(c.start);
    std::optional<SafeWriteResult> result;
    {
        // Lives only in this block, so the checks below read the folder through the real calls.
        const FaultyDisk disk(target(), {c.fault});
        result = writeFileSafely(target().string(), std::span<const std::uint8_t>(kNewer));
        // If the fault is still waiting, the writer did not make that call on that file, and the
        // rest of the case would prove nothing.
        EXPECT_TRUE(disk.faultsMet()) << "the writer made the call that fails";
    }
    EXPECT_EQ(result->outcome, c.outcome) << result->reason;
    // Not tied to the fault alone: the busy rename is a failed call that still ends in Written,
    // and then there is no error to compare.
    if (c.outcome != SafeWriteOutcome::Written) {
        EXPECT_EQ(result->error, c.fault.error);
        EXPECT_NE(result->reason.find(std::strerror(c.fault.error)), std::string::npos) << result->reason;
    }
    // Checked apart from the outcome, because they can differ: after a failed folder flush the new
    // bytes are at the name, yet the write is reported as not done.
    if (c.newContents) {
        EXPECT_EQ(readFile(target()), kNewer);
    } else if (c.start == Start::NoFile) {
        EXPECT_FALSE(fs::exists(target())) << "a failed write makes no file";
    } else {
        EXPECT_EQ(readFile(target()), kOlder) << "the older contents are kept";
    }
    if (c.start == Start::TwoNames) {
        EXPECT_EQ(readFile(otherName()), readFile(target())) << "both names stay one file";
        // Equal bytes would also be true of two separate files. This asks whether both names still
        // lead to the same one.
        EXPECT_TRUE(fs::equivalent(target(), otherName()));
    }
    EXPECT_EQ(leftOver(), std::vector<std::string>{}) << "nothing of the attempt is left beside the file";
}

// The cases follow the writer's two ways. With no file or one name it writes a new file, flushes
// it, renames it and flushes the folder. With two names it secures an older copy and then writes
// the target itself. For a fault on the target, the single failure is spent by the time the older
// bytes are written back, so that second write succeeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeFileFaults,
    ::testing::Values(FaultCase{"NewFileWriteFails",
                                Start::NoFile,
                                {Call::Write, Role::NewFile, ENOSPC},
                                SafeWriteOutcome::NotWritten,
                                false},
                      FaultCase{"NewFileFlushFails",
                                Start::NoFile,
                                {Call::Fsync, Role::NewFile, EIO},
                                SafeWriteOutcome::NotWritten,
                                false},
                      FaultCase{"NewFileRenameFails",
                                Start::NoFile,
                                {Call::Rename, Role::NewFile, EIO},
                                SafeWriteOutcome::NotWritten,
                                false},
                      FaultCase{"ReplacingWriteFails",
                                Start::OneName,
                                {Call::Write, Role::NewFile, ENOSPC},
                                SafeWriteOutcome::NotWritten,
                                false},
                      FaultCase{"ReplacingFlushFails",
                                Start::OneName,
                                {Call::Fsync, Role::NewFile, EIO},
                                SafeWriteOutcome::NotWritten,
                                false},
                      FaultCase{"ReplacingRenameFails",
                                Start::OneName,
                                {Call::Rename, Role::NewFile, EROFS},
                                SafeWriteOutcome::NotWritten,
                                false},
                      // A name that cannot be replaced (a mount point, say) is written in place instead.
                      FaultCase{"ReplacingRenameBusyWritesInPlace",
                                Start::OneName,
                                {Call::Rename, Role::NewFile, EBUSY},
                                SafeWriteOutcome::Written,
                                true},
                      // The new file has the name, but whether the name lasts is not known: no success.
                      FaultCase{"FolderFlushAfterTheRenameFails",
                                Start::OneName,
                                {Call::Fsync, Role::Folder, EIO},
                                SafeWriteOutcome::NotWritten,
                                true},
                      FaultCase{"InPlaceWriteFailsAndTheOlderBytesComeBack",
                                Start::TwoNames,
                                {Call::Write, Role::Target, ENOSPC},
                                SafeWriteOutcome::NotWritten,
                                false},
                      FaultCase{"InPlaceFlushFailsAndTheOlderBytesComeBack",
                                Start::TwoNames,
                                {Call::Fsync, Role::Target, EIO},
                                SafeWriteOutcome::NotWritten,
                                false},
                      FaultCase{"InPlaceOlderCopyCannotBeWritten",
                                Start::TwoNames,
                                {Call::Write, Role::OlderCopy, ENOSPC},
                                SafeWriteOutcome::Refused,
                                false},
                      FaultCase{"InPlaceOlderCopyCannotBeFlushed",
                                Start::TwoNames,
                                {Call::Fsync, Role::OlderCopy, EIO},
                                SafeWriteOutcome::Refused,
                                false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// steps is the full expected log for a write that succeeds, in order, with runs of writes merged.
struct OrderCase {
    const char* name;
    Start start;
    std::vector<Step> steps;
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class SafeFileOrder : public SafeFileTest, public ::testing::WithParamInterface<OrderCase> {};

// The bytes are on the disk before they take the name, and the name before the write is
// reported done; a file with other names has its older bytes safe beside it first.
TEST_P(SafeFileOrder, EveryStepIsFlushedBeforeTheNextDependsOnIt) {
    const OrderCase& c = GetParam();
    prepare(c.start);
    std::vector<Step> steps;
    {
        // No faults are given: the disk only logs here, and each call goes through to the system.
        const FaultyDisk disk(target(), {});
        ASSERT_EQ(writeFileSafely(target().string(), std::span<const std::uint8_t>(kNewer)).outcome,
                  SafeWriteOutcome::Written);
        // Taken inside the block, while the disk and its log still exist.
        steps = disk.steps();
    }
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(readFile(target()), kNewer);
}

// An existing single name changes nothing in the order, so the first two lists are the same. In
// place there is no rename: the folder is flushed right after the older copy, so that the copy's
// name lasts before the target is overwritten.
INSTANTIATE_TEST_SUITE_P(Cases, SafeFileOrder,
                         ::testing::Values(OrderCase{"NewFile",
                                                     Start::NoFile,
                                                     {{Call::Write, Role::NewFile},
                                                      {Call::Fsync, Role::NewFile},
                                                      {Call::Rename, Role::NewFile},
                                                      {Call::Fsync, Role::Folder}}},
                                           OrderCase{"Replacing",
                                                     Start::OneName,
                                                     {{Call::Write, Role::NewFile},
                                                      {Call::Fsync, Role::NewFile},
                                                      {Call::Rename, Role::NewFile},
                                                      {Call::Fsync, Role::Folder}}},
                                           OrderCase{"InPlace",
                                                     Start::TwoNames,
                                                     {{Call::Write, Role::OlderCopy},
                                                      {Call::Fsync, Role::OlderCopy},
                                                      {Call::Fsync, Role::Folder},
                                                      {Call::Write, Role::Target},
                                                      {Call::Fsync, Role::Target}}}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                             // GoogleTest uses this as part of the test's name, so case names must
                             // be unique and contain no spaces.
                             return std::string(info.param.name);
                         });

// A write the system takes only in part, or that a signal interrupts, goes on from where it
// stopped; one that takes nothing at all is a failure, not a loop.
TEST(SafeFileWrites, APartialOrInterruptedWriteGoesOnAndAWriteThatTakesNothingFails) {
    const ScratchFolder scratch;
    const fs::path target = scratch.path() / "dump.syx";
    int calls = 0;
    // Only write is replaced; the calls not set here still work, as the first write below ends in
    // Written.
    FileCalls piecemeal;
    piecemeal.write = [&calls](int fd, const void* bytes, std::size_t count) -> ssize_t {
        // Each third call is interrupted and the others take at most 7 bytes, so three calls move
        // 14 bytes. The 500 bytes need 72 writes that succeed (71 of 7 bytes and one of 3), and
        // with the interruptions between them that is 107 calls.
        if (++calls % 3 == 0) {
            errno = EINTR;
            return -1;
        }
        return ::write(fd, bytes, std::min<std::size_t>(count, 7));
    };
    {
        const FileCallsOverride override(piecemeal);
        EXPECT_EQ(writeFileSafely(target.string(), std::span<const std::uint8_t>(kNewer)).outcome,
                  SafeWriteOutcome::Written);
    }
    EXPECT_EQ(readFile(target), kNewer);
    // 500 / 7 rounds down to 71. More calls than that show the data really went through in small
    // parts, and that the replaced call was the one used.
    EXPECT_GT(calls, static_cast<int>(kNewer.size() / 7));

    // Puts known older contents back, so the failure below has something to keep.
    writeFile(target, kOlder);
    FileCalls takingNothing;
    // Zero is neither progress nor an error. A writer that merely went on with the remainder would
    // ask for the same bytes forever.
    takingNothing.write = [](int, const void*, std::size_t) -> ssize_t { return 0; };
    SafeWriteResult result;
    {
        const FileCallsOverride override(takingNothing);
        result = writeFileSafely(target.string(), std::span<const std::uint8_t>(kNewer));
    }
    EXPECT_EQ(result.outcome, SafeWriteOutcome::NotWritten);
    // The call set no errno, so there is no system reason to pass on, and the writer reports an
    // input/output error of its own.
    EXPECT_EQ(result.error, EIO);
    EXPECT_EQ(readFile(target), kOlder);
    // The whole folder is compared, so a new file left over from the failed attempt would show.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"dump.syx"});
}

}  // namespace
}  // namespace pelk::files
