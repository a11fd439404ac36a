// Standard MIDI Files: the SysEx events read out of format 0 and 1 files, everything else
// counted and left; a file cut short or malformed gives an error and nothing; a capture written
// as a format-0 file reads back byte-exact.

#include <gtest/gtest.h>

#include "files/StandardMidiFile.h"
#include "requests/MessageList.h"
#include "requests_test_support.h"

namespace pelk::files {
namespace {

using Bytes = std::vector<std::uint8_t>;
using pelk::test::hex;

// Writes four type letters, the body's length with the highest byte first, then the body. A body
// of 6 bytes gets the length 00 00 00 06.
Bytes chunk(const char* type, const Bytes& body) {
    Bytes out(type, type + 4);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(body.size() >> shift));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Format and track count each go into the low byte of a two-byte field, so both must stay below
// 256. The result is 14 bytes long, which puts the first track chunk at offset 14 and its first
// event at offset 22, the offsets seen in the error texts below.
Bytes header(int format, int tracks) {
    return chunk("MThd", {0, static_cast<std::uint8_t>(format), 0, static_cast<std::uint8_t>(tracks), 0x01, 0xE0});
}

// Each track is given as hex text and wrapped exactly as written. No End of Track event is added,
// so a test can leave it out.
Bytes file(int format, const std::vector<std::string>& tracks) {
    Bytes out = header(format, static_cast<int>(tracks.size()));
    for (const std::string& track : tracks) {
        const Bytes body = chunk("MTrk", hex(track));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

// A failed read is reported with its error text, and empty contents are returned, so the calling
// test goes on to its own checks.
MidiFileContents read(const Bytes& bytes) {
    std::string error;
    std::optional<MidiFileContents> contents = readStandardMidiFile(bytes, error);
    EXPECT_TRUE(contents.has_value()) << error;
    return contents.value_or(MidiFileContents{});
}

TEST(StandardMidiFile, OnlyTheSysExAmongNotesAndMetaEventsIsRead) {
    const MidiFileContents contents = read(file(
        0, {"00 FF 51 03 07 A1 20 "              // tempo
            "00 90 3C 40 10 3E 40 "              // note on, then another by running status
            "00 F0 06 43 75 00 00 00 F7 "        // SysEx
            "20 80 3C 00 00 C0 05 00 B0 07 64 "  // note off, program change, controller
            "00 F0 03 41 10 F7 "                 // SysEx
            "00 E0 00 40 00 FF 2F 00"}));
    EXPECT_EQ(contents.format, 0);
    EXPECT_EQ(contents.tracks, 1u);
    ASSERT_EQ(contents.sysEx.size(), 2u);
    // In the file the length follows F0 and counts the bytes after it, including F7. The reader
    // puts the F0 back in front.
    EXPECT_EQ(contents.sysEx[0], hex("F0 43 75 00 00 00 F7"));
    EXPECT_EQ(contents.sysEx[1], hex("F0 41 10 F7"));
    // Tempo, two note-ons, note off, program change, controller and pitch bend make seven. End of
    // Track is not counted.
    EXPECT_EQ(contents.ignoredEvents, 7u);
    EXPECT_EQ(joinedSysEx(contents), hex("F0 43 75 00 00 00 F7 F0 41 10 F7"));
}

// A message split into packets: an F0 event without its F7, continued by F7 escape events; and
// an escape that carries raw bytes on its own.
TEST(StandardMidiFile, EscapeEventsGiveTheirBytesAsTheyAre) {
    const MidiFileContents contents =
        read(file(0, {"00 F0 03 43 75 00 10 F7 02 01 02 05 F7 02 03 F7 00 F7 02 F8 FA 00 FF 2F 00"}));
    // One entry per event, not per message: F0 43 75 00, then 01 02, then 03 F7, then F8 FA. The
    // F7 that introduces an escape is not part of its bytes.
    ASSERT_EQ(contents.sysEx.size(), 4u);
    EXPECT_EQ(contents.sysEx[1], hex("01 02"));
    EXPECT_EQ(joinedSysEx(contents), hex("F0 43 75 00 01 02 03 F7 F8 FA"));
    EXPECT_EQ(contents.ignoredEvents, 0u);
}

// Running status carries over delta times and stops at a SysEx or meta event.
TEST(StandardMidiFile, RunningStatusIsFollowed) {
    const MidiFileContents contents = read(file(0, {"00 90 3C 40 05 3E 40 05 40 40 00 D0 10 05 20 "
                                                    "00 F0 01 F7 00 FF 2F 00"}));
    // Three note-ons, of which two have no status byte of their own, and two channel pressure
    // events, which take a single data byte each.
    EXPECT_EQ(contents.ignoredEvents, 5u);
    ASSERT_EQ(contents.sysEx.size(), 1u);
    std::string error;
    // After the SysEx, 3E has no status to fall back on. It is the tenth byte of the track, at
    // offset 22 + 9 = 31.
    EXPECT_FALSE(readStandardMidiFile(file(0, {"00 90 3C 40 00 F0 01 F7 00 3E 40 00 FF 2F 00"}), error));
    EXPECT_NE(error.find("a data byte with no status byte before it (offset 31)"), std::string::npos) << error;
}

// Format 1: the tracks' events merged in time order, the earlier track first at the same time.
TEST(StandardMidiFile, FormatOneTracksAreMergedInTimeOrder) {
    const MidiFileContents contents =
        read(file(1, {"00 FF 51 03 07 A1 20 00 FF 2F 00",                  // tempo track
                      "10 F0 02 01 F7 20 F0 02 03 F7 00 FF 2F 00",        // at 16 and 48
                      "00 F0 02 00 F7 10 F0 02 02 F7 81 00 F0 02 04 F7"}));  // at 0, 16, 144; no End of Track
    EXPECT_EQ(contents.format, 1);
    EXPECT_EQ(contents.tracks, 3u);
    // At time 16 both the second and the third track have a message, and the second track's F0 01
    // F7 comes first. The delta 81 00 stands for 128, which puts the last message at 16 + 128 =
    // 144.
    EXPECT_EQ(joinedSysEx(contents), hex("F0 00 F7 F0 01 F7 F0 02 F7 F0 03 F7 F0 04 F7"));
    EXPECT_EQ(contents.ignoredEvents, 1u);
}

struct Broken {
    // Becomes part of the test's name, so it may contain only letters and digits and must differ
    // between cases.
    const char* what;
    Bytes bytes;
    // The complete expected text, compared word for word, offsets included.
    const char* error;
};

class StandardMidiFileErrors : public ::testing::TestWithParam<Broken> {};

TEST_P(StandardMidiFileErrors, SayWhereAndGiveNothing) {
    std::string error;
    EXPECT_FALSE(readStandardMidiFile(GetParam().bytes, error).has_value());
    EXPECT_EQ(error, GetParam().error);
}

// The size must not exceed that of the input: resize would pad with zero bytes instead of cutting.
Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// 38 bytes: 14 of file header, 8 of chunk header and 16 of events. The cut lengths in the cases
// below count on this layout; cutting at 30, for example, leaves 8 of the 16 event bytes.
const Bytes kGood = file(0, {"00 F0 05 43 75 00 00 F7 00 90 3C 40 00 FF 2F 00"});

// An offset names the place where the faulty part begins. For a cut-off event that is its delta
// time, at 22, while for a status byte among the data it is that byte itself, at 25.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandardMidiFileErrors,
    ::testing::Values(
        Broken{"NotAMidiFile", hex("F0 43 75 F7"), "it does not begin with an MThd chunk"},
        Broken{"HeaderCutOff", cut(kGood, 10), "the MThd chunk says 6 bytes, but only 2 follow (offset 4)"},
        Broken{"TrackCutOff", cut(kGood, 30),
               "the MTrk chunk at offset 14 says 16 bytes, but only 8 follow"},
        Broken{"TrackMissing", cut(kGood, 14), "the MThd chunk announces 1 track, but the file holds 0"},
        Broken{"ChunkHeaderCutOff", cut(kGood, 18), "a chunk is cut off before its type and length end (offset 14)"},
        Broken{"SysExLongerThanItsTrack", file(0, {"00 F0 09 43 75 F7"}),
               "track 1 (the MTrk chunk at offset 14): the event says 9 bytes, but only 3 are left in the track "
               "(offset 22)"},
        Broken{"NoteCutOff", file(0, {"00 90 3C"}),
               "track 1 (the MTrk chunk at offset 14): a channel message is cut off (offset 22)"},
        Broken{"LongDelta", file(0, {"81 81 81 81 00 F0 01 F7"}),
               "track 1 (the MTrk chunk at offset 14): a delta time longer than four bytes (offset 22)"},
        Broken{"SystemCommonInATrack", file(0, {"00 F2 00 00"}),
               "track 1 (the MTrk chunk at offset 14): status byte F2 has no place in a track (offset 22)"},
        Broken{"StatusAsData", file(0, {"00 90 3C 90"}),
               "track 1 (the MTrk chunk at offset 14): a channel message holds status byte 90 (offset 25)"},
        Broken{"UnknownFormat", file(3, {"00 FF 2F 00"}),
               "the MThd chunk names format 3; only 0, 1 and 2 exist (offset 8)"}),
    [](const ::testing::TestParamInfo<Broken>& info) { return std::string(info.param.what); });

// .syx -> .mid -> .syx gives the same bytes, whatever the messages: whole, cut short, without
// their F7, stray bytes between them.
TEST(StandardMidiFile, ACaptureWrittenAndReadBackIsByteExact) {
    for (const char* syx : {"F0 43 75 00 00 00 02 01 02 03 F7 F0 41 10 16 12 F7", "F0 F7", "F0",
                            "F0 43 90 3C 40 F0 41 F7 11 22 F0 42 30"}) {
        const Bytes bytes = hex(syx);
        const requests::MessageList list = requests::listMessages(bytes);
        std::vector<std::span<const std::uint8_t>> messages;
        // The spans point into bytes and copy nothing, so bytes must stay unchanged until the file
        // has been written.
        for (const requests::ListedMessage& m : list.messages) messages.push_back(std::span(bytes).subspan(m.offset, m.length));
        const std::optional<Bytes> midi = writeStandardMidiFile(messages);
        ASSERT_TRUE(midi.has_value());
        EXPECT_TRUE(startsLikeMidiFile(*midi));
        const MidiFileContents back = read(*midi);
        EXPECT_EQ(back.format, 0);
        // Every listed message comes back as one entry, including those that are incomplete or
        // consist of stray bytes.
        EXPECT_EQ(back.sysEx.size(), list.messages.size()) << syx;
        EXPECT_EQ(joinedSysEx(back), bytes) << syx;
    }
    // With no messages the result is still a complete file with one track that holds just End of
    // Track.
    EXPECT_EQ(*writeStandardMidiFile({}), file(0, {"00 FF 2F 00"}));
}

TEST(StandardMidiFile, TheWriterMakesOneEventPerMessageAtDeltaZero) {
    const Bytes first = hex("F0 43 75 F7");
    const Bytes second = hex("F0 41 F7");
    const std::vector<std::span<const std::uint8_t>> messages = {first, second};
    // The written length leaves out the F0, so a message of 4 bytes gets length 3.
    EXPECT_EQ(*writeStandardMidiFile(messages), file(0, {"00 F0 03 43 75 F7 00 F0 02 41 F7 00 FF 2F 00"}));
    // A length of 128 or more takes a longer quantity.
    Bytes big = {0xF0};
    // F0 and 200 data bytes without an F7, so the length to be written is 200.
    big.resize(201, 0x11);
    const std::vector<std::span<const std::uint8_t>> one = {big};
    const Bytes written = *writeStandardMidiFile(one);
    // Offset 22 holds the delta time and 23 the status. The length 200 is 1 * 128 + 72, written as
    // 81 48 with the top bit marking that another byte follows.
    EXPECT_EQ(written[23], 0xF0);
    EXPECT_EQ(written[24], 0x81);
    EXPECT_EQ(written[25], 0x48);
}

TEST(StandardMidiFile, NamesAndMagicThatMakeAMidiFile) {
    // Upper and lower case are treated alike.
    for (const char* name : {"a.mid", "b.MID", "c.Midi", "/x.y/d.midi"}) EXPECT_TRUE(hasMidiFileExtension(name)) << name;
    // Only an ending after the last dot of the file name itself counts: a bare "mid" or a
    // directory called x.mid does not make a MIDI file.
    for (const char* name : {"a.syx", "mid", "a.mid.syx", "/x.mid/file", "a.midx"}) EXPECT_FALSE(hasMidiFileExtension(name)) << name;
    EXPECT_TRUE(startsLikeMidiFile(kGood));
    // Three of the four letters of MThd: input shorter than the magic has to be refused, not read
    // past its end.
    EXPECT_FALSE(startsLikeMidiFile(hex("4D 54 68")));
}

}  // namespace
}  // namespace pelk::files
