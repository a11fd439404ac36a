// Saving a capture to real files: failures are reported, the capture is kept and the dialog
// offered again, and a file being replaced survives a failed save.

#include "capture_support.h"

#include "app/MainWindow.h"
#include "capture/CaptureFile.h"
#include "platform/sim/SimProgram.h"
#include "transmit/SyxFile.h"

#include <gtest/gtest.h>

#include <ostream>

#include <csignal>
#include <sys/resource.h>

namespace pelk {
namespace {

using capture_test::readFile;
using capture_test::ScratchFolder;
using capture_test::sysEx;
using capture_test::writeFile;
using sim::FileDialogRecord;
using sim::SimProgram;

class CaptureSave : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.start());
        program.command(kCommandSaveOnMenuCommand);
        program.receive(dump);
    }
    void saveTo(std::string path) { program.windows.scriptSaveFile(std::move(path)); }
    void cancelSave() {
        program.windows.scriptSaveFile([](const FileDialogRecord&) { return std::optional<std::string>(); });
    }

    SimProgram program;
    ScratchFolder scratch;
    const std::vector<std::uint8_t> dump = sysEx(1000, 4);
    AppState& state = program.app.state;
};

TEST_F(CaptureSave, ReplacesAnExistingFileWithoutAQuestion) {
    writeFile(scratch.file("old.syx"), std::string("an older, longer file that is to be replaced entirely"));
    saveTo(scratch.file("old.syx"));
    program.command(kCommandSaveReceiveBuffer);
    EXPECT_EQ(readFile(scratch.file("old.syx")), dump);
    EXPECT_TRUE(program.windows.boxes().empty());
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"old.syx"});
}

TEST_F(CaptureSave, NextDialogsStartInTheFolderChosenLast) {
    const std::filesystem::path other = scratch.path() / "Dumps";
    std::filesystem::create_directories(other);
    saveTo((other / "first.syx").string());
    program.command(kCommandSaveReceiveBuffer);
    EXPECT_EQ(std::string(state.settings.readWritePath.data()), other.string() + "/");

    program.receive(dump);
    saveTo(scratch.file("second.syx"));
    program.command(kCommandSaveReceiveBuffer);
    program.windows.scriptOpenFile([](const FileDialogRecord&) { return std::optional<std::string>(); });
    EXPECT_FALSE(loadSyxFile(program.app, program.window()));
    const auto& dialogs = program.windows.fileDialogs();
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[1].initialDir, other.string() + "/");
    EXPECT_EQ(dialogs[2].initialDir, scratch.folder());
}

struct UncreatableCase {
    const char* name;
    const char*
        relativePath;  // below the scratch folder, which holds a file "plain.txt" and a folder "folder.syx"
    const char* reason;
};

void PrintTo(const UncreatableCase& c, std::ostream* out) { *out << c.name; }

class CaptureUncreatableFile : public CaptureSave, public ::testing::WithParamInterface<UncreatableCase> {};

TEST_P(CaptureUncreatableFile, IsReportedWithItsReasonAndTheDialogOfferedAgain) {
    const UncreatableCase& c = GetParam();
    writeFile(scratch.file("plain.txt"), std::string("a file, not a folder"));
    std::filesystem::create_directories(scratch.path() / "folder.syx");
    const std::string bad = scratch.file(c.relativePath);
    saveTo(bad);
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
    EXPECT_EQ(program.windows.fileDialogs()[1].initialDir, badFolder);
    EXPECT_EQ(readFile(scratch.file("kept.syx")), dump);
    EXPECT_EQ(state.bytesReceived, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CaptureUncreatableFile,
    ::testing::Values(UncreatableCase{"UnderAFile", "plain.txt/dump.syx", "Not a directory"},
                      UncreatableCase{"MissingFolder", "missing/dump.syx", "No such file or directory"},
                      UncreatableCase{"AFolder", "folder.syx", "Is a directory"}),
    [](const ::testing::TestParamInfo<UncreatableCase>& info) { return std::string(info.param.name); });

TEST_F(CaptureSave, CancelAfterAFailureStillDiscardsTheCapture) {
    saveTo(scratch.file("missing/dump.syx"));
    cancelSave();
    program.command(kCommandSaveReceiveBuffer);
    EXPECT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.fileDialogs().size(), 2u);
    EXPECT_EQ(state.bytesReceived, 0);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
}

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
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    EXPECT_EQ(readFile(scratch.file("after.syx")), dump);
}

// Limits the size of files this process may write, for as long as it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &before_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previous_);
    }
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
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        entriesWhileAsked = scratch.entries();
        return std::optional<std::string>();
    });
    {
        FileSizeLimit limit(500);  // the capture is 1000 bytes
        program.command(kCommandSaveReceiveBuffer);
    }
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes()[0].text, "File not written");
    EXPECT_EQ(readFile(target), precious);
    // Nothing of the failed attempt is left beside it.
    EXPECT_EQ(entriesWhileAsked, std::vector<std::string>{"precious.syx"});
}

TEST(CaptureFileWriter, WritesEveryBlockInOrderAndNothingElse) {
    ScratchFolder scratch;
    ReceiveChain chain;
    const std::vector<std::vector<std::uint8_t>> pieces = {sysEx(10, 1), {}, sysEx(256, 2), sysEx(3, 3), {}};
    std::vector<std::uint8_t> expected;
    for (const auto& piece : pieces) {
        ReceiveBlock block;
        block.capacity = 256;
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
