// Saving a capture to real files: failures are reported, the capture is kept and the dialog
// offered again, and a file being replaced survives a failed save.

#include "capture_support.h"

#include "app/MainWindow.h"
#include "capture/CaptureFile.h"
#include "files/SafeFile.h"
#include "support/SimProgram.h"
#include "transmit/SyxFile.h"

#include <gtest/gtest.h>

#include <ostream>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Unprivileged.h"

namespace pelk {
namespace {

using capture_test::readFile;
using capture_test::ScratchFolder;
using capture_test::sysEx;
using capture_test::writeFile;
using sim::FileDialogRecord;
using sim::SimProgram;

// Drives saves of a received capture into a real scratch folder and checks three things
// afterwards: the files on disk, the boxes shown and the state of the capture. The fixture starts
// a simulated program and feeds it a 1000-byte dump. A test queues the answers of the coming
// dialogs and boxes, then issues the save command, which has run through all of them when it
// returns. So answers have to be queued first, in the order they will be asked for. A derived
// fixture hands the folder to an unprivileged user for the cases about modes, links and owners,
// and the last tests call the file writers directly.
class CaptureSave : public ::testing::Test {
protected:
    // The save mode is set before the dump arrives, so that receiving opens no dialog by itself:
    // the tests count one file dialog for one save command. A failed ASSERT here keeps the test
    // body from running.
    void SetUp() override {
        ASSERT_TRUE(program.start());
        program.command(kCommandSaveOnMenuCommand);
        program.receive(dump);
    }
    // Each call queues one answer, and each dialog takes the next one. Two calls in a row
    // therefore mean a first choice, and a second one for when the dialog comes back.
    void saveTo(std::string path) { program.windows.scriptSaveFile(std::move(path)); }
    // An empty optional is how a scripted dialog says that it was cancelled.
    void cancelSave() {
        program.windows.scriptSaveFile([](const FileDialogRecord&) { return std::optional<std::string>(); });
    }

