// pelk-cli send-hex: messages written as hex on the command line reach the instrument byte for
// byte, paced as `send` paces a file; a string that is not whole SysEx messages sends nothing.

#include <gtest/gtest.h>

#include <cstdio>

#include "app/Settings.h"
#include "cli_support.h"
#include "requests_test_support.h"

namespace pelk::cli {
namespace {

using test::Outcome;

// Flattens the chunks in the order the port got them, so a test can compare the bytes without
// depending on where the pacing cut them.
std::vector<std::uint8_t> joined(const std::vector<std::vector<std::uint8_t>>& chunks) {
    std::vector<std::uint8_t> bytes;
    for (const std::vector<std::uint8_t>& chunk : chunks)
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return bytes;
}

// Gives two lower-case digits and a space for each byte, so F0 43 becomes "f0 43 ". The space left
// at the end does no harm, as send-hex accepts white space around the bytes.
std::string hexOf(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        // Two digits, the space and the terminating null fill the four characters exactly; a
        // longer format needs a larger array.
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02x ", byte);
        text += pair;
    }
    return text;
}

// --sim runs on a driver that keeps every chunk the port is handed, and counts the times it is made.
class CliSendHex : public test::CliRun {
protected:
    void SetUp() override {
        // The base runs first, so the driver factory assigned below is the one that stays in
        // place.
        CliRun::SetUp();
        simMidi_ = [this](MessageQueue& queue) {
            // Counted when a driver is made and not when bytes go out, so a test can show that a
            // bad string is refused before MIDI is touched at all.
            ++driversMade_;
            auto midi = std::make_unique<sim::SimMidi>(queue);
            midi->setOutputDevices({"Test Out"});
            midi->setInputDevices({"Test In"});
            midi->setOutputListener([this](std::span<const std::uint8_t> chunk) {
                // The span is just a view of the sender's data, so the bytes are copied. Keeping
                // one entry for each call preserves the chunk boundaries that the pacing test
                // compares.
                chunks_.emplace_back(chunk.begin(), chunk.end());
            });
            return std::unique_ptr<midi::MidiInterface>(std::move(midi));
        };
    }

    // The chunks the instrument got in the last run, and forgets them.
    std::vector<std::vector<std::uint8_t>> takeChunks() { return std::exchange(chunks_, {}); }

