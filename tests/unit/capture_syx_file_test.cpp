// Loading raw .syx files: the open dialog, the one test of the first byte, and refusals.

#include "capture_support.h"

#include "support/SimProgram.h"
#include "transmit/SyxFile.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelk {
namespace {

using capture_test::folderPath;
using capture_test::ScratchFolder;
using capture_test::sysEx;
using capture_test::writeFile;
using sim::FileDialogRecord;
using sim::SimProgram;

// Drives loadSyxFile in a simulated program. A test scripts the answer of the open dialog, runs
// the load, and then compares what the program is left with: the bytes held in the transmit state,
// the message boxes recorded, and the folder kept in readWritePath. Tables cover contents judged
// by their first byte; single tests cover the dialog, releasing, and sources that cannot be read
// as a file. The short read test builds its own App, since it needs a memory gate that changes the
// file halfway through a load.
class CaptureSyxLoad : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(program.start()); }
    // The answer is scripted before the loader runs, as the loader opens the dialog itself and
    // takes the path from it.
    bool load(const std::string& path) {
        program.windows.scriptOpenFile(path);
        return loadSyxFile(program.app.transmit(), program.window());
    }
    // Copies the held bytes, so the result outlives a later load or release. It is empty when no
    // file is held.
    std::vector<std::uint8_t> held() const {
        const LoadedFile& file = program.app.state.transmit.loadedFile;
        if (file.data == nullptr) return {};
        return std::vector<std::uint8_t>(file.data, file.data + file.size);
    }
    std::string readWritePath() const { return program.app.state.settings.readWritePath.data(); }

    SimProgram program;
    ScratchFolder scratch;
};

struct AcceptedCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

void PrintTo(const AcceptedCase& c, std::ostream* out) { *out << c.name; }