    SimProgram program;
    ScratchFolder scratch;
    // Byte i is (i * 7 + 4) % 128, so byte 1 is 11 and byte 18 is 130 % 128 = 2, with 0xF0 and
    // 0xF7 put over the ends. Other seeds give other bytes, which lets a test tell old contents
    // from new.
    const std::vector<std::uint8_t> dump = sysEx(1000, 4);
    // Refers into program, so it has to be declared after it: members are initialized in the order
    // of their declaration.
    AppState& state = program.app.state;
};

// The dialog asks before it hands back a file that exists: No leaves it open for another
// choice, and the file stands as it was; Yes replaces it.
TEST_F(CaptureSave, ReplacesAnExistingFileOnlyAfterTheDialogAsked) {
    const std::string older = "an older, longer file that is to be replaced entirely";
    writeFile(scratch.file("old.syx"), older);
    saveTo(scratch.file("old.syx"));
    // The two replace answers pair with the two file choices: old.syx is chosen and refused, then
    // chosen again by the script below and accepted.
    program.windows.scriptReplace(false);
    program.windows.scriptReplace(true);
    // Runs while the dialog is still open after the No, the one moment at which the untouched file
    // can be seen. One question has been asked by then; the second follows from the name returned
    // here.
    program.windows.scriptSaveFile([&](const FileDialogRecord& dialog) {
        EXPECT_EQ(dialog.replaceQuestions.size(), 1u);
        EXPECT_EQ(readFile(scratch.file("old.syx")), std::vector<std::uint8_t>(older.begin(), older.end()));
        return std::optional<std::string>(scratch.file("old.syx"));
    });
    program.command(kCommandSaveReceiveBuffer);
    ASSERT_EQ(program.windows.fileDialogs().size(), 1u) << "one dialog, open until the question was answered Yes";
    const FileDialogRecord& dialog = program.windows.fileDialogs()[0];
    EXPECT_NE(dialog.flags & OFN_OVERWRITEPROMPT, 0u);
    // The same question twice, once for each choice, with the file's name but not its folder.
    EXPECT_EQ(dialog.replaceQuestions,
              std::vector<std::string>(2, "old.syx already exists.\nDo you want to replace it?"));
    EXPECT_TRUE(program.windows.boxes().empty()) << "the question is the dialog's own";
    EXPECT_EQ(readFile(scratch.file("old.syx")), dump);
    // A listing of the whole folder also shows that no temporary file stayed behind.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"old.syx"});
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
}

// The folder is remembered in one setting that save and open dialogs share. The first save moves
// it to Dumps, where the second dialog starts; the second save goes to the scratch folder, where
// the open dialog then starts.
TEST_F(CaptureSave, NextDialogsStartInTheFolderChosenLast) {
    const std::filesystem::path other = scratch.path() / "Dumps";
    std::filesystem::create_directories(other);
    saveTo((other / "first.syx").string());
    program.command(kCommandSaveReceiveBuffer);
    EXPECT_EQ(std::string(state.settings.readWritePath.data()), other.string() + "/");

    // The first save emptied the capture, so there has to be a new dump before another save can
    // ask for a file.
    program.receive(dump);
    saveTo(scratch.file("second.syx"));
    program.command(kCommandSaveReceiveBuffer);
    // The open dialog is cancelled, which makes loadSyxFile return false, but its record with the
    // starting folder is kept all the same.
    program.windows.scriptOpenFile([](const FileDialogRecord&) { return std::optional<std::string>(); });
    EXPECT_FALSE(loadSyxFile(program.app.transmit(), program.window()));
    const auto& dialogs = program.windows.fileDialogs();
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[1].initialDir, other.string() + "/");
    EXPECT_EQ(dialogs[2].initialDir, scratch.folder());
}

struct UncreatableCase {
    const char* name;
    const char*
        relativePath;  // below the scratch folder, which holds a file "plain.txt" and a folder "folder.syx"
    // A part of the box's text, worded as the C library describes the error.
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// UncreatableCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const UncreatableCase& c, std::ostream* out) { *out << c.name; }

// CaptureSave already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class CaptureUncreatableFile : public CaptureSave, public ::testing::WithParamInterface<UncreatableCase> {};

TEST_P(CaptureUncreatableFile, IsReportedWithItsReasonAndTheDialogOfferedAgain) {
    const UncreatableCase& c = GetParam();
    writeFile(scratch.file("plain.txt"), std::string("a file, not a folder"));
    std::filesystem::create_directories(scratch.path() / "folder.syx");
    const std::string bad = scratch.file(c.relativePath);
    saveTo(bad);
    // The answer for the dialog that comes back after the failure. That the dump ends up here
    // shows that the capture outlived the first attempt.
    saveTo(scratch.file("kept.syx"));
    program.command(kCommandSaveReceiveBuffer);

    ASSERT_EQ(program.windows.boxes().size(), 1u);
    const sim::BoxRecord& box = program.windows.boxes()[0];
    EXPECT_EQ(box.caption, "File Error");
    EXPECT_EQ(box.owner, program.window());
    EXPECT_NE(box.text.find(bad), std::string::npos) << box.text;
    EXPECT_NE(box.text.find(c.reason), std::string::npos) << box.text;
    ASSERT_EQ(program.windows.fileDialogs().size(), 2u);
    // The second dialog starts in the folder chosen in the first.
    const std::string badFolder = bad.substr(0, bad.find_last_of('/') + 1);
    // The slash is kept: for plain.txt/dump.syx the expected folder ends in "plain.txt/". The
    // choice is remembered even where no such folder exists, as in the cases UnderAFile and
    // MissingFolder.
    EXPECT_EQ(program.windows.fileDialogs()[1].initialDir, badFolder);
    EXPECT_EQ(readFile(scratch.file("kept.syx")), dump);
    EXPECT_EQ(state.capture.bytesReceived, 0);
}

// The three cases fail for different reasons: a part of the path is a plain file, a part is
// missing, or the path itself is a folder. The names become parts of the test names, so they must
// be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, CaptureUncreatableFile,
    ::testing::Values(UncreatableCase{"UnderAFile", "plain.txt/dump.syx", "Not a directory"},
                      UncreatableCase{"MissingFolder", "missing/dump.syx", "No such file or directory"},
                      UncreatableCase{"AFolder", "folder.syx", "Is a directory"}),
    [](const ::testing::TestParamInfo<UncreatableCase>& info) { return std::string(info.param.name); });

// A cancel after a failure asks before the capture goes; Discard discards it.
TEST_F(CaptureSave, CancelAfterAFailureAsksBeforeDiscardingTheCapture) {
    saveTo(scratch.file("missing/dump.syx"));
    cancelSave();
    // Answers the box that reports the failure; the next answer goes to the question that follows
    // the cancelled second dialog, where IDNO is the Discard button.
    program.windows.scriptMessageBox([](const sim::BoxRecord&) { return IDOK; });
    program.windows.scriptMessageBox([](const sim::BoxRecord&) { return IDNO; });
    program.command(kCommandSaveReceiveBuffer);
    ASSERT_EQ(program.windows.boxes().size(), 2u);
    // rfind with position 0 can match at the start only, so this tests for a prefix and leaves the
    // rest of the text open.
    EXPECT_EQ(program.windows.boxes()[1].text.rfind("The 1000 bytes received are not saved.\n", 0), 0u)
        << program.windows.boxes()[1].text;
    // The mask takes the icon and other bits out of the type, leaving the set of buttons to
    // compare.
    EXPECT_EQ(program.windows.boxes()[1].type & kMessageBoxButtonMask, MB_SAVEDISCARDKEEP);
    EXPECT_EQ(program.windows.fileDialogs().size(), 2u);
    EXPECT_EQ(state.capture.bytesReceived, 0);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
}

// Save brings the dialog back, so a cancelled manual save loses nothing.
TEST_F(CaptureSave, ACancelledManualSaveKeepsAskingUntilSavedOrDiscarded) {
    cancelSave();
    const std::string file = scratch.file("second-try.syx");
    saveTo(file);
    // IDYES is the Save button here. It leads to the second dialog, which takes the file queued
    // above.
    program.windows.scriptMessageBox([](const sim::BoxRecord&) { return IDYES; });
    program.command(kCommandSaveReceiveBuffer);
    EXPECT_EQ(program.windows.fileDialogs().size(), 2u);
    EXPECT_EQ(readFile(file), dump);
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
}

// /dev/full can be opened, but each write to it fails for want of space. The failure thus comes
// later than in the uncreatable cases, and the box carries a fixed text in place of a path and a
// reason.
TEST_F(CaptureSave, FullDeviceSaysFileNotWrittenAndKeepsTheCapture) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    saveTo("/dev/full");
    saveTo(scratch.file("after.syx"));
    program.command(kCommandSaveReceiveBuffer);
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    const sim::BoxRecord& box = program.windows.boxes()[0];
    EXPECT_EQ(box.text, "File not written");
    EXPECT_EQ(box.caption, "File Error");
    EXPECT_EQ(box.icon(), MB_ICONWARNING);
    EXPECT_EQ(box.owner, program.window());
    // A save that puts a new file in place of its target would have left a regular file here.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    EXPECT_EQ(readFile(scratch.file("after.syx")), dump);
}

