// The virtual instrument against every request Pelk sends: each is recognised as the dump it asks
// for and answered with exactly the catalogue's reply size, framed as the instrument frames its
// dumps; requests with a byte out of place get no answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "instrument/VirtualInstrument.h"

namespace {

using pelk::instrument::dumpFor;
using pelk::instrument::Model;
using pelk::instrument::parseRequest;
using pelk::instrument::Request;
using pelk::instrument::VirtualInstrument;
using Bytes = std::vector<std::uint8_t>;

// One menu request and what parsing and answering it must give.
struct CatalogueRequest {
    Bytes message;
    Model model;
    // The same words occur under several models, such as "Single Voice" for the Prophecy, Proteus
    // and Matrix 6, so a row is identified by model and name together.
    std::string what;
    // Counted from 0, as it stands in the message: the Korg byte 0x34 means channel 4 here.
    unsigned channel;
    std::size_t replySize;  // 0: the instrument picks the size
};

// Every request of the Dump Request menu, byte for byte as Pelk sends it (on varied channels),
// with the size of the answer the catalogue arms.
const std::vector<CatalogueRequest>& catalogue() {
    // Built on the first call and kept for the whole run, so references to its rows stay valid.
    // Where the channel sits depends on the maker: the low half of byte 2 for Korg and the TX81Z,
    // byte 2 for Kawai, byte 3 for E-mu and the FB-01, byte 4 for Ensoniq and byte 5 for Alesis,
    // counting F0 as byte 0. The Oberheim rows expect channel 0. Sizes of series add up from their
    // parts: 64 Proteus presets of 265 bytes make the 16960 of "RAM Voices".
    static const std::vector<CatalogueRequest> rows = {
        {{0xF0, 0x42, 0x30, 0x19, 0x10, 0xF7}, Model::KorgM1, "Current Program", 0, 170},
        {{0xF0, 0x42, 0x34, 0x19, 0x19, 0xF7}, Model::KorgM1, "Current Combination", 4, 148},
        {{0xF0, 0x42, 0x30, 0x19, 0x1C, 0x00, 0xF7}, Model::KorgM1, "All Programs", 0, 16350},
        {{0xF0, 0x42, 0x3F, 0x19, 0x1D, 0x00, 0xF7}, Model::KorgM1, "All Combinations", 15, 14179},
        {{0xF0, 0x42, 0x30, 0x19, 0x18, 0x00, 0xF7}, Model::KorgM1, "All Sequence", 0, 1749},
        {{0xF0, 0x42, 0x31, 0x19, 0x0F, 0x00, 0xF7}, Model::KorgM1, "All Data", 1, 32278},
        {{0xF0, 0x42, 0x30, 0x41, 0x10, 0x00, 0xF7}, Model::KorgProphecy, "Current Voice", 0, 619},
        {{0xF0, 0x42, 0x30, 0x41, 0x1C, 0x01, 0x0C, 0x00, 0xF7}, Model::KorgProphecy, "Single Voice", 0, 621},
        {{0xF0, 0x42, 0x30, 0x41, 0x1C, 0x11, 0x0C, 0x00, 0xF7}, Model::KorgProphecy, "Voice Bank", 0, 39141},
        {{0xF0, 0x42, 0x31, 0x41, 0x34, 0x13, 0x00, 0xF7},
         Model::KorgProphecy,
         "All Arpeggio Patterns",
         1,
         1471},
        {{0xF0, 0x42, 0x31, 0x41, 0x34, 0x03, 0x00, 0xF7}, Model::KorgProphecy, "Arpeggio Pattern", 1, 155},
        {{0xF0, 0x42, 0x30, 0x41, 0x0E, 0x00, 0xF7}, Model::KorgProphecy, "Global Data", 0, 663},
        {{0xF0, 0x42, 0x32, 0x41, 0x0F, 0x00, 0xF7}, Model::KorgProphecy, "All Data", 2, 80390},
        {{0xF0, 0x42, 0x30, 0x29, 0x1C, 0xF7}, Model::KorgS3, "Timbre", 0, 0},
        {{0xF0, 0x42, 0x30, 0x29, 0x0D, 0xF7}, Model::KorgS3, "Kit", 0, 0},
        {{0xF0, 0x42, 0x30, 0x29, 0x0B, 0xF7}, Model::KorgS3, "Seq Data", 0, 0},
        {{0xF0, 0x42, 0x31, 0x29, 0x0A, 0x05, 0xF7}, Model::KorgS3, "Song", 1, 0},
        {{0xF0, 0x42, 0x30, 0x29, 0x09, 0x00, 0xF7}, Model::KorgS3, "Pattern", 0, 0},
        {{0xF0, 0x42, 0x30, 0x29, 0x0E, 0xF7}, Model::KorgS3, "Global", 0, 0},
        {{0xF0, 0x42, 0x30, 0x29, 0x0F, 0xF7}, Model::KorgS3, "All Data", 0, 0},
        {{0xF0, 0x42, 0x30, 0x28, 0x1C, 0x00, 0xF7}, Model::KorgWavestation, "RAM 1 Patches", 0, 29828},
        {{0xF0, 0x42, 0x30, 0x28, 0x1C, 0x01, 0xF7}, Model::KorgWavestation, "RAM 2 Patches", 0, 29828},
        {{0xF0, 0x42, 0x30, 0x28, 0x1D, 0x00, 0xF7}, Model::KorgWavestation, "RAM 1 Performances", 0, 18108},
        {{0xF0, 0x42, 0x30, 0x28, 0x1D, 0x01, 0xF7}, Model::KorgWavestation, "RAM 2 Performances", 0, 18108},
        {{0xF0, 0x42, 0x30, 0x28, 0x0C, 0x00, 0xF7}, Model::KorgWavestation, "RAM 1 WaveSeqs", 0, 17576},
        {{0xF0, 0x42, 0x30, 0x28, 0x0C, 0x01, 0xF7}, Model::KorgWavestation, "RAM 2 WaveSeqs", 0, 17576},
        {{0xF0, 0x42, 0x3F, 0x28, 0x0E, 0xF7}, Model::KorgWavestation, "System Setup", 15, 75},
        {{0xF0, 0x00, 0x00, 0x0E, 0x11, 0x00, 0x42, 0xF7}, Model::AlesisMidiverb4, "Edit Buffer", 0, 50},
        {{0xF0, 0x00, 0x00, 0x0E, 0x11, 0x00, 0x44, 0x09, 0xF7},
         Model::AlesisMidiverb4,
         "Single Program",
         0,
         51},
        {{0xF0, 0x00, 0x00, 0x0E, 0x11, 0x00, 0x40, 0xF7}, Model::AlesisMidiverb4, "System Info", 0, 22},
        {{0xF0, 0x00, 0x00, 0x0E, 0x11, 0x00, 0x41, 0xF7}, Model::AlesisMidiverb4, "Program Table", 0, 264},
        {{0xF0, 0x00, 0x00, 0x0E, 0x11, 0x01, 0x43, 0xF7}, Model::AlesisMidiverb4, "All Programs", 1, 5384},
        {{0xF0, 0x18, 0x04, 0x00, 0x00, 0x48, 0x01, 0xF7}, Model::EmuProteus, "Single Voice", 0, 265},
        {{0xF0, 0x18, 0x04, 0x00, 0x00, 0x7F, 0x7F, 0xF7}, Model::EmuProteus, "RAM Voices", 0, 16960},
        {{0xF0, 0x18, 0x04, 0x03, 0x06, 0xF7}, Model::EmuProteus, "Program Map", 3, 262},
        {{0xF0, 0x18, 0x04, 0x00, 0x04, 0xF7}, Model::EmuProteus, "Tuning Table", 0, 262},
        {{0xF0, 0x0F, 0x40, 0x02, 0x00, 0x10, 0x41, 0x05, 0xF7},
         Model::EnsoniqDp2,
         "Single 2 Unit Preset",
         0,
         183},
        {{0xF0, 0x0F, 0x40, 0x02, 0x00, 0x10, 0x00, 0x05, 0xF7},
         Model::EnsoniqDp2,
         "Single 1 Unit Preset",
         0,
         111},
        {{0xF0, 0x0F, 0x40, 0x02, 0x00, 0x10, 0x42, 0x05, 0xF7},
         Model::EnsoniqDp2,
         "Single Config Preset",
         0,
         191},
        {{0xF0, 0x0F, 0x40, 0x02, 0x02, 0x11, 0x02, 0xF7}, Model::EnsoniqDp2, "Config Preset Bank", 2, 9108},
        {{0xF0, 0x0F, 0x40, 0x02, 0x02, 0x11, 0x00, 0xF7}, Model::EnsoniqDp2, "1 Unit Preset Bank", 2, 5108},
        {{0xF0, 0x0F, 0x40, 0x02, 0x02, 0x11, 0x41, 0xF7}, Model::EnsoniqDp2, "2 Unit Preset Bank", 2, 8708},
        {{0xF0, 0x0F, 0x40, 0x02, 0x01, 0x12, 0xF7}, Model::EnsoniqDp2, "All Presets", 1, 45807},
        {{0xF0, 0x0F, 0x40, 0x02, 0x01, 0x13, 0xF7}, Model::EnsoniqDp2, "System Parameters", 1, 1095},
        {{0xF0, 0x0F, 0x40, 0x02, 0x01, 0x14, 0xF7}, Model::EnsoniqDp2, "All Data", 1, 46895},
        {{0xF0, 0x40, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x07, 0xF7},
         Model::KawaiK5000s,
         "Single Voice",
         0,
         0},
        {{0xF0, 0x40, 0x04, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0xF7},
         Model::KawaiK5000s,
         "All Singles",
         4,
         0},
        {{0xF0, 0x40, 0x00, 0x00, 0x00, 0x0A, 0x20, 0x00, 0x03, 0xF7},
         Model::KawaiK5000s,
         "Multi Voice",
         0,
         0},
        {{0xF0, 0x40, 0x00, 0x01, 0x00, 0x0A, 0x20, 0x00, 0x00, 0xF7},
         Model::KawaiK5000s,
         "All Multis",
         0,
         0},
        {{0xF0, 0x10, 0x06, 0x04, 0x01, 0x2A, 0xF7}, Model::OberheimMatrix6, "Single Voice", 0, 275},
        {{0xF0, 0x10, 0x06, 0x04, 0x02, 0x05, 0xF7}, Model::OberheimMatrix6, "Split", 0, 43},
        {{0xF0, 0x10, 0x06, 0x04, 0x03, 0x00, 0xF7}, Model::OberheimMatrix6, "Master Data", 0, 479},
        {{0xF0, 0x10, 0x06, 0x04, 0x00, 0x00, 0xF7}, Model::OberheimMatrix6, "All Data", 0, 30404},
        {{0xF0, 0x43, 0x75, 0x01, 0x20, 0x00, 0x02, 0xF7}, Model::YamahaFb01, "Voice Bank", 1, 6363},
        {{0xF0, 0x43, 0x75, 0x00, 0x20, 0x01, 0x00, 0xF7}, Model::YamahaFb01, "Current Config", 0, 171},
        {{0xF0, 0x43, 0x75, 0x00, 0x20, 0x02, 0x00, 0xF7}, Model::YamahaFb01, "Config", 0, 171},
        {{0xF0, 0x43, 0x20, 0x04, 0xF7}, Model::YamahaTx81z, "Voice Bank", 0, 4104},
        {{0xF0, 0x43, 0x22, 0x7E, 0x4C, 0x4D, 0x20, 0x20, 0x38, 0x39, 0x37, 0x36, 0x50, 0x4D, 0xF7},
         Model::YamahaTx81z,
         "Performance Bank",
         2,
         2450},
    };
    return rows;
}

// Names the failing message in the test output; F0 42 comes out as "F0 42 " with a space after
// each byte.
std::string hex(const Bytes& bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        // The high half of the byte first, then the low half, each an index from 0 to 15 into the
        // digits.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
        text += ' ';
    }
    return text;
}

