// pelk-cli with Standard MIDI Files and the listing for scripts: info on a .mid, --hex and --json
// (parsed back), send of a .mid (only its SysEx reaches the instrument; a broken file sends
// nothing), and a capture saved as .mid that reads back byte-exact.

#include "cli_json.h"
#include "cli_support.h"
#include "files/StandardMidiFile.h"
#include "requests_test_support.h"

namespace pelk::cli {
namespace {

using namespace test;
using Bytes = std::vector<std::uint8_t>;
using pelk::test::hex;

// Wraps track events, given as hex, into a whole format-0 file: an MThd with one track and 480
// ticks a quarter note, then an MTrk whose length is worked out here. The events must bring their
// own end of track.
Bytes midiFile(const std::string& track) {
    const Bytes body = hex(track);
    Bytes out = hex("4D 54 68 64 00 00 00 06 00 00 00 01 01 E0 4D 54 72 6B");
    // The chunk length is four bytes, highest first; the cast keeps the low byte of each shift.
    // kSong's 39 bytes give 00 00 00 27.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(body.size() >> shift));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Two SysEx messages among notes and a tempo: the second split into an F0 packet and an F7 escape.
const std::string kSong =
    "00 FF 51 03 07 A1 20 00 90 3C 40 00 F0 06 43 75 00 00 00 F7 10 80 3C 00 "
    "00 F0 02 42 30 05 F7 03 41 4C F7 00 FF 2F 00";
// What kSong comes to once delta times and lengths are gone. The F0 of an F0 event is not part of
// its length, so length 06 makes 7 bytes; an F7 event adds only its data, so 42 30 and 41 4C F7
// join into one message of 6. Together that is 13 bytes.
const Bytes kSongSysEx = hex("F0 43 75 00 00 00 F7 F0 42 30 41 4C F7");

class CliMidi : public CliRun {
protected:
    // --sim from now on runs on a driver that keeps every byte sent.
    void recordSent() {
        // The factory serves later runs, so recordSent must come before the run to be recorded. It
        // captures the fixture, whose received_ has to outlive the driver.
        simMidi_ = [this](MessageQueue& queue) {
            auto midi = std::make_unique<sim::SimMidi>(queue);
            midi->setOutputDevices({"Test Out"});
            midi->setInputDevices({"Test In"});
            midi->setOutputListener(
                [this](std::span<const std::uint8_t> bytes) { received_.insert(received_.end(), bytes.begin(), bytes.end()); });
            return std::unique_ptr<midi::MidiInterface>(std::move(midi));
        };
    }
    // Nothing here clears this between runs: a test that compares it records a single send, or
    // expects no bytes at all.
    Bytes received_;
};

TEST_F(CliMidi, InfoListsTheSysExOfAMidiFileAndCountsTheRest) {
    writeBytes(path("song.mid"), midiFile(kSong));
    // The 13 bytes and both offsets count within the joined SysEx, not within the .mid. The SysEx
    // events are three because the second message is split in two; the tempo, note-on and note-off
    // are the three ignored, the end of track being left out of the count.
    const Outcome result = run({"info", path("song.mid")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, path("song.mid") +
                              ": 13 bytes, 2 messages\n"
                              "  Standard MIDI File, format 0, 3 SysEx events, 3 other events ignored\n"
                              "  offset 0, length 7: Yamaha FB-01, FB-01 voice bank\n"
                              "  offset 7, length 6: Korg Prophecy\n");
}

// `info -` reads standard input: a .syx stream or a Standard MIDI File, told as the same file is.
TEST_F(CliMidi, InfoReadsStandardInputAsAFile) {
    const Bytes syx = hex("F0 42 30 41 4C 00 05 F7 F0 43 75 00 00 00 F7");
    writeBytes(path("two.syx"), syx);
    const Outcome fromFile = run({"info", "--hex", path("two.syx")});
    input_.assign(syx.begin(), syx.end());
    const Outcome piped = run({"info", "--hex", "-"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.substr(0, piped.out.find('\n')), "standard input: 15 bytes, 2 messages");
    // The first lines differ in the name, so the comparison starts at the first line break; from
    // there the two runs must agree byte for byte.
    EXPECT_EQ(piped.out.substr(piped.out.find('\n')), fromFile.out.substr(fromFile.out.find('\n')));
    // input_ is still the .syx stream: a run leaves it in place, so it is not assigned again.
    const Outcome json = run({"info", "--json", "-"});
    const std::optional<Json> document = JsonReader(json.out).document();
    ASSERT_TRUE(document.has_value()) << json.out;
    EXPECT_EQ((*document)["file"].text, "standard input");
    EXPECT_EQ((*document)["messages"].items.size(), 2u);

    const Bytes song = midiFile(kSong);
    input_.assign(song.begin(), song.end());
    const Outcome midi = run({"info", "-"});
    ASSERT_EQ(midi.status, 0) << midi.err;
    EXPECT_NE(midi.out.find("Standard MIDI File, format 0, 3 SysEx events"), std::string::npos) << midi.out;

    input_.clear();
    const Outcome empty = run({"info", "-"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("standard input is not a raw System Exclusive file (it is empty)"), std::string::npos)
        << empty.err;
}

// The magic decides what a file is, whatever its name; a .mid name without it is refused.
TEST_F(CliMidi, AMidiFileIsKnownByItsNameOrItsMagic) {
    writeBytes(path("song.syx"), midiFile(kSong));
    const Outcome byMagic = run({"info", path("song.syx")});
    EXPECT_EQ(byMagic.status, 0) << byMagic.err;
    EXPECT_NE(byMagic.out.find("Standard MIDI File, format 0"), std::string::npos) << byMagic.out;

    // These bytes are whole SysEx messages, but the .MID name, matched in capitals too, makes
    // pelk-cli demand the MThd magic; it does not fall back to reading them raw.
    writeBytes(path("raw.MID"), kSongSysEx);
    const Outcome byName = run({"info", path("raw.MID")});
    EXPECT_EQ(byName.status, 1);
    EXPECT_EQ(byName.err, "pelk-cli: cannot read " + path("raw.MID") +
                              ": it is not a Standard MIDI File that can be read: it does not begin with an MThd "
                              "chunk\n");
    EXPECT_EQ(byName.out, "");
}

TEST_F(CliMidi, HexPrintsEachMessageSixteenBytesALine) {
    Bytes bytes = hex("F0 41 F7");
    bytes.push_back(0xF0);
    // The second message is F0, seventeen data bytes and F7, 19 in all, so it needs a second line.
    // Offsets run through the file: 3 + 16 = 19, hex 13. Its first data byte is 00, which makes
    // the manufacturer ID three bytes long.
    for (int i = 0; i < 17; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    bytes.push_back(0xF7);
    writeBytes(path("two.syx"), bytes);
    const Outcome result = run({"info", "--hex", path("two.syx")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, path("two.syx") +
                              ": 22 bytes, 2 messages\n"
                              "  offset 0, length 3: Roland\n"
                              "    00000000  F0 41 F7\n"
                              "  offset 3, length 19: unknown (ID 00 01 02)\n"
                              "    00000003  F0 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E\n"
                              "    00000013  0F 10 F7\n");
}

// The listing for scripts parses as JSON and says what the text says; a problem fails the run.
TEST_F(CliMidi, JsonListsEveryMessageWithTheTotals) {
    // The quote in the name must be escaped in the JSON yet stay plain in the error text. The 13
    // bytes are a whole message of 8, one stray byte, then 4 with no F7.
    writeBytes(path("dump\"1.syx"), hex("F0 42 30 41 4C 00 05 F7 11 F0 43 75 00"));
    const Outcome result = run({"info", "--json", path("dump\"1.syx")});
    // Problems give status 1, but the complete document is still printed, so a script can read
    // what is wrong.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pelk-cli: " + path("dump\"1.syx") +
                              " is not whole: 1 message without F7 at the end, 1 stretch of stray bytes\n");
    const std::optional<Json> json = JsonReader(result.out).document();
    ASSERT_TRUE(json.has_value()) << result.out;
    EXPECT_EQ((*json)["file"].text, path("dump\"1.syx"));
    EXPECT_EQ((*json)["type"].text, "SysEx");
    const std::vector<Json>& messages = (*json)["messages"].items;
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0]["kind"].text, "Prophecy voice");
    EXPECT_TRUE(messages[0]["whole"].boolean);
    EXPECT_EQ(messages[1]["offset"].number, 8);
    EXPECT_EQ(messages[1]["problem"].text, "stray bytes");
    EXPECT_EQ(messages[2]["maker"].text, "Yamaha");
    EXPECT_EQ(messages[2]["problem"].text, "missing F7");
    EXPECT_EQ((*json)["totals"]["messages"].number, static_cast<double>(messages.size()));
    EXPECT_EQ((*json)["totals"]["sysExMessages"].number, 2);
    EXPECT_EQ((*json)["totals"]["bytes"].number, 13);
    EXPECT_EQ((*json)["totals"]["problems"].number, 2);

    writeBytes(path("song.mid"), midiFile(kSong));
    const Outcome song = run({"info", "--json", path("song.mid")});
    EXPECT_EQ(song.status, 0) << song.err;
    const std::optional<Json> songJson = JsonReader(song.out).document();
    ASSERT_TRUE(songJson.has_value()) << song.out;
    EXPECT_EQ((*songJson)["type"].text, "Standard MIDI File");
    EXPECT_EQ((*songJson)["ignoredEvents"].number, 3);
    EXPECT_EQ((*songJson)["messages"].items.size(), 2u);

    // Even an empty file yields a document that parses, with no messages in it; the failure shows
    // in the status.
    writeBytes(path("empty.syx"), {});
    const Outcome empty = run({"info", "--json", path("empty.syx")});
    EXPECT_EQ(empty.status, 1);
    const std::optional<Json> emptyJson = JsonReader(empty.out).document();
    ASSERT_TRUE(emptyJson.has_value()) << empty.out;
    EXPECT_TRUE((*emptyJson)["messages"].items.empty());
}

TEST_F(CliMidi, HexAndJsonGoTogetherNot) {
    writeBytes(path("one.syx"), hex("F0 41 F7"));
    const Outcome result = run({"info", "--hex", "--json", path("one.syx")});
    EXPECT_EQ(result.status, kExitUsage);
}

TEST_F(CliMidi, SendOfAMidiFileSendsOnlyItsSysEx) {
    writeBytes(path("song.mid"), midiFile(kSong));
    recordSent();
    const Outcome result = run({"--sim", "send", path("song.mid"), "--speed", "6"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Sent 13 bytes from " + path("song.mid") + " at speed 6\n");
    // The note on what was left out goes to the error stream, so standard output holds just the
    // result line.
    EXPECT_EQ(result.err, path("song.mid") +
                              ": a Standard MIDI File; 3 SysEx events sent in order, 3 other events ignored\n");
    EXPECT_EQ(received_, kSongSysEx);
}

TEST_F(CliMidi, ABrokenMidiFileSendsNothing) {
    Bytes truncated = midiFile(kSong);
    // Five bytes off the 39-byte track leave 34; the MTrk starts at 14, after the 8-byte chunk
    // header and 6 bytes of MThd data. The first SysEx is still complete in the file, yet it is
    // not sent: a broken file is refused before anything goes out.
    truncated.resize(truncated.size() - 5);
    writeBytes(path("cut.mid"), truncated);
    // This one is well formed but has only notes, which fails with its own message. Its end of
    // track is not among the 2 events counted.
    writeBytes(path("notes.mid"), midiFile("00 90 3C 40 10 80 3C 00 00 FF 2F 00"));
    recordSent();
    const Outcome cut = run({"--sim", "send", path("cut.mid")});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "pelk-cli: cannot read " + path("cut.mid") +
                           ": it is not a Standard MIDI File that can be read: the MTrk chunk at offset 14 says 39 "
                           "bytes, but only 34 follow; nothing was sent\n");
    const Outcome notes = run({"--sim", "send", path("notes.mid")});
    EXPECT_EQ(notes.status, 1);
    EXPECT_EQ(notes.err, "pelk-cli: " + path("notes.mid") + " holds no SysEx events (2 other events); nothing was sent\n");
    EXPECT_TRUE(received_.empty());
}

// A capture saved as .mid is a format-0 file of one SysEx event per message, and its SysEx is
// the capture byte for byte.
TEST_F(CliMidi, ACaptureSavedAsMidiReadsBackByteExact) {
    const Bytes singles = dumpMessages(8, 1070);
    instrumentAnswers(singles);
    const Outcome result = run({"--sim", "request", "40072", "-o", path("singles.mid"), "--silence", "0.05"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Saved 8560 bytes to " + path("singles.mid") + "\n");
    std::string error;
    const std::optional<files::MidiFileContents> back = files::readStandardMidiFile(readBytes(path("singles.mid")), error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(back->format, 0);
    EXPECT_EQ(back->sysEx.size(), 8u);
    EXPECT_EQ(files::joinedSysEx(*back), singles);

    // And sent again, the instrument gets what was captured.
    recordSent();
    // recordSent came after the capture, so the request that fetched the dump is not in received_
    // and the comparison is against the dump alone.
    const Outcome sent = run({"--sim", "send", path("singles.mid"), "--speed", "6"});
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(received_, singles);
}

}  // namespace
}  // namespace pelk::cli