// Limits the size of files this process may write, for as long as it lives.
class FileSizeLimit {
public:
    // The signal is ignored before the limit drops: by default SIGXFSZ ends the process, while
    // ignored it lets the write fail with an error the code can report. Just the soft limit is
    // lowered, as a process without privileges can raise that again up to the hard one.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &before_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse, so that the signal gets its old handling back once the low limit is gone.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previous_);
    }
    // A copy would restore the limit and the signal a second time, possibly in the middle of
    // another object's life.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(CaptureSave, FailedWriteLeavesTheFileItWasToReplaceUntouched) {
    const std::string target = scratch.file("precious.syx");
    const auto precious = sysEx(300, 77);
    writeFile(target, precious);
    saveTo(target);
    std::vector<std::string> entriesWhileAsked;
    // The folder is listed while the second dialog is open, that is, after the failed write and
    // before anything else could tidy up. The empty answer then cancels.
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        entriesWhileAsked = scratch.entries();
        return std::optional<std::string>();
    });
    {
        // The limit holds for each file the process writes, a test log included, so it lives in a
        // block of its own and the checks come after it.
        FileSizeLimit limit(500);  // the capture is 1000 bytes
        program.command(kCommandSaveReceiveBuffer);
    }
    ASSERT_EQ(program.windows.boxes().size(), 2u) << "the failure, then the question before discarding";
    EXPECT_EQ(program.windows.boxes()[0].text, "File not written");
    EXPECT_EQ(readFile(target), precious);
    // Nothing of the failed attempt is left beside it.
    EXPECT_EQ(entriesWhileAsked, std::vector<std::string>{"precious.syx"});
}

