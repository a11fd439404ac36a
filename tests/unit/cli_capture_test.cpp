// pelk-cli request and receive: where a dump is saved (checked before anything is sent, standard
// output and devices, a fallback when the save fails), and what is said of a dump that stops
// short.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "NullInput.h"
#include "cli_support.h"

namespace pelk::cli {
namespace {

using namespace test;

// E-mu Proteus Program Map: 262 bytes expected, answered here in two messages.
constexpr const char* kProgramMap = "40029";
// Two messages of 131 bytes make the 262 bytes that the request for kProgramMap expects, so a run
// answered with this ends as a complete dump.
std::vector<std::uint8_t> programMap() { return dumpMessages(2, 131); }
// Alesis MIDIVerb 4 All Programs: 5384 bytes expected.
constexpr const char* kAllPrograms = "40085";

// One row per place that cannot be used. what becomes part of the test's name, so it has to be
// unique in its suite and made of letters, digits or underscores; message is looked for as a part
// of standard error, not as the whole of it.
struct BadPlace {
    const char* what;
    std::vector<std::string> options;  // after the request; "@" stands for the scratch folder
    const char* message;
};

class CliSavePlaces : public CliRun, public ::testing::WithParamInterface<BadPlace> {};

// Each place is refused before the request goes out, so the instrument is never asked.
TEST_P(CliSavePlaces, AreCheckedBeforeAnythingIsSent) {
    // All three obstacles are made for every row, so a row only has to name the one it runs into.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    writeBytes(path("plain"), {0xF0});
    fs::create_directories(path("folder"));
    instrumentAnswers(programMap());
    std::vector<std::string> arguments = {"--sim", "request", kProgramMap};
    // The option is copied because the parameter is const and the replacement changes it. Only the
    // first @ is replaced: "@/missing/map.syx" becomes the scratch folder followed by
    // "/missing/map.syx", and "-o" passes through as it is.
    for (std::string option : GetParam().options) {
        if (const std::size_t at = option.find('@'); at != std::string::npos)
            option.replace(at, 1, folder_.string());
        arguments.push_back(option);
    }
    const Outcome result = run(arguments);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("nothing was sent"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Requested"), std::string::npos) << result.err;
    EXPECT_EQ(messagesSent(), 0);
    EXPECT_EQ(result.out, "");
}

// In the rows for --fallback and --keep-partial the -o path itself is usable, so the message has
// to name the option whose place was refused. InsideAFile uses the regular file "plain" as a
// folder, which the system reports as "Not a directory" rather than as a missing path.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliSavePlaces,
    ::testing::Values(
        BadPlace{"MissingFolder", {"-o", "@/missing/map.syx"}, "cannot be used (No such file or directory)"},
        BadPlace{"Fifo", {"-o", "@/fifo"}, "it is a FIFO, not a regular file"},
        BadPlace{"Folder", {"-o", "@/folder"}, "it is a folder"},
        BadPlace{"FolderWithASlash", {"-o", "@/folder/"}, "names a folder"},
        BadPlace{"InsideAFile", {"-o", "@/plain/map.syx"}, "Not a directory"},
        BadPlace{
            "FallbackInAMissingFolder", {"-o", "@/map.syx", "--fallback", "@/missing/x.syx"}, "(--fallback)"},
        BadPlace{"KeepPartialIsAFifo", {"-o", "@/map.syx", "--keep-partial", "@/fifo"}, "(--keep-partial)"}),
    [](const ::testing::TestParamInfo<BadPlace>& info) { return std::string(info.param.what); });

struct StreamPlace {
    const char* what;
    const char* out;
    bool toStandardOutput;
};

class CliStreamPlaces : public CliRun, public ::testing::WithParamInterface<StreamPlace> {};

TEST_P(CliStreamPlaces, TakeTheWholeDump) {
    instrumentAnswers(programMap());
    const Outcome result = run({"--sim", "request", kProgramMap, "-o", GetParam().out});
    ASSERT_EQ(result.status, 0) << result.err;
    if (GetParam().toStandardOutput) {
        // The dump alone on standard output; what the tool says goes to standard error.
        EXPECT_EQ(std::vector<std::uint8_t>(result.out.begin(), result.out.end()), programMap());
        EXPECT_NE(result.err.find("Saved 262 bytes to standard output\n"), std::string::npos) << result.err;
        return;
    }
    EXPECT_EQ(result.out, "Saved 262 bytes to " + std::string(GetParam().out) + "\n");
}

// Three spellings of standard output have to behave alike. /dev/null is a device too, but not
// standard output, so the choice cannot rest on the path being under /dev.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliStreamPlaces,
    ::testing::Values(StreamPlace{"Dash", "-", true}, StreamPlace{"DevStdout", "/dev/stdout", true},
                      StreamPlace{"DevFd1", "/dev/fd/1", true}, StreamPlace{"DevNull", "/dev/null", false}),
    [](const ::testing::TestParamInfo<StreamPlace>& info) { return std::string(info.param.what); });

TEST_F(CliRun, ADeviceThatRefusesTheDumpFailsAndTheFallbackGetsIt) {
    instrumentAnswers(programMap());
    const Outcome alone = run({"--sim", "request", kProgramMap, "-o", "/dev/full"});
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.err.find("writing to /dev/full failed after 0 of 262 bytes: No space left on device"),
              std::string::npos)
        << alone.err;
    // Nothing beside a device: the capture is kept in a folder of the tool's own, and said where.
    const std::vector<fs::path> kept = rescued();
    ASSERT_EQ(kept.size(), 1u) << alone.err;
    EXPECT_EQ(kept.front().filename(), "capture.syx.partial");
    EXPECT_EQ(readBytes(kept.front()), programMap());
    EXPECT_NE(alone.err.find("Saved 262 bytes to " + kept.front().string() + " instead of /dev/full\n"),
              std::string::npos)
        << alone.err;
    EXPECT_EQ(alone.out, "");