    // Grows from run to run until takeChunks empties it, so a test with several runs has to take
    // the chunks after each one.
    std::vector<std::vector<std::uint8_t>> chunks_;
    // Adds up over the whole test; takeChunks does not reset it.
    int driversMade_ = 0;
};

struct GoodHex {
    const char* name;
    std::vector<std::string> words;  // the arguments after send-hex
    std::vector<std::uint8_t> bytes;
    // Kept as text because it is used twice, as the --speed argument and inside the expected
    // output.
    const char* speed;
};

TEST_F(CliSendHex, WholeMessagesReachTheInstrumentByteForByte) {
    std::vector<std::uint8_t> long_message = {0xF0, 0x43, 0x75};
    // The mask keeps the values from 0 to 127 and starts again at 0 after 127, so none of them
    // reads as a status byte. With the three bytes in front and the F7 the message has 304 bytes.
    for (int i = 0; i < 300; ++i) long_message.push_back(static_cast<std::uint8_t>(i & 0x7F));
    long_message.push_back(0xF7);
    const GoodHex cases[] = {
        {"one message", {"F0 43 20 04 F7"}, {0xF0, 0x43, 0x20, 0x04, 0xF7}, "2"},
        {"no spaces, lower case, two messages",
         {"f04320 04f7F07e7f0601f7"},
         {0xF0, 0x43, 0x20, 0x04, 0xF7, 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
         "0"},
        {"one word a byte", {"F0", "41", "10", "F7"}, {0xF0, 0x41, 0x10, 0xF7}, "6"},
        {"tabs, new lines and spaces around", {" \tF0 7D\n01 F7 \n"}, {0xF0, 0x7D, 0x01, 0xF7}, "3"},
        {"a long message at the slowest speed", {hexOf(long_message)}, long_message, "0"},
        {"a long message at once", {hexOf(long_message)}, long_message, "6"},
    };
    for (const GoodHex& entry : cases) {
        std::vector<std::string> arguments = {"--sim", "send-hex"};
        arguments.insert(arguments.end(), entry.words.begin(), entry.words.end());
        arguments.insert(arguments.end(), {"--speed", entry.speed});
        const Outcome result = run(arguments);
        ASSERT_EQ(result.status, 0) << entry.name << ": " << result.err;
        // For the first case this is "Sent 5 bytes from the command line at speed 2": the count is
        // of bytes sent, framing included, and not of characters typed.
        EXPECT_EQ(result.out, "Sent " + std::to_string(entry.bytes.size()) +
                                  " bytes from the command line at speed " + entry.speed + "\n")
            << entry.name;
        EXPECT_EQ(result.err, "") << entry.name;
        // Taking the chunks also clears them for the next case; otherwise the second one would
        // compare 5 + 11 bytes with its own 11.
        EXPECT_EQ(joined(takeChunks()), entry.bytes) << entry.name;
    }
}

// The same bytes in a file and on the command line go out in the same chunks at every speed.
TEST_F(CliSendHex, IsPacedAsSendPacesTheSameBytesFromAFile) {
    const std::vector<std::uint8_t> dump = test::dumpMessages(3, 45);
    test::writeBytes(path("dump.syx"), dump);
    for (const char* speed : {"0", "1", "2", "4", "6"}) {
        const Outcome fromFile = run({"--sim", "send", path("dump.syx"), "--speed", speed});
        ASSERT_EQ(fromFile.status, 0) << fromFile.err;
        // Taken before the second run, or the chunks of both runs would end up in one list.
        const std::vector<std::vector<std::uint8_t>> fileChunks = takeChunks();
        const Outcome fromHex = run({"--sim", "send-hex", hexOf(dump), "--speed", speed});
        ASSERT_EQ(fromHex.status, 0) << fromHex.err;
        // Compares the lists of chunks and not the joined bytes, so the same bytes cut in other
        // places would fail.
        EXPECT_EQ(takeChunks(), fileChunks) << "speed " << speed;
        // Two runs that both sent nothing would agree with each other, so the chunks are also held
        // against the dump.
        EXPECT_EQ(joined(fileChunks), dump);
    }
}

TEST_F(CliSendHex, TheOutputDeviceIsChosenAsForSend) {
    const Outcome missing = run({"--sim", "send-hex", "F0 43 20 04 F7", "--out-device", "Nowhere"});
    EXPECT_EQ(missing.status, kExitUsage);
    EXPECT_NE(missing.err.find("there is no MIDI output device \"Nowhere\""), std::string::npos)
        << missing.err;
    EXPECT_TRUE(takeChunks().empty());

    // The same bytes with a device that exists go through, which shows that the name alone caused
    // the refusal above.
    const Outcome named = run({"--sim", "send-hex", "F0 43 20 04 F7", "--out-device", "Test Out"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(joined(takeChunks()), (std::vector<std::uint8_t>{0xF0, 0x43, 0x20, 0x04, 0xF7}));
}

struct BadHex {
    const char* name;
    std::vector<std::string> words;
    const char* message;  // what follows "pelk-cli: send-hex: "
};

TEST_F(CliSendHex, ABadStringNamesItsFirstBadByteAndSendsNothing) {
    // Byte and character both count from 1, the character in the words joined by single spaces:
    // {"F0", "43", "8"} reads as "F0 43 8", where the 8 is byte 3 and character 7. A lone digit is
    // blamed itself, at character 4 of "F0 4 F7", while in "F0 4G F7" the G at character 5 is
    // blamed. A missing F7 is placed one past the last byte. F8 inside a message is refused too,
    // although MIDI lets real-time bytes fall there.
    const BadHex cases[] = {
        {"odd digit count", {"F0 4 F7"}, "byte 2 (character 4): \"4\" is a lone hex digit"},
        {"odd digit count at the end",
         {"F0 43 20 04 F7 F"},
         "byte 6 (character 16): \"F\" is a lone hex digit"},
        {"not hex", {"F0 4G F7"}, "byte 2 (character 5): \"G\" is not a hex digit"},
        {"a 0x prefix", {"0xF0 0xF7"}, "byte 1 (character 2): \"x\" is not a hex digit"},
        {"a comma between bytes", {"F0,43,F7"}, "byte 2 (character 3): \",\" is not a hex digit"},
        {"a letter that is not Latin", {"F0 ь7"}, "byte 2 (character 4): \"ь\" is not a hex digit"},
        {"a control character shown escaped",
         {"F0 \x1b[2J"},
         "byte 2 (character 4): \"\\x1B\" is not a hex digit"},
        {"missing F7",
         {"F0 43 20 04"},
         "byte 5 (the end): the SysEx message begun at byte 1 ends without F7"},
        {"missing F7 on the second message",
         {"F0 01 F7 F0 02"},
         "byte 6 (the end): the SysEx message begun at byte 4 ends without F7"},
        {"data before a message", {"43 F0 F7"}, "byte 1 (character 1): 43 is outside a SysEx message"},
        {"data between messages",
         {"F0 01 F7 02 F0 03 F7"},
         "byte 4 (character 10): 02 is outside a SysEx message"},
        {"data after the last message",
         {"F0 01 F7 00"},
         "byte 4 (character 10): 00 is outside a SysEx message"},
        {"a lone F7", {"F7"}, "byte 1 (character 1): F7 is outside a SysEx message"},
        {"a status byte inside",
         {"F0 43 90 F7"},
         "byte 3 (character 7): 90 is a status byte inside the SysEx message begun at byte 1"},
        {"F0 inside a message", {"F0 43 F0 F7"}, "byte 3 (character 7): F0 is a status byte inside"},
        {"a real-time byte inside", {"F0 43 F8 F7"}, "byte 3 (character 7): F8 is a status byte inside"},
        {"empty", {""}, "no bytes given"},
        {"only white space", {" \t "}, "no bytes given"},
        {"the bad byte counted across words",
         {"F0", "43", "8"},
         "byte 3 (character 7): \"8\" is a lone hex digit"},
    };
    for (const BadHex& entry : cases) {
        std::vector<std::string> arguments = {"--sim", "send-hex"};
        arguments.insert(arguments.end(), entry.words.begin(), entry.words.end());
        const Outcome result = run(arguments);
        EXPECT_EQ(result.status, kExitUsage) << entry.name;
        EXPECT_NE(result.err.find(std::string("pelk-cli: send-hex: ") + entry.message), std::string::npos)
            << entry.name << ": " << result.err;
        EXPECT_NE(result.err.find("nothing was sent"), std::string::npos) << entry.name;
        EXPECT_EQ(result.out, "") << entry.name;
    }
    // Checked once after the loop: the count is never reset, so 0 covers all the cases.
    EXPECT_EQ(driversMade_, 0) << "no MIDI port was opened for a bad string";
    EXPECT_TRUE(takeChunks().empty());
}

TEST_F(CliSendHex, NoStringIsAUsageError) {
    // Here the argument itself is missing, unlike the empty string in the table above, so the text
    // just has to mention hex.
    const Outcome result = run({"--sim", "send-hex"});
    EXPECT_EQ(result.status, kExitUsage);
    EXPECT_NE(result.err.find("hex"), std::string::npos) << result.err;
    EXPECT_EQ(driversMade_, 0);
}

// A request typed in hex: with --out its reply is captured and saved as request saves a dump,
// and the tool's words go to standard error, which leaves standard output to the reply.
TEST_F(CliSendHex, WithOutTheReplyIsSaved) {
    // Two messages of 50 bytes, which gives the 100 that the tool must report below.
    const std::vector<std::uint8_t> reply = test::dumpMessages(2, 50);
    instrumentAnswers(reply);
    // The command states no length for the reply, so its end is recognised by 0.05 seconds of
    // quiet.
    const Outcome saved = run({"--sim", "send-hex", "F0 43 20 04 F7", "--out", path("reply.syx"), "--silence", "0.05"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(test::readBytes(path("reply.syx")), reply);
    EXPECT_EQ(saved.out, "Saved 100 bytes to " + path("reply.syx") + "\n");
    EXPECT_EQ(saved.err, "Sent 5 bytes from the command line at speed 2\n");
    EXPECT_EQ(firstMessage_, pelk::test::hex("F0 43 20 04 F7"));

    const Outcome piped = run({"--sim", "send-hex", "F0 43 20 04 F7", "--out", "-", "--silence", "0.05"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    // Full equality shows that none of the tool's own words got mixed into the reply.
    EXPECT_EQ(std::vector<std::uint8_t>(piped.out.begin(), piped.out.end()), reply);
    EXPECT_NE(piped.err.find("Saved 100 bytes to standard output\n"), std::string::npos) << piped.err;
}

TEST_F(CliSendHex, WithOutARequestNobodyAnswersFailsWithinItsTimeout) {
    instrumentAnswers({});
    const Outcome result = run({"--sim", "send-hex", "F0 43 20 04 F7", "--out", path("reply.syx"), "--timeout", "0.05"});
    // Status 1 and not kExitUsage: the command line was good, and it was the exchange that failed.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("no answer from the instrument within 0.05 seconds; nothing was saved"),
              std::string::npos)
        << result.err;
    // A failed capture must not leave an empty file that could pass for a saved reply.
    EXPECT_FALSE(test::fs::exists(path("reply.syx")));
}

// Without --out a reply is not kept: said in the tool's words, not in the window's question
// whether to save it before closing.
TEST_F(CliSendHex, WithoutOutAReplyIsToldNotAskedAbout) {
    instrumentAnswers(test::dumpMessages(2, 50));
    const Outcome result = run({"--sim", "send-hex", "F0 43 20 04 F7"});
    // A reply that is not kept does not make the send a failure, so the status stays 0 and the
    // loss is told on standard error.
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Sent 5 bytes from the command line at speed 2\n");
    EXPECT_EQ(result.err, "pelk-cli: 100 bytes that arrived on the MIDI input were not kept (--out FILE saves a reply)\n");
}

// A reply that ends (its quiet time past) while the send still runs is offered by the core for
// saving; the tool does not answer the window's question whether to discard it on the user's
// behalf in the window's words: it tells how many bytes were not kept.
TEST_F(CliSendHex, AReplyThatEndsDuringTheSendIsToldNotAskedAbout) {
    // Has to be in the store before the run. The quiet time must be shorter than the pause below,
    // so that the reply to the first message is over while the second still waits; otherwise this
    // would repeat the test above.
    store_.put(std::string(kSettingsKey), "Quiet Time", REG_BINARY, {20, 0, 0, 0});
    instrumentAnswers(test::dumpMessages(2, 50));
    // The second message keeps the send going through the pause, and the two of 5 bytes make the
    // 10 reported below.
    const Outcome result = run({"--sim", "send-hex", "F0 43 20 04 F7 F0 43 20 05 F7", "--speed", "6", "--pause", "600"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Sent 10 bytes from the command line at speed 6\n");
    // Equality, not a search, so any further text, such as the window's question, would fail the
    // test.
    EXPECT_EQ(result.err, "pelk-cli: 100 bytes that arrived on the MIDI input were not kept (--out FILE saves a reply)\n");
}

}  // namespace
}  // namespace pelk::cli