// Follows symbolic links, as stat does. The check is an EXPECT because ASSERT needs a function
// returning void; when stat fails the caller gets a zeroed struct and a recorded failure.
struct stat statOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// Drops the file type and keeps the permission, set-id and sticky bits: 0100600 & 07777 is 0600.
mode_t modeOf(const std::string& path) { return statOf(path).st_mode & 07777; }

// Saving over what a user already has, as a user without root: what the user had stays.
class CaptureSaveKeeps : public CaptureSave {
protected:
    // GoogleTest calls just the most derived SetUp, so the base has to be called here. The folder
    // is handed over as well, since creating or renaming a file needs write permission on its
    // folder.
    void SetUp() override {
        CaptureSave::SetUp();
        test_support::handOver(scratch.path());
    }
    // A file of the user's with the given mode, holding older bytes.
    std::string usersFile(const std::string& name, mode_t mode) {
        const std::string path = scratch.file(name);
        // Written before the mode is set, as with 0444 a user other than root could no longer open
        // the file for writing. The separate chmod also makes the mode exact, whatever the umask.
        // Folders named in the path must exist already.
        writeFile(path, older);
        ::chmod(path.c_str(), mode);
        test_support::handOver(path);
        return path;
    }
    void save() { program.command(kCommandSaveReceiveBuffer); }
    void expectSavedWithoutABox() {
        // The streamed text is evaluated only when the check fails, and then there is a box, so
        // front() is not called on an empty list.
        EXPECT_TRUE(program.windows.boxes().empty()) << program.windows.boxes().front().text;
        EXPECT_EQ(state.capture.bytesReceived, 0);
    }

    const std::vector<std::uint8_t> older = sysEx(300, 9);
};

TEST_F(CaptureSaveKeeps, APrivateFileStaysPrivate) {
    const std::string target = usersFile("private.syx", 0600);
    // The checks run without root's rights, because root passes over the permission bits these
    // tests are about.
    PELK_AS_UNPRIVILEGED([&] {
        saveTo(target);
        save();
        expectSavedWithoutABox();
        EXPECT_EQ(readFile(target), dump);
        EXPECT_EQ(modeOf(target), 0600u);
        EXPECT_EQ(scratch.entries(), std::vector<std::string>{"private.syx"});
    });
}

TEST_F(CaptureSaveKeeps, ALinkIsWrittenThroughAndStaysALink) {
    // The link lies in a folder that takes no new files, and names its file relatively.
    std::filesystem::create_directories(scratch.path() / "links");
    std::filesystem::create_directories(scratch.path() / "data");
    test_support::handOver(scratch.path() / "data");
    // Lies in a folder the user owns, unlike the link. A new file can be made beside the real one,
    // but not beside the link.
    const std::string real = usersFile("data/a.syx", 0640);
    const std::string link = scratch.file("links/sym.syx");
    // The text is relative to the folder of the link, not to the working directory:
    // links/../data/a.syx. Code that follows the link itself has to join the two.
    std::filesystem::create_symlink("../data/a.syx", link);
    ::chmod((scratch.path() / "links").c_str(), 0555);
    PELK_AS_UNPRIVILEGED([&] {
        saveTo(link);
        save();
        expectSavedWithoutABox();
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        // The link's text is compared as well, since a link made anew with an absolute path would
        // still reach the right file.
        EXPECT_EQ(std::filesystem::read_symlink(link), "../data/a.syx");
        EXPECT_EQ(readFile(real), dump);
        EXPECT_EQ(modeOf(real), 0640u);
    });
    ::chmod((scratch.path() / "links").c_str(), 0755);
}