    const Outcome fallback =
        run({"--sim", "request", kProgramMap, "-o", "/dev/full", "--fallback", path("spare.syx")});
    EXPECT_EQ(fallback.status, 1);
    EXPECT_EQ(fallback.out, "");
    EXPECT_NE(fallback.err.find("Saved 262 bytes to " + path("spare.syx") + " instead of /dev/full\n"),
              std::string::npos)
        << fallback.err;
    EXPECT_EQ(readBytes(path("spare.syx")), programMap());
}

struct FailedSave {
    const char* what;
    std::vector<std::string> options;  // "@" stands for the scratch folder
    const char* savedTo;  // relative to the scratch folder; "-" standard output; "" the rescue folder
};

class CliFailedSaves : public CliRun, public ::testing::WithParamInterface<FailedSave> {};

// The folder of --out goes away while the dump arrives. The core's offer of another place is not
// passed on, nor is its question whether to discard the dump: the tool saves where the command
// line said, or else in a folder of its own, and says why and where on standard error.
TEST_P(CliFailedSaves, SayWhyAndUseThePlaceGiven) {
    fs::create_directories(path("gone"));
    instrumentAnswers(programMap(), [this] { fs::remove_all(path("gone")); });
    std::vector<std::string> arguments = {"--sim", "request", kProgramMap, "-o", path("gone/map.syx")};
    for (std::string option : GetParam().options) {
        if (const std::size_t at = option.find('@'); at != std::string::npos)
            option.replace(at, 1, folder_.string());
        arguments.push_back(option);
    }
    const Outcome result = run(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.find("choose another place"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("cannot save to " + path("gone/map.syx") + ": its folder"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("Discard"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("nothing was saved"), std::string::npos) << result.err;
    const std::string savedTo = GetParam().savedTo;
    if (savedTo == "-") {
        EXPECT_EQ(std::vector<std::uint8_t>(result.out.begin(), result.out.end()), programMap());
        EXPECT_NE(result.err.find("Saved 262 bytes to standard output instead of"), std::string::npos)
            << result.err;
        return;
    }
    EXPECT_EQ(result.out, "");
    fs::path file = savedTo.empty() ? fs::path() : fs::path(path(GetParam().savedTo));
    if (savedTo.empty()) {
        // The partial file beside --out cannot be made either: the folder is gone.
        EXPECT_NE(result.err.find("cannot save to " + path("gone/map.syx.partial")), std::string::npos)
            << result.err;
        const std::vector<fs::path> kept = rescued();
        ASSERT_EQ(kept.size(), 1u) << result.err;
        file = kept.front();
        EXPECT_EQ(file.filename(), "map.syx.partial");
    }
    EXPECT_EQ(readBytes(file), programMap());
    EXPECT_NE(result.err.find("Saved 262 bytes to " + file.string() + " instead of " + path("gone/map.syx")),
              std::string::npos)
        << result.err;
}

// FallbackBeforeKeepPartial gives --keep-partial first on the command line and still expects
// spare.syx, so the preference is by option and not by order. The KeepPartial row shows that place
// taking the whole dump when there is no --fallback.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailedSaves,
    ::testing::Values(FailedSave{"NoOtherPlace", {}, ""},
                      FailedSave{"Fallback", {"--fallback", "@/spare.syx"}, "spare.syx"},
                      FailedSave{"KeepPartial", {"--keep-partial", "@/part.syx"}, "part.syx"},
                      FailedSave{"FallbackBeforeKeepPartial",
                                 {"--keep-partial", "@/part.syx", "--fallback", "@/spare.syx"},
                                 "spare.syx"},
                      FailedSave{"FallbackToStandardOutput", {"--fallback", "-"}, "-"}),
    [](const ::testing::TestParamInfo<FailedSave>& info) { return std::string(info.param.what); });

// --out turns into something that cannot be written while the dump arrives, in a folder that is
// still there: the dump goes beside it, named as a capture that did not go there, and an earlier
// one of that name is not written over.
TEST_F(CliRun, ADumpThatCannotGoToItsFileGoesBesideIt) {
    writeBytes(path("map.syx.partial"), {0xF0, 0x01, 0xF7});
    instrumentAnswers(programMap(), [this] { ASSERT_EQ(::mkfifo(path("map.syx").c_str(), 0600), 0); });
    const Outcome result = run({"--sim", "request", kProgramMap, "-o", path("map.syx")});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cannot save to " + path("map.syx") + ": it is a FIFO"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("Saved 262 bytes to " + path("map.syx.2.partial") + " instead of " + path("map.syx")),
              std::string::npos)
        << result.err;
    EXPECT_EQ(readBytes(path("map.syx.2.partial")), programMap());
    EXPECT_EQ(readBytes(path("map.syx.partial")), std::vector<std::uint8_t>({0xF0, 0x01, 0xF7}));
    EXPECT_EQ(result.out, "");
}

// --out over a file that is there replaces it, as scripts expect, and says so on standard error;
// a new file is only saved.
TEST_F(CliRun, AnOutFileThatIsThereIsReplacedAndSaidSo) {
    instrumentAnswers(programMap());
    for (const bool there : {false, true}) {
        const std::string file = path(there ? "old.syx" : "new.syx");
        if (there) writeBytes(file, {0xF0, 0x7E, 0xF7});
        const Outcome result = run({"--sim", "request", kProgramMap, "-o", file});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "Saved 262 bytes to " + file + "\n");
        EXPECT_EQ(result.err.find("pelk-cli: replaced " + file + "\n") != std::string::npos, there) << result.err;
        EXPECT_EQ(readBytes(file), programMap());
    }
}

