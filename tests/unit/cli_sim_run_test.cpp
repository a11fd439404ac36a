// pelk-cli end to end on the simulated driver with the instrument stand-in attached (--sim).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/Settings.h"
#include "cli_json.h"
#include "cli_support.h"
#include "requests_test_support.h"

namespace pelk::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::Outcome;

class CliSimRun : public test::CliRun {};

using test::readBytes;

TEST_F(CliSimRun, RequestSavesTheWholeDumpWhenItHasArrived) {
    const Outcome result =
        run({"--sim", "request", "Korg/Prophecy/All Data", "--channel", "4", "-o", path("all.syx")});
    ASSERT_EQ(result.status, 0) << result.err;
    // The result goes to standard output and the progress line to standard error, so a script
    // reading the output gets the saved path alone.
    EXPECT_EQ(result.out, "Saved 80390 bytes to " + path("all.syx") + "\n");
    EXPECT_EQ(result.err, "Requested Korg Prophecy All Data (80390 bytes expected)\n");
    const std::vector<std::uint8_t> saved = readBytes(path("all.syx"));
    ASSERT_EQ(saved.size(), 80390u);
    // The channel travels in the low half of the third byte, counted from 0: channel 4 gives 0x30
    // + 3 = 0x33.
    EXPECT_EQ(std::vector<std::uint8_t>(saved.begin(), saved.begin() + 5), pelk::test::hex("F0 42 33 41 50"));
    EXPECT_EQ(saved.back(), 0xF7);
    // A run must leave the settings store unwritten, so the channel and file given here don't
    // become stored settings.
    EXPECT_TRUE(store_.writes().empty());
}