// The folder is writable, so putting a new file over the protected one would be allowed by the
// system. The refusal has to come from the file's own mode.
TEST_F(CaptureSaveKeeps, AWriteProtectedFileIsRefusedWithTheReasonAndTheCaptureKept) {
    const std::string target = usersFile("protected.syx", 0444);
    PELK_AS_UNPRIVILEGED([&] {
        saveTo(target);
        saveTo(scratch.file("elsewhere.syx"));
        save();
        ASSERT_EQ(program.windows.boxes().size(), 1u);
        const sim::BoxRecord& box = program.windows.boxes()[0];
        EXPECT_EQ(box.caption, "File Error");
        EXPECT_NE(box.text.find(target), std::string::npos) << box.text;
        EXPECT_NE(box.text.find("Permission denied"), std::string::npos) << box.text;
        EXPECT_EQ(readFile(target), older);
        EXPECT_EQ(modeOf(target), 0444u);
        EXPECT_EQ(program.windows.fileDialogs().size(), 2u) << "the dialog is offered again";
        EXPECT_EQ(readFile(scratch.file("elsewhere.syx")), dump);
    });
}

TEST_F(CaptureSaveKeeps, AWritableFileInAFolderThatTakesNoNewFileIsReplacedInPlace) {
    std::filesystem::create_directories(scratch.path() / "locked");
    test_support::handOver(scratch.path() / "locked");
    const std::string target = usersFile("locked/dump.syx", 0644);
    // The inode number tells a rewrite from a replacement: a new file renamed over the old one
    // would have another number.
    const ino_t before = statOf(target).st_ino;
    ::chmod((scratch.path() / "locked").c_str(), 0555);
    // The folder is 0555 by now, which binds its owner too, so no temporary file can be made
    // beside the target. The mode is put back afterwards because entries of such a folder can't be
    // removed without root.
    PELK_AS_UNPRIVILEGED([&] {
        saveTo(target);
        save();
        expectSavedWithoutABox();
        EXPECT_EQ(readFile(target), dump);
        EXPECT_EQ(statOf(target).st_ino, before);
        EXPECT_EQ(modeOf(target), 0644u);
    });
    ::chmod((scratch.path() / "locked").c_str(), 0755);
}

// Saves through one name and reads through the other. Renaming a new file over second.syx would
// leave the old bytes under first.syx and cut the link count to 1.
TEST_F(CaptureSaveKeeps, AHardLinkedPairStaysLinked) {
    const std::string first = usersFile("first.syx", 0644);
    const std::string second = scratch.file("second.syx");
    std::filesystem::create_hard_link(first, second);
    PELK_AS_UNPRIVILEGED([&] {
        saveTo(second);
        save();
        expectSavedWithoutABox();
        EXPECT_EQ(readFile(first), dump);
        EXPECT_EQ(statOf(first).st_ino, statOf(second).st_ino);
        EXPECT_EQ(statOf(first).st_nlink, 2u);
    });
}

TEST_F(CaptureSaveKeeps, AFileOfAnotherOwnerKeepsItsOwner) {
    // As root the new file is given the old owner; as its user the file, which that user may
    // not give away, is written in place.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another owner here";
    const test_support::Account nobody = test_support::unprivilegedAccount();
    const std::string theirs = usersFile("theirs.syx", 0640);
    // This first half runs in the test's own process as root, without the macro.
    saveTo(theirs);
    save();
    expectSavedWithoutABox();
    EXPECT_EQ(readFile(theirs), dump);
    EXPECT_EQ(statOf(theirs).st_uid, nobody.uid);
    EXPECT_EQ(statOf(theirs).st_gid, nobody.gid);
    EXPECT_EQ(modeOf(theirs), 0640u);

    // Not handed over, so root stays the owner; the mode 0666 is what lets the unprivileged user
    // write it.
    const std::string roots = scratch.file("roots.syx");
    writeFile(roots, older);
    ::chmod(roots.c_str(), 0666);
    // The save above used up the capture, so the second half needs a dump of its own.
    program.receive(dump);
    PELK_AS_UNPRIVILEGED([&] {
        saveTo(roots);
        save();
        expectSavedWithoutABox();
        EXPECT_EQ(readFile(roots), dump);
        EXPECT_EQ(statOf(roots).st_uid, 0u);
        EXPECT_EQ(modeOf(roots), 0666u);
    });
}