// A file size limit makes the core's own write fail after the place was found fit: its box is
// told in the tool's words.
class FileSizeLimit {
public:
    // The old limit is read first because the new one is built from it: only the soft limit
    // changes, and the hard limit stays, so the destructor can raise the soft one again without
    // privileges. SIGXFSZ has to be ignored before the limit drops, as its default action ends the
    // process; once ignored, a write past the limit fails with EFBIG instead.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes back first, so that there is no moment in which it is low and the signal can
    // end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        ::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_{};
    sighandler_t handler_ = SIG_DFL;
};

TEST_F(CliRun, AWriteTheCoreCannotFinishIsToldInTheToolsWords) {
    instrumentAnswers(programMap());
    Outcome result;
    {
        FileSizeLimit limit(100);
        result = run({"--sim", "request", kProgramMap, "-o", path("map.syx")});
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("pelk-cli: saving to " + path("map.syx") + " failed (File Error: "),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("choose another place"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("pelk-cli: nothing was saved\n"), std::string::npos) << result.err;
    // Every place was tried, the one of the tool's own too; nothing is left to ask about.
    EXPECT_NE(result.err.find("map.syx.partial failed (File Error: "), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Discard"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

struct ShortDump {
    const char* what;
    const char* request;
    std::vector<std::uint8_t> reply;
    bool keep;
    const char* message;
    std::size_t kept;  // bytes kept: in the --keep-partial file, or beside --out; 0 for no file
};

class CliShortDumps : public CliRun, public ::testing::WithParamInterface<ShortDump> {};

// What arrived goes to --keep-partial, or else beside --out as a partial file, said on standard
// error; the run fails either way.
TEST_P(CliShortDumps, FailWithWhatArrivedKept) {
    instrumentAnswers(GetParam().reply);
    std::vector<std::string> arguments = {"--sim",     "request", GetParam().request, "-o",  path("dump.syx"),
                                          "--timeout", "0.05",    "--silence",        "0.01"};
    if (GetParam().keep) arguments.insert(arguments.end(), {"--keep-partial", path("part.syx")});
    const Outcome result = run(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("no answer"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(path("dump.syx")));
    EXPECT_EQ(result.out, "");
    const std::string kept = GetParam().keep ? path("part.syx") : path("dump.syx.partial");
    EXPECT_EQ(fs::exists(path("part.syx")), GetParam().keep && GetParam().kept > 0);
    EXPECT_EQ(fs::exists(path("dump.syx.partial")), !GetParam().keep && GetParam().kept > 0);
    if (GetParam().kept == 0) {
        EXPECT_NE(result.err.find("nothing was saved"), std::string::npos) << result.err;
        return;
    }
    EXPECT_EQ(readBytes(kept), std::vector<std::uint8_t>(
                                   GetParam().reply.begin(),
                                   GetParam().reply.begin() + static_cast<std::ptrdiff_t>(GetParam().kept)));
    EXPECT_NE(result.err.find("Saved " + std::to_string(GetParam().kept) + " bytes to " + kept + "\n"),
              std::string::npos)
        << result.err;
}

// bytes is a copy, so the caller's dump stays whole. size must not be larger than the dump, as
// resize would then add zeros instead of cutting.
std::vector<std::uint8_t> cutShort(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliShortDumps,
    ::testing::Values(ShortDump{"KnownSize", kAllPrograms, dumpMessages(3, 100), false,
                                "the dump stopped short: 300 bytes arrived of the 5384 expected", 300},
                      ShortDump{"KnownSizeKept", kAllPrograms, dumpMessages(3, 100), true,
                                "the dump stopped short: 300 bytes arrived of the 5384 expected", 300},
                      // The piece of the message under way comes back when input stops, and is kept too.
                      ShortDump{"MidMessageKept", kAllPrograms, cutShort(dumpMessages(3, 100), 250), true,
                                "the dump stopped short", 250},
                      ShortDump{"UnknownSizeInItsFirstMessage", "40072", cutShort(dumpMessages(3, 100), 50),
                                true, "the dump stopped short: 50 bytes arrived (nothing more", 50},
                      ShortDump{"EightBytes",
                                "40072",
                                {0xF0, 0x40, 0x00, 0x20, 0x00, 0x0A, 0x00, 0xF7},
                                false,
                                "only 8 bytes arrived",
                                0},
                      ShortDump{
                          "OneByte", "40072", {0xF0}, false, "the dump stopped short: 1 byte arrived", 1},
                      ShortDump{"FiveBytesOfAKnownSize",
                                kAllPrograms,
                                {0xF0, 0x00, 0x00, 0x0E, 0xF7},
                                true,
                                "the dump stopped short: 5 bytes arrived of the 5384 expected",
                                5}),
    [](const ::testing::TestParamInfo<ShortDump>& info) { return std::string(info.param.what); });

// A reply of unknown size in several messages is one file, once the quiet time (--silence) has
// passed after its last message.
TEST_F(CliRun, AReplyOfUnknownSizeIsSavedWholeAfterTheQuietTime) {
    // Eight messages of 1070 bytes, 8560 in all. Each message's end could be the end of the dump,
    // so the file being whole shows that the tool did not stop at the first F7.
    const std::vector<std::uint8_t> singles = dumpMessages(8, 1070);
    instrumentAnswers(singles);
    const Outcome result = run({"--sim", "request", "40072", "-o", path("singles.syx"), "--silence", "0.05"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Saved 8560 bytes to " + path("singles.syx") + "\n");
    EXPECT_NE(result.err.find("size unknown: saved at a message end followed by 0.05 seconds without a byte"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(readBytes(path("singles.syx")), singles);
}

TEST_F(CliRun, AnInstrumentThatSaysNothingIsNoAnswer) {
    instrumentAnswers({});
    const Outcome result = run({"--sim", "request", kAllPrograms, "-o", path("x.syx"), "--timeout", "0.05"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("no answer from the instrument within 0.05 seconds; nothing was saved"),
              std::string::npos)
        << result.err;
}

struct LostCapture {
    const char* what;
    std::vector<std::string> job;      // the request and its own options
    std::vector<std::string> options;  // the places; "@" stands for the scratch folder
    const char* keptIn;                // relative to the scratch folder
};

class CliLostCaptures : public CliRun, public ::testing::WithParamInterface<LostCapture> {};

// The MIDI system goes away in the middle of a dump: what arrived is saved where the command line
// says, or beside --out, and said on standard error; the run fails, and the window's question
// whether to discard it is never answered on the user's behalf.
TEST_P(CliLostCaptures, KeepWhatArrived) {
    const std::vector<std::uint8_t> arrived = dumpMessages(3, 100);
    instrumentAnswers(arrived);
    afterReply(AfterReply::Lose);
    std::vector<std::string> arguments = {"--sim"};
    arguments.insert(arguments.end(), GetParam().job.begin(), GetParam().job.end());
    arguments.insert(arguments.end(), {"-o", path("dump.syx"), "--timeout", "5"});
    for (std::string option : GetParam().options) {
        if (const std::size_t at = option.find('@'); at != std::string::npos)
            option.replace(at, 1, folder_.string());
        arguments.push_back(option);
    }
    const Outcome result = run(arguments);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("went away after 300 bytes had arrived\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Saved 300 bytes to " + path(GetParam().keptIn) + "\n"), std::string::npos)
        << result.err;
    EXPECT_EQ(readBytes(path(GetParam().keptIn)), arrived);
    EXPECT_FALSE(fs::exists(path("dump.syx")));
    EXPECT_EQ(result.err.find("Discard"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("nothing was saved"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

// (receive meets the same loss over JACK, in the integration tests: here nothing would feed it.)
INSTANTIATE_TEST_SUITE_P(
    Cases, CliLostCaptures,
    ::testing::Values(LostCapture{"RequestBesideOut", {"request", kAllPrograms}, {}, "dump.syx.partial"},
                      LostCapture{"RequestKeepPartial", {"request", kAllPrograms}, {"--keep-partial", "@/part.syx"}, "part.syx"},
                      LostCapture{"RequestFallback", {"request", kAllPrograms}, {"--fallback", "@/spare.syx"}, "spare.syx"}),
    [](const ::testing::TestParamInfo<LostCapture>& info) { return std::string(info.param.what); });

// The ports go and come back while a dump arrives: the news is told on standard error as the
// window's status bar shows it.
TEST_F(CliRun, APortThatGoesAndComesBackIsToldOnStandardError) {
    instrumentAnswers(dumpMessages(3, 100));
    afterReply(AfterReply::LoseAndReturn);
    const Outcome result = run({"--sim", "request", kAllPrograms, "-o", path("dump.syx"), "--timeout", "5"});
    EXPECT_EQ(result.status, 1) << result.err;
    const std::size_t gone =
        result.err.find("MIDI Out: Test Out and MIDI In: Test In are gone; Pelk reconnects when they return\n");
    const std::size_t back = result.err.find("MIDI Out: Test Out and MIDI In: Test In are back\n");
    ASSERT_NE(gone, std::string::npos) << result.err;
    ASSERT_NE(back, std::string::npos) << result.err;
    EXPECT_LT(gone, back) << result.err;
    EXPECT_EQ(readBytes(path("dump.syx.partial")), dumpMessages(3, 100));
}

// The instrument sends more after the dump: the dump goes to --out, and what came after it beside
// --out as a partial file, said on standard error; never asked about on the user's behalf.
TEST_F(CliRun, WhatComesAfterTheDumpIsKeptBesideIt) {
    std::vector<std::uint8_t> reply = programMap();
    const std::vector<std::uint8_t> more = dumpMessages(1, 50);
    reply.insert(reply.end(), more.begin(), more.end());
    instrumentAnswers(reply);
    const Outcome result = run({"--sim", "request", kProgramMap, "-o", path("map.syx"), "--silence", "5"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Saved 262 bytes to " + path("map.syx") + "\n");
    EXPECT_EQ(readBytes(path("map.syx")), programMap());
    EXPECT_NE(result.err.find("pelk-cli: 50 bytes more arrived after it; saved to " + path("map.syx.partial") + "\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(readBytes(path("map.syx.partial")), more);
    EXPECT_EQ(result.err.find("Discard"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Save the"), std::string::npos) << result.err;
}

TEST_F(CliRun, SendNeedsNoInputDevice) {
    writeBytes(path("fb01.syx"), dumpMessages(1, 40));
    // With the third argument empty the run finds no input device, as the error expected in the
    // next test shows.
    instrumentAnswers({}, {}, {});
    const Outcome result = run({"--sim", "send", path("fb01.syx"), "--speed", "6"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Sent 40 bytes from " + path("fb01.syx") + " at speed 6\n");
    EXPECT_EQ(result.err, "");
    // None of the system's input devices had a port opened: the one open is pelk-cli's own.
    ASSERT_EQ(messagesSent(), 1);
    ASSERT_FALSE(callsBeforeFirstMessage_.empty());
    EXPECT_EQ(openInputAtFirstMessage_, kNullInputName);
}

TEST_F(CliRun, RequestAndReceiveStillNeedAnInputDevice) {
    instrumentAnswers({}, {}, {});
    // Both commands have to read from the instrument, so they fail where send succeeds.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--sim", "request", kAllPrograms, "-o", path("x.syx")},
          {"--sim", "receive", "-o", path("x.syx")}}) {
        const Outcome result = run(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("No MIDI input device found."), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace pelk::cli