// The bytes split into SysEx messages; fails the test on anything that is not a well-framed dump.
std::vector<Bytes> splitDump(const Bytes& bytes, std::uint8_t maker) {
    // What has been split so far is returned on a framing error too, so the caller's count check
    // still has something to compare.
    std::vector<Bytes> messages;
    // Messages must follow one another without a gap: each pass starts on the byte right after the
    // previous F7.
    for (std::size_t at = 0; at < bytes.size();) {
        EXPECT_EQ(bytes[at], 0xF0) << "message " << messages.size() << " does not start with F0";
        // GoogleTest's ASSERT macros need a function that returns void, so here an EXPECT records
        // the failure and a plain return stops the split.
        if (bytes[at] != 0xF0) return messages;
        // The scan starts after F0, which is itself above 0x7F and would end the search at once.
        // It stops at the first byte with the high bit set, whether or not that is F7.
        std::size_t end = at + 1;
        while (end < bytes.size() && bytes[end] < 0x80) ++end;
        EXPECT_LT(end, bytes.size()) << "message " << messages.size() << " has no F7";
        // end equals the size when nothing closed the message, and reading bytes[end] would run
        // past the vector.
        if (end >= bytes.size()) return messages;
        // A wrong closing byte is reported but does not stop the split; the message is kept up to
        // and including that byte.
        EXPECT_EQ(bytes[end], 0xF7) << "message " << messages.size() << " holds a status byte";
        // For Alesis this compares only the leading 00 of its three-byte id 00 00 0E. Index at + 1
        // is in range because end is at least that and was just checked.
        EXPECT_EQ(bytes[at + 1], maker) << "message " << messages.size() << " carries another maker";
        // The + 1 takes the closing F7 into the message, so message sizes add up to the size of
        // the reply.
        messages.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(end) + 1);
        at = end + 1;
    }
    return messages;
}

