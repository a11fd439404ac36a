// `pelk-cli info` on files as they come: the window's refusals with the system's reason, a file
// read in pieces whatever its size or number of messages, and a file that is not SysEx failing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Files.h"
#include "cli_support.h"

namespace pelk::cli {
namespace {

using namespace test;

// Counts what is written without keeping it.
class CountingBuffer final : public std::streambuf {
public:
    std::size_t bytes = 0;
    std::size_t lines = 0;
    std::string start;  // the first bytes written

protected:
    // No buffer is set up, so single characters arrive here one at a time. An eof argument carries
    // no character to count; not_eof turns it into another value, as returning eof would report a
    // failure to the stream.
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) take(static_cast<char>(c));
        return traits_type::not_eof(c);
    }
    // Returning the full count tells the stream that all was written; a smaller number would set
    // its bad bit.
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        for (std::streamsize i = 0; i < count; ++i) take(text[i]);
        return count;
    }

private:
    void take(char c) {
        ++bytes;
        if (c == '\n') ++lines;
        // The cap keeps memory constant however long the report is. A check against start
        // therefore has to fit in 200 bytes, path included.
        if (start.size() < 200) start += c;
    }
};

struct InfoRun {
    int status = -1;
    CountingBuffer out;
    std::string err;
};

// Runs the command in this process, with its report going into result.out, which has to outlive
// the stream made here. The -- keeps a file name that begins with a dash from being read as an
// option.
void runInfoOn(const std::string& file, InfoRun& result) {
    std::ostream out(&result.out);
    std::ostringstream err;
    Platform platform;
    result.status = runCli({"pelk-cli", "info", "--", file}, Console{out, err, false}, platform);
    result.err = err.str();
}

struct Refusal {
    const char* what;
    const char* file;  // "@" stands for the scratch folder
    const char* reason;
};

class CliInfoRefusals : public CliRun, public ::testing::WithParamInterface<Refusal> {};

// None of these may be read (a FIFO would block, /dev/zero never ends, a sparse file of 3 GB
// would be read whole).
TEST_P(CliInfoRefusals, SayWhyAndFail) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    {
        // ftruncate sets the length without writing data, so 3 GB (3 * 2^30 = 3221225472 bytes)
        // need hardly any disk space where sparse files are supported. The LL matters: that number
        // does not fit in a 32-bit int.
        const int sparse = ::open(path("sparse.syx").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(sparse, 0);
        ASSERT_EQ(::ftruncate(sparse, 3LL << 30), 0);
        ::close(sparse);
    }
    std::string file = GetParam().file;
    if (const std::size_t at = file.find('@'); at != std::string::npos) file.replace(at, 1, folder_.string());
    InfoRun result;
    runInfoOn(file, result);
    EXPECT_EQ(result.status, 1);
    // printable() is applied here as well because the last row's name holds an escape and a bell
    // character, which must not reach the terminal as they are.
    EXPECT_EQ(result.err, "pelk-cli: cannot read " + printable(file) + ": " + GetParam().reason + "\n");
    EXPECT_EQ(result.out.bytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliInfoRefusals,
    ::testing::Values(Refusal{"DevZero", "/dev/zero", "it is not a regular file"},
                      Refusal{"Fifo", "@/fifo", "it is a FIFO, not a regular file"},
                      Refusal{"Folder", "@", "it is a folder"},
                      Refusal{"Missing", "@/missing.syx", "No such file or directory"},
                      Refusal{"ThroughAFile", "/dev/null/x.syx", "Not a directory"},
                      Refusal{"Sparse3GB", "@/sparse.syx", "it is larger than the 2 GB a file may hold here"},
                      Refusal{"MissingWithControlCharacters", "@/\x1b]0;title\x07.syx",
                              "No such file or directory"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.what); });

struct Content {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int status;
    const char* err;
};

class CliInfoContents : public CliRun, public ::testing::WithParamInterface<Content> {};

TEST_P(CliInfoContents, FailUnlessTheFileIsSysEx) {
    writeBytes(path("file.syx"), GetParam().bytes);
    InfoRun result;
    runInfoOn(path("file.syx"), result);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.err, std::string(GetParam().err).empty() ? std::string()
                                                              : "pelk-cli: " + path("file.syx") + GetParam().err + "\n");
    // rfind with position 0 can match only at the start, so this tests for a prefix. The summary
    // line is expected also for the files that fail, the empty one with "0 bytes" included.
    EXPECT_EQ(result.out.start.rfind(
                  path("file.syx") + ": " + std::to_string(GetParam().bytes.size()) + " bytes", 0),
              0u)
        << result.out.start;
}