class CaptureSyxAccepted : public CaptureSyxLoad, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(CaptureSyxAccepted, HoldsEveryByteOfAFileStartingWithF0) {
    const auto& bytes = GetParam().bytes;
    writeFile(scratch.file("dump.syx"), bytes);
    ASSERT_TRUE(load(scratch.file("dump.syx")));
    EXPECT_EQ(program.app.state.transmit.loadedFile.size, static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(held(), bytes);
    EXPECT_EQ(readWritePath(), scratch.folder());
    EXPECT_TRUE(program.windows.boxes().empty());
}

// Only the first byte is that of a SysEx message: 35 bytes without a 0xF7, accepted as they stand
// because the loader does not look for an end.
std::vector<std::uint8_t> textAfterF0() {
    std::vector<std::uint8_t> bytes = {0xF0};
    const std::string text = "not SysEx at all, and no end byte\n";
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureSyxAccepted,
                         ::testing::Values(AcceptedCase{"SingleF0", {0xF0}},
                                           AcceptedCase{"TextAfterF0", textAfterF0()},
                                           AcceptedCase{"RealDump", sysEx(5108)}),
                         [](const ::testing::TestParamInfo<AcceptedCase>& info) {
                             // This becomes part of the test's name, so it must be unique in the
                             // table and hold just letters, digits and underscores.
                             return std::string(info.param.name);
                         });

struct RefusedCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class CaptureSyxRefused : public CaptureSyxLoad, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(CaptureSyxRefused, SaysItIsNotRawSysExAndHoldsNothing) {
    writeFile(scratch.file("other.syx"), GetParam().bytes);
    EXPECT_FALSE(load(scratch.file("other.syx")));
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    const sim::BoxRecord& box = program.windows.boxes()[0];
    EXPECT_EQ(box.text, "Not a Raw System Exclusive File");
    EXPECT_EQ(box.caption, "File Type Error");
    EXPECT_EQ(box.icon(), MB_ICONERROR);
    // Modal to the main window, so Transmit cannot run again inside it.
    EXPECT_EQ(box.owner, program.window());
    EXPECT_EQ(program.app.state.transmit.loadedFile.data, nullptr);
    // The folder is remembered although the file was refused; a cancelled dialog, by contrast,
    // leaves it alone.
    EXPECT_EQ(readWritePath(), scratch.folder());
}

std::vector<std::uint8_t> textFile() {
    const std::string text = "Patch list for the M1\nA00 Universe\n";
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// F7First has its 0xF0 as the second byte, so a loader that searched for a start would take it.
// Empty has no first byte at all and gets the same box as a text file.
INSTANTIATE_TEST_SUITE_P(Table, CaptureSyxRefused,
                         ::testing::Values(RefusedCase{"F7First", {0xF7, 0xF0, 0x42, 0xF7}},
                                           RefusedCase{"TextFile", textFile()}, RefusedCase{"Empty", {}}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CaptureSyxLoad, OpenDialogHasItsSettings) {
    const std::string home = scratch.folder();
    program.app.places.defaultFolder = folderPath(home + "SysEx Files/");
    program.app.places.home = home;
    program.app.state.settings.readWritePath = program.app.places.defaultFolder;
    writeFile(scratch.file("a.syx"), sysEx(20));
    ASSERT_TRUE(load(scratch.file("a.syx")));
    ASSERT_EQ(program.windows.fileDialogs().size(), 1u);
    const FileDialogRecord& record = program.windows.fileDialogs()[0];
    EXPECT_FALSE(record.save);
    EXPECT_EQ(record.owner, program.window());
    // The lengths are given because a plain literal would end at its first NUL: 9 + 1 + 3 + 1 + 1
    // makes 15 here, and 11 + 1 + 5 + 1 + 1 makes 19 below.
    EXPECT_EQ(record.filter, std::string("All Files\0*.*\0\0", 15));
    EXPECT_EQ(record.customFilter, std::string("SysEx Files\0*.syx\0\0", 19));
    EXPECT_EQ(record.customFilterCapacity, 40u);
    EXPECT_EQ(record.filterIndex, 2u);
    EXPECT_EQ(record.initialFile, "");
    EXPECT_EQ(record.fileCapacity, 512u);
    // The dialog opened in the folder set before the load; by now readWritePath has moved on to
    // that of a.syx.
    EXPECT_EQ(record.initialDir, home + "SysEx Files/");
    // Nothing in the test creates this folder, so the load must have done it.
    EXPECT_TRUE(std::filesystem::is_directory(home + "SysEx Files"));
    EXPECT_EQ(record.title, "Transmit SysEx File");
    EXPECT_EQ(record.defaultExtension, "syx");
    EXPECT_EQ(record.flags, 0x5804u);
}

TEST_F(CaptureSyxLoad, CancelLeavesNoFileAndTheFolderAsItWas) {
    writeFile(scratch.file("a.syx"), sysEx(20));
    ASSERT_TRUE(load(scratch.file("a.syx")));
    const std::string folder = readWritePath();
    // An empty optional stands for Cancel. load() cannot be used here, as it would script a path.
    program.windows.scriptOpenFile([](const FileDialogRecord&) { return std::optional<std::string>(); });
    EXPECT_FALSE(loadSyxFile(program.app.transmit(), program.window()));
    // The file of the earlier load is gone too: cancelling does not keep it.
    EXPECT_EQ(program.app.state.transmit.loadedFile.data, nullptr);
    EXPECT_EQ(readWritePath(), folder);
    EXPECT_TRUE(program.windows.boxes().empty());
}

TEST_F(CaptureSyxLoad, TwoLoadsInARowHoldOnlyTheSecond) {
    // The two files differ in length and seed, so bytes left over from the first would show in
    // held().
    writeFile(scratch.file("first.syx"), sysEx(3000, 1));
    std::filesystem::create_directories(scratch.path() / "Dumps");
    const std::string second = (scratch.path() / "Dumps" / "second.syx").string();
    writeFile(second, sysEx(40, 2));
    ASSERT_TRUE(load(scratch.file("first.syx")));
    ASSERT_TRUE(load(second));
    EXPECT_EQ(held(), sysEx(40, 2));
    EXPECT_EQ(readWritePath(), (scratch.path() / "Dumps").string() + "/");
    EXPECT_EQ(program.windows.fileDialogs()[1].initialDir, scratch.folder());
}

TEST_F(CaptureSyxLoad, ReleaseForgetsTheFile) {
    writeFile(scratch.file("a.syx"), sysEx(20));
    ASSERT_TRUE(load(scratch.file("a.syx")));
    releaseLoadedFile(program.app.state.transmit);
    EXPECT_EQ(program.app.state.transmit.loadedFile.data, nullptr);
    EXPECT_FALSE(program.app.state.transmit.loadedFile.block);
    // Releasing again with nothing held must leave the state as it is.
    releaseLoadedFile(program.app.state.transmit);
    EXPECT_EQ(program.app.state.transmit.loadedFile.data, nullptr);
}

TEST_F(CaptureSyxLoad, FileThatCannotBeReadIsRefusedWithItsName) {
    std::filesystem::create_directories(scratch.path() / "folder.syx");
    for (const std::string& path : {scratch.file("missing.syx"), scratch.file("folder.syx")}) {
        SCOPED_TRACE(path);
        program.windows.clearRecords();
        EXPECT_FALSE(load(path));
        ASSERT_EQ(program.windows.boxes().size(), 1u);
        EXPECT_EQ(program.windows.boxes()[0].caption, "File Error");
        EXPECT_NE(program.windows.boxes()[0].text.find(path), std::string::npos);
        EXPECT_EQ(program.app.state.transmit.loadedFile.data, nullptr);
    }
}

TEST_F(CaptureSyxLoad, APipeIsRefusedAtOnceWithoutWaitingForAWriter) {
    const std::string fifo = scratch.file("pipe.syx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until a writer opens it, so the load runs on its
    // own thread and the test can give up waiting after 20 seconds.
    auto loading = std::async(std::launch::async, [&] { return load(fifo); });
    if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Lets a loader that waits for a writer go on, so that the test ends.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        // Without a reader the non-blocking open fails and there is nothing to close; with one,
        // closing gives the waiting loader its end of file.
        if (writer >= 0) ::close(writer);
        ADD_FAILURE() << "loading a pipe waited for a writer";
    }
    // get() also waits for the load to finish, so the records below are read after its last change
    // to them.
    EXPECT_FALSE(loading.get());
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    const sim::BoxRecord& box = program.windows.boxes()[0];
    EXPECT_EQ(box.caption, "File Error");
    EXPECT_NE(box.text.find(fifo), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("it is a pipe (FIFO), not a file"), std::string::npos) << box.text;
    EXPECT_EQ(program.app.state.transmit.loadedFile.data, nullptr);
    EXPECT_EQ(readWritePath(), scratch.folder());
}

TEST_F(CaptureSyxLoad, ADeviceOrAFolderIsRefusedAsNotAFile) {
    std::filesystem::create_directories(scratch.path() / "folder.syx");
    // /dev/zero never reaches an end, so a loader that read until the end of file would not come
    // back.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/dev/zero", "it is a device, not a file"}, {scratch.file("folder.syx"), "it is a folder, not a file"}};
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(path);
        program.windows.clearRecords();
        EXPECT_FALSE(load(path));
        ASSERT_EQ(program.windows.boxes().size(), 1u);
        EXPECT_EQ(program.windows.boxes()[0].caption, "File Error");
        EXPECT_NE(program.windows.boxes()[0].text.find(why), std::string::npos) << program.windows.boxes()[0].text;
        EXPECT_EQ(program.app.state.transmit.loadedFile.data, nullptr);
    }
}

TEST_F(CaptureSyxLoad, FileTooLargeForItsSizeIsRefused) {
    const std::string path = scratch.file("huge.syx");
    writeFile(path, sysEx(4));
    std::error_code error;
    // 3 GiB is 3,221,225,472 bytes, more than the 2,147,483,647 a signed 32-bit size can hold. The
    // overload with an error code lets a file system that refuses this skip the test instead of
    // throwing.
    std::filesystem::resize_file(path, std::uintmax_t{3} << 30, error);  // sparse: takes no room
    if (error) GTEST_SKIP() << "no sparse file here: " << error.message();
    EXPECT_FALSE(load(path));
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes()[0].caption, "File Error");
    EXPECT_NE(program.windows.boxes()[0].text.find("larger"), std::string::npos);
    EXPECT_EQ(program.app.state.transmit.loadedFile.data, nullptr);
}

TEST_F(CaptureSyxLoad, RefusedMemoryIsReportedAndHoldsNothing) {
    writeFile(scratch.file("a.syx"), sysEx(20));
    // Start-up may have made requests of its own, so counting on from them makes the first request
    // of the load the one that fails.
    program.memory.failFrom(program.memory.requests() + 1);
    EXPECT_FALSE(load(scratch.file("a.syx")));
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes()[0].caption, "Memory Error");
    EXPECT_EQ(program.app.state.transmit.loadedFile.data, nullptr);
}