// Three accounts of the size have to agree: the catalogue's, the bytes really returned, and the
// one the parsed request predicts. A change to a dump's layout must keep them in step.
TEST(InstrumentRequests, EveryCatalogueRequestGetsItsReplySizeWellFramed) {
    for (const CatalogueRequest& row : catalogue()) {
        SCOPED_TRACE(hex(row.message));
        const std::optional<Request> request = parseRequest(row.message);
        // The optional is read right after this, so an unrecognised request ends the test here,
        // and the rows after it are not tried.
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->model, row.model);
        EXPECT_EQ(request->what, row.what);
        EXPECT_EQ(request->channel, row.channel);

        // A new instrument for each row, so its records hold this one request and nothing from
        // earlier rows.
        VirtualInstrument instrument;
        const Bytes reply = instrument.receive(row.message);
        if (row.replySize != 0) {
            EXPECT_EQ(reply.size(), row.replySize);
        } else {
            // For rows without a catalogue size, the reply must not be empty, and the check after
            // this one still ties it to replySize().
            EXPECT_GT(reply.size(), 0u);
        }
        EXPECT_EQ(reply.size(), request->replySize());
        // The reply must carry the maker byte of the request, which stands right after F0.
        const std::vector<Bytes> messages = splitDump(reply, row.message[1]);
        EXPECT_EQ(messages.size(), request->replyMessages());
        // The record of sent bytes matches what the caller got, including a series of many
        // messages.
        EXPECT_EQ(instrument.sentBytes(), reply);
        ASSERT_EQ(instrument.receivedMessages().size(), 1u);
        EXPECT_TRUE(instrument.receivedMessages()[0].request.has_value());
        EXPECT_EQ(instrument.unansweredMessages(), 0u);
    }
}