TEST_F(CliSimRun, AFileThatCannotBeWrittenEndsTheRunWithAFailureBeforeTheRequest) {
    // 40017 is a request's command number, accepted in place of the maker/model/name form. The
    // folder in the path does not exist, which makes the save impossible.
    const Outcome result = run({"--sim", "request", "40017", "-o", path("missing-folder/all.syx")});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cannot save to " + path("missing-folder/all.syx")), std::string::npos)
        << result.err;
    // "Requested" is reported when a request goes out, so its absence shows that the output file
    // was tried first and the instrument was not asked for a dump that could not be kept.
    EXPECT_EQ(result.err.find("Requested"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(path("missing-folder")));
}

// With no expected size to count down to, the end of the reply is a stretch of silence. The
// stepped clock of CliRun moves only while the run waits, so that silence costs the test no real
// time.
TEST_F(CliSimRun, ARequestOfUnknownSizeSavesTheWholeReplyOnceTheInputFallsQuiet) {
    const Outcome result = run({"--sim", "request", "40072", "-o", path("singles.syx")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("size unknown"), std::string::npos);
    const std::vector<std::uint8_t> saved = readBytes(path("singles.syx"));
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.front(), 0xF0);
    EXPECT_EQ(saved.back(), 0xF7);
    // Data bytes inside a SysEx message stay below 0x80, so counting 0xF0 and 0xF7 counts message
    // starts and ends. Equal counts of 8, with the right first and last byte, mean no single was
    // cut.
    EXPECT_EQ(std::count(saved.begin(), saved.end(), 0xF0), 8) << "eight singles";
    EXPECT_EQ(std::count(saved.begin(), saved.end(), 0xF7), 8);
}

TEST_F(CliSimRun, SendReportsTheBytesSent) {
    const std::vector<std::uint8_t> dump = pelk::test::hex("F0 43 75 00 00 00 02 01 02 03 F7");
    std::ofstream(path("fb01.syx"), std::ios::binary)
        .write(reinterpret_cast<const char*>(dump.data()), static_cast<std::streamsize>(dump.size()));
    const Outcome result =
        run({"--sim", "send", path("fb01.syx"), "--speed", "0", "--remap", "--number", "5"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The dump is 11 bytes long, and remapping to another number leaves that length unchanged.
    EXPECT_EQ(result.out, "Sent 11 bytes from " + path("fb01.syx") + " at speed 0\n");
}

// The window's stored devices name a real system's ports: the real system fails the run when they
// are gone unless the command line names one, and --sim always uses its own devices.
TEST_F(CliSimRun, AStoredDeviceThatIsGoneFailsTheRealRunUnlessTheCommandLineNamesOne) {
    const std::vector<std::uint8_t> dump = pelk::test::hex("F0 43 75 00 00 00 02 01 02 03 F7");
    std::ofstream(path("fb01.syx"), std::ios::binary)
        .write(reinterpret_cast<const char*>(dump.data()), static_cast<std::streamsize>(dump.size()));
    for (const char* value : {"Default Out Name", "Default In Name"}) {
        const std::string gone = "Pelk Instrument:in";
        std::vector<std::uint8_t> name(gone.begin(), gone.end());
        // Registry strings are stored with their terminating zero, so it is part of the data.
        name.push_back(0);
        store_.put(std::string(kSettingsKey), value, REG_SZ, name);
    }

    // Sending needs the output device, so the message names that one although the stored input is
    // gone too.
    const Outcome failed = run({"send", path("fb01.syx")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("pelk-cli: the MIDI output device \"Pelk Instrument:in\" that the window's settings "
                              "name is not connected; --out-device chooses another"),
              std::string::npos)
        << failed.err;
    EXPECT_EQ(failed.err.find("MIDI Setup"), std::string::npos) << "no advice of the window's" << failed.err;
    EXPECT_EQ(failed.out.find("Sent"), std::string::npos);

    const Outcome listed = run({"ports"});
    EXPECT_EQ(listed.out.find("Pelk Virtual Out  (default)"), std::string::npos) << "the default is gone";

    // Both stored names are still in store_, so each direction needs its own override. Without
    // --speed the report shows speed 2, the same default that ports prints.
    const Outcome chosen = run({"send", path("fb01.syx"), "--out-device", "0", "--in-device", "0"});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(chosen.out, "Sent 11 bytes from " + path("fb01.syx") + " at speed 2\n");

    const Outcome simulated = run({"--sim", "send", path("fb01.syx")});
    EXPECT_EQ(simulated.status, 0) << simulated.err;
    EXPECT_EQ(simulated.out, "Sent 11 bytes from " + path("fb01.syx") + " at speed 2\n");
    // A request also opens the input, which covers the stored input name that a send might not
    // touch.
    const Outcome requested = run({"--sim", "request", "40017", "-o", path("all.syx")});
    EXPECT_EQ(requested.status, 0) << requested.err;
    EXPECT_EQ(requested.err.find("Not Installed?"), std::string::npos) << requested.err;
    const Outcome simPorts = run({"--sim", "ports"});
    EXPECT_NE(simPorts.out.find("0  Pelk Virtual Out  (default)"), std::string::npos) << simPorts.out;
    EXPECT_NE(simPorts.out.find("0  Pelk Virtual In  (default)"), std::string::npos) << simPorts.out;
}

TEST_F(CliSimRun, AFileThatIsNotSysExIsRefusedInTheCoresWords) {
    std::ofstream(path("text.syx")) << "hello";
    const Outcome result = run({"--sim", "send", path("text.syx")});
    // The arguments are well formed and the file's content is at fault, hence 1 and not the 2 of a
    // bad argument.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("File Type Error: Not a Raw System Exclusive File"), std::string::npos)
        << result.err;
}

TEST_F(CliSimRun, PortsListsTheDevicesWithTheDefaults) {
    const Outcome result = run({"--sim", "ports"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(
        result.out,
        "Output devices:\n  0  Pelk Virtual Out  (default)\nInput devices:\n  0  Pelk Virtual In  (default)\n"
        "Transmit speed: 2\n");
}

// The same lists for scripts: every device with its number and whether it is the default, and
// every request with the fields it takes (their ranges as the labels write them) and its reply.
TEST_F(CliSimRun, PortsAndRequestsListAsJson) {
    const Outcome ports = run({"--sim", "ports", "--json"});
    ASSERT_EQ(ports.status, 0) << ports.err;
    const std::optional<test::Json> devices = test::JsonReader(ports.out).document();
    ASSERT_TRUE(devices.has_value()) << ports.out;
    ASSERT_EQ((*devices)["outputs"].items.size(), 1u);
    EXPECT_EQ((*devices)["outputs"].items[0]["name"].text, "Pelk Virtual Out");
    EXPECT_EQ((*devices)["outputs"].items[0]["number"].number, 0);
    EXPECT_TRUE((*devices)["outputs"].items[0]["default"].boolean);
    EXPECT_EQ((*devices)["inputs"].items[0]["name"].text, "Pelk Virtual In");
    EXPECT_EQ((*devices)["speed"].number, 2);

    const Outcome requests = run({"requests", "--json"});
    ASSERT_EQ(requests.status, 0) << requests.err;
    const std::optional<test::Json> listed = test::JsonReader(requests.out).document();
    ASSERT_TRUE(listed.has_value()) << requests.out;
    // The entries are compared with requestRows() by index below, so a different length has to
    // stop the test here.
    ASSERT_EQ(listed->items.size(), requestRows().size());
    for (std::size_t i = 0; i < listed->items.size(); ++i) {
        const test::Json& entry = listed->items[i];
        const RequestRowInfo& row = requestRows()[i];
        EXPECT_EQ(entry["command"].number, row.command);
        // Joined with slashes, the three texts form the name that the request command accepts,
        // such as Korg/Prophecy/All Data.
        EXPECT_EQ(entry["maker"].text + "/" + entry["model"].text + "/" + entry["name"].text,
                  std::string(row.maker) + "/" + std::string(row.model) + "/" + requestName(row));
        EXPECT_EQ(entry["fields"].items.size(), requestFields(row).size()) << row.command;
        EXPECT_EQ(entry["reply"].text, replyText(row));
    }
    // Found by command number, so the check does not depend on where the row stands in the list.
    const auto voice = std::find_if(listed->items.begin(), listed->items.end(),
                                    [](const test::Json& entry) { return entry["command"].number == 40014; });
    ASSERT_NE(voice, listed->items.end());
    const std::vector<test::Json>& fields = (*voice)["fields"].items;
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0]["option"].text, "--bank");
    ASSERT_EQ(fields[0]["values"].items.size(), 2u);
    EXPECT_EQ(fields[0]["values"].items[1].text, "B");
    EXPECT_EQ(fields[1]["option"].text, "--number");
    // The label carries the range as text, and lowest and highest must give the same 0 and 63 as
    // numbers.
    EXPECT_EQ(fields[1]["label"].text, "Voice (0 - 63)");
    EXPECT_EQ(fields[1]["lowest"].number, 0);
    EXPECT_EQ(fields[1]["highest"].number, 63);
}

TEST_F(CliSimRun, AnAnswerForADisabledFieldSendsNothing) {
    const Outcome result =
        run({"--sim", "request", "Korg/Prophecy/Voice Bank", "--number", "3", "-o", path("b.syx")});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("Korg Prophecy Voice Bank does not take --number"), std::string::npos)
        << result.err;
    // The refusal has to come before both the request and the creation of the output file.
    EXPECT_EQ(result.err.find("Requested"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(path("b.syx")));
}

TEST_F(CliSimRun, NoMidiSystemIsAPlainFailure) {
    // The false makes the real system's factory return a null driver, and the empty problem text
    // means there is simply no MIDI system.
    const Outcome result = run({"ports"}, false);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("no MIDI system answers"), std::string::npos);
}

// A sequencer that is there but cannot be opened is named with the system's reason, not taken for
// a machine without MIDI.
TEST_F(CliSimRun, AMidiSystemThatCannotBeOpenedSaysWhy) {
    const std::string problem = "the ALSA sequencer /dev/snd/seq cannot be opened: Permission denied";
    const Outcome result = run({"ports"}, false, problem);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pelk-cli: the MIDI system cannot be used: " + problem + "\n");
    // With --sim the driver comes from the other factory, so the same null driver and problem text
    // no longer matter.
    EXPECT_EQ(run({"--sim", "ports"}, false, problem).status, 0) << "--sim does not need the real system";
}

TEST_F(CliSimRun, ADeviceNumberBeyondTheListIsABadArgument) {
    // The rack has one input, number 0, so 3 is past the end; the message quotes the argument as
    // it was typed.
    const Outcome result = run({"--sim", "request", "40017", "-o", path("x.syx"), "--in-device", "3"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("no MIDI input device \"3\""), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(path("x.syx")));
}

TEST_F(CliSimRun, InfoDescribesWhatRequestSaved) {
    // The saved file is the input of the next run, so a failed request stops the test here instead
    // of showing up as a confusing info error.
    ASSERT_EQ(
        run({"--sim", "request", "Oberheim/Matrix 6/Single Voice", "--number", "42", "-o", path("m6.syx")})
            .status,
        0);
    // Without --sim: info works from the file saved in the shared folder.
    const Outcome info = run({"info", path("m6.syx")});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Oberheim Matrix 6, Matrix 6 preset"), std::string::npos) << info.out;
}

}  // namespace
}  // namespace pelk::cli