// Opening a pipe for writing normally waits until someone reads from it. Nobody does here, so a
// save that simply opened its target would hang instead of reporting.
TEST_F(CaptureSaveKeeps, APipeIsRefusedAtOnceAndTheCaptureKept) {
    const std::string fifo = scratch.file("pipe.syx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    test_support::handOver(fifo);
    PELK_AS_UNPRIVILEGED([&] {
        saveTo(fifo);
        saveTo(scratch.file("elsewhere.syx"));
        save();
        ASSERT_EQ(program.windows.boxes().size(), 1u);
        EXPECT_EQ(program.windows.boxes()[0].caption, "File Error");
        EXPECT_NE(program.windows.boxes()[0].text.find("pipe (FIFO)"), std::string::npos)
            << program.windows.boxes()[0].text;
        EXPECT_TRUE(std::filesystem::is_fifo(fifo));
        EXPECT_EQ(readFile(scratch.file("elsewhere.syx")), dump);
    });
}

TEST_F(CaptureSave, ADeviceTheUserPickedIsWritten) {
    saveTo("/dev/null");
    program.command(kCommandSaveReceiveBuffer);
    EXPECT_TRUE(program.windows.boxes().empty());
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    // Writing to the device counts as a save: the capture is given up although /dev/null keeps
    // nothing.
    EXPECT_EQ(state.capture.bytesReceived, 0);
}

TEST_F(CaptureSave, AFailedWriteInPlacePutsTheOlderBytesBack) {
    const std::string first = scratch.file("first.syx");
    const auto precious = sysEx(300, 77);
    writeFile(first, precious);
    // The second name is what makes the save rewrite the file in place, where a failure hits the
    // only copy under that name.
    std::filesystem::create_hard_link(first, scratch.file("second.syx"));
    saveTo(first);
    cancelSave();
    {
        // The new contents stop at 500 bytes, and the older 300 still fit under the same limit, so
        // they can be put back while it holds.
        FileSizeLimit limit(500);  // the capture is 1000 bytes
        program.command(kCommandSaveReceiveBuffer);
    }
    ASSERT_EQ(program.windows.boxes().size(), 2u) << "the failure, then the question before discarding";
    EXPECT_EQ(program.windows.boxes()[0].text, "File not written");
    EXPECT_EQ(readFile(first), precious);
    EXPECT_EQ(statOf(first).st_nlink, 2u);
}

// A save killed half-way leaves its temporary file beside its target; the next save into that
// folder removes such leftovers of captures, and nothing else.
TEST_F(CaptureSave, LeftoversOfAKilledSaveAreRemovedByTheNextSaveIntoTheFolder) {
    // Taken from the clock of file times, as last_write_time expects. An hour is old enough to
    // count as a leftover, while a file just written is not.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // The pattern is a dot, the target's name, another dot and six letters or digits. The capital
    // SYX shows that the case of the extension does not matter.
    const char* removed[] = {".t.syx.AbC123", ".Bank.SYX.x9Y8z7", ".song.mid.000000"};
    const char* kept[] = {
        ".notes.txt.AbC123",       // not a capture's
        ".settings.reg.AbC123",    // the settings store's own
        "t.syx.old-AbC123",        // the older contents kept beside a hard-linked file: the user's
        ".t.syx.AbC12",            // not the pattern
        ".fresh.syx.AbC123",       // a save that may still be running
    };
    for (const char* name : removed) writeFile(scratch.file(name), std::string("F0 43"));
    for (const char* name : kept) writeFile(scratch.file(name), std::string("F0 43"));
    for (const char* name : removed) std::filesystem::last_write_time(scratch.file(name), old);
    // All kept files but the fresh one are made old too, so it is their names that save them and
    // not their age.
    for (const char* name : kept)
        if (std::string_view(name) != ".fresh.syx.AbC123") std::filesystem::last_write_time(scratch.file(name), old);
    // None of the leftovers belongs to other.syx: the cleaning goes by the folder, not by the name
    // being saved.
    saveTo(scratch.file("other.syx"));
    program.command(kCommandSaveReceiveBuffer);
    EXPECT_EQ(readFile(scratch.file("other.syx")), dump);
    for (const char* name : removed) EXPECT_FALSE(std::filesystem::exists(scratch.file(name))) << name;
    for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(scratch.file(name))) << name;
}