// Checks just the leading bytes of the first message, where the instrument names itself and
// repeats what was asked; the content behind them is left to other tests.
TEST(InstrumentRequests, DumpHeadersNameTheInstrumentAndWhatWasAsked) {
    struct Case {
        Bytes request;
        // Length differs by row, since the makers' headers differ; only this many bytes are
        // compared.
        Bytes firstHeader;
        // How many SysEx messages the whole reply splits into.
        std::size_t messages;
    };
    // Numbers in the messages count from 0, so voice bank 3 is byte 02 and system channel 2 is
    // byte 01. Proteus presets are split into 7-bit halves with the low one first: 48 01 is 72 + 1
    // * 128 = 200.
    const std::vector<Case> cases = {
        // Prophecy voice dump: function 4C, bank flags and voice number echoed.
        {{0xF0, 0x42, 0x33, 0x41, 0x1C, 0x01, 0x0C, 0x00, 0xF7},
         {0xF0, 0x42, 0x33, 0x41, 0x4C, 0x01, 0x0C},
         1},
        // Prophecy arpeggio pattern: function 69, the pattern byte below 0x10.
        {{0xF0, 0x42, 0x31, 0x41, 0x34, 0x03, 0x00, 0xF7}, {0xF0, 0x42, 0x31, 0x41, 0x69, 0x03}, 1},
        // FB-01 voice bank 3 on system channel 2.
        {{0xF0, 0x43, 0x75, 0x01, 0x20, 0x00, 0x02, 0xF7}, {0xF0, 0x43, 0x75, 0x01, 0x00, 0x00, 0x02}, 1},
        // Matrix 6 All Data: 101 voices, 50 splits and the master data.
        {{0xF0, 0x10, 0x06, 0x04, 0x00, 0x00, 0xF7}, {0xF0, 0x10, 0x06, 0x01, 0x00}, 152},
        // Proteus preset 200: 7-bit low and high halves.
        {{0xF0, 0x18, 0x04, 0x02, 0x00, 0x48, 0x01, 0xF7}, {0xF0, 0x18, 0x04, 0x02, 0x01, 0x48, 0x01}, 1},
        // Proteus RAM voices: a series of 64 single presets.
        {{0xF0, 0x18, 0x04, 0x00, 0x00, 0x7F, 0x7F, 0xF7}, {0xF0, 0x18, 0x04, 0x00, 0x01, 0x00, 0x00}, 64},
        // TX81Z voice bank on channel 3.
        {{0xF0, 0x43, 0x22, 0x04, 0xF7}, {0xF0, 0x43, 0x02, 0x04, 0x20, 0x00}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.request));
        VirtualInstrument instrument;
        const std::vector<Bytes> messages = splitDump(instrument.receive(c.request), c.request[1]);
        // Also guards messages[0] below, which does not exist if the split found nothing.
        ASSERT_EQ(messages.size(), c.messages);
        // Copies as many bytes from the front of the message as the expected header has, so the
        // message must be at least that long.
        EXPECT_EQ(Bytes(messages[0].begin(),
                        messages[0].begin() + static_cast<std::ptrdiff_t>(c.firstHeader.size())),
                  c.firstHeader);
    }
}