TEST_F(CaptureSyxLoad, FolderTooLongForReadWritePathLeavesItAsItWas) {
    const std::string before = readWritePath();
    // 302 characters, too many for an array of 260. Neither this folder nor the next exists, so
    // both loads fail and only readWritePath tells them apart.
    const std::string longFolder = "/" + std::string(300, 'f') + "/";
    program.windows.scriptOpenFile(longFolder + "dump.syx");
    EXPECT_FALSE(loadSyxFile(program.app.transmit(), program.window()));
    EXPECT_EQ(readWritePath(), before);

    // 259 characters still fit, with the terminating NUL.
    const std::string fitting = "/" + std::string(257, 'g') + "/";
    ASSERT_EQ(fitting.size(), 259u);
    program.windows.scriptOpenFile(fitting + "dump.syx");
    EXPECT_FALSE(loadSyxFile(program.app.transmit(), program.window()));
    // The folder was stored although the file could not be opened, so storing it does not depend
    // on a successful read.
    EXPECT_EQ(readWritePath(), fitting);
}

// A memory gate that cuts the file short between the size being read and the bytes.
class ShrinkingFileGate final : public MemoryGate {
public:
    std::string path;
    // The loader asks for memory once it knows the size, so the cut falls before the bytes are
    // read. Returning true keeps refused memory from being the cause of the failure.
    bool admit(std::size_t) override {
        if (!path.empty()) std::filesystem::resize_file(path, 10);
        return true;
    }
};