// In StatusByteInside 90 cuts off F0 43, the bytes 90 3C make one stray stretch, and F0 41 F7 is
// whole: two problems in one line. JunkBeforeAMessage fails on its first byte, whatever whole
// message follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliInfoContents,
    ::testing::Values(
        Content{"Empty", {}, 1, " is not a raw System Exclusive file (it is empty)"},
        Content{"Text", {'h', 'e', 'l', 'l', 'o'}, 1, " is not a raw System Exclusive file (it does not begin with F0)"},
        Content{"JunkBeforeAMessage", {0x01, 0xF0, 0x43, 0xF7}, 1,
                " is not a raw System Exclusive file (it does not begin with F0)"},
        Content{"OneMessage", {0xF0, 0x43, 0x75, 0xF7}, 0, ""},
        Content{"OneByte", {0xF0}, 1, " is not whole: 1 message without F7 at the end"},
        Content{"Unterminated", {0xF0, 0x43, 0x75}, 1, " is not whole: 1 message without F7 at the end"},
        Content{"StatusByteInside", {0xF0, 0x43, 0x90, 0x3C, 0xF0, 0x41, 0xF7}, 1,
                " is not whole: 1 message cut short by a status byte, 1 stretch of stray bytes"},
        Content{"StrayBytesBetween", {0xF0, 0x43, 0xF7, 0x11, 0xF0, 0x41, 0xF7}, 1,
                " is not whole: 1 stretch of stray bytes"}),
    [](const ::testing::TestParamInfo<Content>& info) { return std::string(info.param.what); });

// A file of 0xF0 is as many one-byte messages: all listed as they are read, none kept (the
// memory and time that 10 MiB of them take are measured by bench_cli_info).
TEST_F(CliRun, InfoListsEveryMessageOfAFileOfF0) {
    constexpr std::size_t kSize = 256u << 10;
    writeBytes(path("f0.syx"), std::vector<std::uint8_t>(kSize, 0xF0));
    InfoRun result;
    runInfoOn(path("f0.syx"), result);
    EXPECT_EQ(result.status, 1) << result.err;
    // One line for each of the 262144 messages and one for the summary.
    EXPECT_EQ(result.out.lines, kSize + 1);
    EXPECT_EQ(result.out.start.rfind(path("f0.syx") +
                                         ": 262144 bytes, 262144 messages\n"
                                         "  offset 0, length 1: no maker ID [cut short by a status byte]\n",
                                     0),
              0u)
        << result.out.start;
    // Each F0 is a status byte that cuts off the one before it; the last has nothing after it and
    // so counts as missing its F7: 262143 + 1 = 262144.
    EXPECT_EQ(result.err, "pelk-cli: " + path("f0.syx") +
                              " is not whole: 1 message without F7 at the end, 262143 messages cut short by a "
                              "status byte\n");
}

TEST_F(CliRun, SendGetsTheSameRefusalsAsInfo) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    // The names added here hold no control characters, so the path is compared as it stands. The
    // reason after it is left open; the info tests check its words.
    for (const std::string& file : {std::string("/dev/zero"), path("fifo"), path("missing.syx")}) {
        const Outcome result = run({"--sim", "send", file});
        EXPECT_EQ(result.status, 1) << file;
        EXPECT_EQ(result.err.rfind("pelk-cli: cannot read " + file + ": ", 0), 0u) << result.err;
    }
}

}  // namespace
}  // namespace pelk::cli