// Walks through the Matrix 6 "All Data" reply in the order it is sent: voices, splits, master
// data. The sizes are those of the single dumps, so 101 * 275 + 50 * 43 + 479 = 30404, the
// catalogue's size for the whole.
TEST(InstrumentRequests, SeriesCountTheirMessages) {
    VirtualInstrument instrument;
    const Bytes request = {0xF0, 0x10, 0x06, 0x04, 0x00, 0x00, 0xF7};
    const std::vector<Bytes> messages = splitDump(instrument.receive(request), 0x10);
    // The loops below index up to message 151, so any other count has to end the test here.
    ASSERT_EQ(messages.size(), 152u);
    // Voices come first, so a message's index is also its voice number, 0 to 100; byte 3 is the
    // dump's type and byte 4 its number.
    for (std::size_t voice = 0; voice < 101; ++voice) {
        EXPECT_EQ(messages[voice][3], 0x01);
        EXPECT_EQ(messages[voice][4], voice);
        EXPECT_EQ(messages[voice].size(), 275u);
    }
    // Splits follow the 101 voices at messages 101 to 150 and are numbered from 0 again: message
    // 101 is split 0.
    for (std::size_t split = 0; split < 50; ++split) {
        EXPECT_EQ(messages[101 + split][3], 0x02);
        EXPECT_EQ(messages[101 + split][4], split);
        EXPECT_EQ(messages[101 + split].size(), 43u);
    }
    // 101 voices and 50 splits put the master data at index 151, the last message.
    EXPECT_EQ(messages[151][3], 0x03);
    EXPECT_EQ(messages[151].size(), 479u);
}