// A hard-linked file is rewritten in place; a save killed in the middle of that leaves a copy of
// its older contents beside it, and one that ends leaves none.
TEST(CaptureFileWriter, AHardLinkedFileKilledInItsRewriteHasItsOlderContentsBesideIt) {
    ScratchFolder scratch;
    const std::string first = scratch.file("first.syx");
    const auto precious = sysEx(300, 77);
    writeFile(first, precious);
    std::filesystem::create_hard_link(first, scratch.file("second.syx"));
    const auto bigger = sysEx(1000, 5);
    // The writer runs in a child process, since its death is part of the test. The limit and the
    // signal handling set there end with it and need no restoring.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The system stops the writer when the file passes 500 bytes, as a kill would.
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 500;
        setrlimit(RLIMIT_FSIZE, &limit);
        // With the default action the signal ends the child inside the write, so none of its
        // cleaning up can run. Ignored, it would merely make the write fail.
        std::signal(SIGXFSZ, SIG_DFL);
        files::writeFileSafely(first, std::span<const std::uint8_t>(bigger));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Rules out that the child finished with _exit(0) or died of something else, in which case the
    // checks below would say nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the write was to be cut short";
    EXPECT_NE(readFile(first), precious) << "cut in the middle";
    std::vector<std::string> copies;
    for (const std::string& name : scratch.entries())
        if (name.starts_with("first.syx.old-")) copies.push_back(name);
    ASSERT_EQ(copies.size(), 1u) << "no copy of the older contents was kept";
    EXPECT_EQ(readFile(scratch.file(copies[0])), precious);

    // Removed by hand, because a later save leaves such copies alone. Otherwise the listing at the
    // end could not show whether the second write cleaned up its own.
    std::filesystem::remove(scratch.file(copies[0]));
    EXPECT_EQ(files::writeFileSafely(first, std::span<const std::uint8_t>(bigger)).outcome, files::SafeWriteOutcome::Written);
    EXPECT_EQ(readFile(scratch.file("second.syx")), bigger);
    auto entries = scratch.entries();
    // A folder is listed in no particular order.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"first.syx", "second.syx"})) << "the copy goes once the write is done";
}

TEST(CaptureFileWriter, WritesEveryBlockInOrderAndNothingElse) {
    ScratchFolder scratch;
    ReceiveChain chain;
    // Partly filled, empty and completely full blocks: 10 + 0 + 256 + 3 + 0 = 269 bytes are
    // expected. The empty ones are written {} because sysEx needs at least one byte for its ends.
    const std::vector<std::vector<std::uint8_t>> pieces = {sysEx(10, 1), {}, sysEx(256, 2), sysEx(3, 3), {}};
    std::vector<std::uint8_t> expected;
    for (const auto& piece : pieces) {
        ReceiveBlock block;
        block.capacity = 256;
        // The buffer starts zeroed, so a writer that took capacity in place of used would add
        // visible zeros after the short pieces.
        block.data = std::make_unique<std::uint8_t[]>(256);
        std::copy(piece.begin(), piece.end(), block.data.get());
        block.used = static_cast<std::uint16_t>(piece.size());
        chain.blocks.push_back(std::move(block));
        capture_test::append(expected, piece);
    }
    const CaptureFileResult result = writeCaptureFile(chain, scratch.file("chain.syx"));
    EXPECT_EQ(result.outcome, CaptureFileOutcome::Written);
    EXPECT_EQ(readFile(scratch.file("chain.syx")), expected);
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"chain.syx"});
}

}  // namespace
}  // namespace pelk