TEST(CaptureSyxShortRead, FileThatEndsBeforeItsSizeIsRefused) {
    ScratchFolder scratch;
    sim::ScriptedWindows windows;
    sim::SimMidi midi{windows};
    sim::MemoryRegistry registry;
    ShrinkingFileGate gate;
    App app{midi, windows, registry, gate, "/home/pelk"};
    // Set after App is built: with a path, admit() resizes the file, and this form of resize_file
    // throws when there is none.
    gate.path = scratch.file("shrinking.syx");
    writeFile(gate.path, sysEx(1000));
    windows.scriptOpenFile(gate.path);
    EXPECT_FALSE(loadSyxFile(app.transmit(), 0));
    ASSERT_EQ(windows.boxes().size(), 1u);
    EXPECT_EQ(windows.boxes()[0].caption, "File Error");
    EXPECT_NE(windows.boxes()[0].text.find("10 of its 1000 bytes"), std::string::npos)
        << windows.boxes()[0].text;
    EXPECT_EQ(app.state.transmit.loadedFile.data, nullptr);
}

TEST(CaptureSeparators, TurnIntoNullsUpToTheTerminatorAndAgainChangeNothing) {
    // 14 characters and the literal's own NUL make 15 bytes; after the change the last two are
    // both NUL, which ends the list.
    char filter[] = "All Files|*.*|";
    files::separatorsToNulls(filter, '|');
    EXPECT_EQ(std::string(filter, sizeof filter), std::string("All Files\0*.*\0\0", 15));
    // A second pass finds no separator left, and comparing the whole array shows that nothing past
    // the first NUL was touched.
    files::separatorsToNulls(filter, '|');
    EXPECT_EQ(std::string(filter, sizeof filter), std::string("All Files\0*.*\0\0", 15));

    char noSeparator[] = "plain";
    files::separatorsToNulls(noSeparator, '|');
    EXPECT_STREQ(noSeparator, "plain");
}

}  // namespace
}  // namespace pelk