// Near misses of real requests. A parser that ignored one byte, or accepted a message that is too
// short, would answer one of them.
TEST(InstrumentRequests, AWrongByteGetsNoAnswer) {
    // The long Yamaha row near the end differs from the TX81Z "Performance Bank" request in its
    // last data byte, 0x4E in place of 0x4D, so the text must be compared to its end. The last row
    // has no maker byte at all, so a parser must check the length before reading one.
    const std::vector<Bytes> wrong = {
        {0xF0, 0x42, 0x30, 0x18, 0x10, 0xF7},                          // no Korg model 0x18
        {0xF0, 0x42, 0x30, 0x19, 0x11, 0xF7},                          // no M1 function 0x11
        {0xF0, 0x42, 0x40, 0x19, 0x10, 0xF7},                          // Korg channel byte must be 0x3n
        {0xF0, 0x42, 0x30, 0x19, 0x1C, 0xF7},                          // All Programs without its 00
        {0xF0, 0x42, 0x30, 0x19, 0x1C, 0x01, 0xF7},                    // All Programs with 01
        {0xF0, 0x42, 0x30, 0x41, 0x1C, 0x02, 0x0C, 0x00, 0xF7},        // Prophecy voice flags 0x02
        {0xF0, 0x42, 0x30, 0x41, 0x34, 0x23, 0x00, 0xF7},              // arpeggio flags 0x20
        {0xF0, 0x42, 0x30, 0x28, 0x1C, 0x02, 0xF7},                    // Wavestation has no RAM 3
        {0xF0, 0x42, 0x30, 0x29, 0x0A, 0xF7},                          // S3 song without its number
        {0xF0, 0x00, 0x00, 0x0E, 0x12, 0x00, 0x42, 0xF7},              // Alesis model 0x12
        {0xF0, 0x00, 0x00, 0x0E, 0x11, 0x00, 0x45, 0xF7},              // MIDIVerb 4 opcode 0x45
        {0xF0, 0x00, 0x00, 0x0E, 0x11, 0x10, 0x42, 0xF7},              // MIDIVerb 4 channel 17
        {0xF0, 0x18, 0x05, 0x00, 0x00, 0x00, 0x00, 0xF7},              // E-mu model 0x05
        {0xF0, 0x18, 0x04, 0x00, 0x05, 0xF7},                          // Proteus command 0x05
        {0xF0, 0x0F, 0x40, 0x03, 0x00, 0x12, 0xF7},                    // Ensoniq model 0x03
        {0xF0, 0x0F, 0x40, 0x02, 0x00, 0x10, 0x03, 0x05, 0xF7},        // DP/2 unit type 3
        {0xF0, 0x0F, 0x40, 0x02, 0x00, 0x11, 0x04, 0xF7},              // DP/2 bank flags 0x04
        {0xF0, 0x0F, 0x40, 0x02, 0x00, 0x15, 0xF7},                    // DP/2 command 0x15
        {0xF0, 0x40, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x07, 0xF7},  // Kawai machine 0x0B
        {0xF0, 0x40, 0x00, 0x02, 0x00, 0x0A, 0x00, 0x00, 0x07, 0xF7},  // K5000 function 0x02
        {0xF0, 0x10, 0x05, 0x04, 0x01, 0x2A, 0xF7},                    // Oberheim model 0x05
        {0xF0, 0x10, 0x06, 0x04, 0x04, 0x00, 0xF7},                    // Matrix 6 type 0x04
        {0xF0, 0x10, 0x06, 0x04, 0x03, 0x01, 0xF7},                    // Master Data with 01
        {0xF0, 0x43, 0x76, 0x00, 0x20, 0x00, 0x00, 0xF7},              // Yamaha model 0x76
        {0xF0, 0x43, 0x75, 0x00, 0x20, 0x03, 0x00, 0xF7},              // FB-01 kind 0x03
        {0xF0, 0x43, 0x75, 0x00, 0x21, 0x00, 0x00, 0xF7},              // FB-01 0x21 in place of 0x20
        {0xF0, 0x43, 0x10, 0x04, 0xF7},                                // TX81Z wants 0x2n
        {0xF0, 0x43, 0x20, 0x03, 0xF7},                                // TX81Z format 0x03
        {0xF0, 0x43, 0x20, 0x7E, 0x4C, 0x4D, 0x20, 0x20, 0x38, 0x39, 0x37, 0x36, 0x50, 0x4E, 0xF7},
        {0xF0, 0x41, 0x30, 0x19, 0x10, 0xF7},  // a maker not in the rack
        {0xF0, 0xF7},
    };
    for (const Bytes& message : wrong) {
        SCOPED_TRACE(hex(message));
        EXPECT_FALSE(parseRequest(message).has_value());
        // New for each message, so the counts of one below belong to this message alone.
        VirtualInstrument instrument;
        EXPECT_TRUE(instrument.receive(message).empty());
        ASSERT_EQ(instrument.receivedMessages().size(), 1u);
        EXPECT_EQ(instrument.receivedMessages()[0].bytes, message);
        // Complete speaks of the framing: the message was closed by F7, even though nobody knows
        // the request.
        EXPECT_TRUE(instrument.receivedMessages()[0].complete);
        // The message is recorded and counted as unanswered, so silence can be told from a message
        // that did not arrive.
        EXPECT_EQ(instrument.unansweredMessages(), 1u);
        EXPECT_TRUE(instrument.sentBytes().empty());
    }
}

// Changing the model byte of any catalogue request to a value no instrument of the same maker
// uses leaves it unanswered.
TEST(InstrumentRequests, AnyForeignModelByteGetsNoAnswer) {
    // Where one maker puts its model byte, and which values there belong to an instrument in the
    // rack.
    struct ModelByte {
        std::uint8_t maker;
        // Index into the whole message with F0 at 0. It is 4 for Alesis, whose id takes up bytes 1
        // to 3.
        std::size_t position;
        // A new model of a maker has to be added here, or its byte would be tried as a foreign
        // one.
        std::vector<std::uint8_t> known;
    };
    const std::vector<ModelByte> models = {
        {0x42, 3, {0x19, 0x41, 0x29, 0x28}},
        {0x00, 4, {0x11}},
        {0x18, 2, {0x04}},
        {0x0F, 3, {0x02}},
        {0x40, 5, {0x0A}},
        {0x10, 2, {0x06}},
        {0x43, 2, {0x75}},
    };
    for (const CatalogueRequest& row : catalogue()) {
        for (const ModelByte& model : models) {
            // Byte 1 picks the one entry that fits the row's maker.
            if (row.message[1] != model.maker) continue;
            // On the TX81Z byte 2 is 0x2n with the channel in n, so a changed value can still be a
            // good request: F0 43 21 04 F7 asks for the voice bank on the next channel.
            if (model.maker == 0x43 && row.model == Model::YamahaTx81z) continue;  // channel lives there
            // Stays below 0x80 because a larger value would be a status byte and break the
            // message's framing instead of naming another model.
            for (unsigned value = 0; value < 0x80; ++value) {
                // Values of the maker's other models are left out too, since the change could make
                // a valid request for one of them: "All Programs" of the M1 with 0x19 turned into
                // 0x28 is the Wavestation's "RAM 1 Patches". For Korg that leaves 124 of 128
                // values to try.
                if (std::find(model.known.begin(), model.known.end(), value) != model.known.end()) continue;
                // Changed in a copy, as the catalogue's rows are const and shared between tests.
                Bytes message = row.message;
                message[model.position] = static_cast<std::uint8_t>(value);
                EXPECT_FALSE(parseRequest(message).has_value()) << hex(message);
            }
        }
    }
}

// The content of a dump depends on the request and not on the instrument object or on what it
// answered before. Tests can therefore compare replies byte for byte across instruments.
TEST(InstrumentRequests, AnswersAreSeededByTheRequest) {
    const Bytes onChannel1 = {0xF0, 0x42, 0x30, 0x41, 0x0E, 0x00, 0xF7};
    const Bytes onChannel2 = {0xF0, 0x42, 0x31, 0x41, 0x0E, 0x00, 0xF7};
    // Two separate objects, so equal replies cannot come from something one of them remembered.
    VirtualInstrument first;
    VirtualInstrument second;
    const Bytes a = first.receive(onChannel1);
    EXPECT_EQ(second.receive(onChannel1), a);
    const Bytes b = second.receive(onChannel2);
    // Equal sizes are needed first, or the bodies could differ merely in length.
    ASSERT_EQ(b.size(), a.size());
    // The reply repeats the channel byte of its request.
    EXPECT_EQ(b[2], 0x31);
    // The first six bytes are skipped because the channel byte among them differs anyway; the
    // difference has to show in what follows.
    EXPECT_NE(Bytes(b.begin() + 6, b.end()), Bytes(a.begin() + 6, a.end()));
    // dumpFor() returns the reply as separate messages. This dump is a single message, so its
    // first one must equal the whole reply. The optional may be dereferenced because this very
    // request is in the catalogue, where parsing it is tested.
    EXPECT_EQ(dumpFor(*parseRequest(onChannel1), onChannel1).front(), a);
}

}  // namespace
