/*
 * Holds the table of dump requests the rack answers and hands it out as one shared, constant list.
 * A row joins a model, the byte pattern of a request and one or more variants, and a variant
 * carries the segments of its reply. parseRequest() walks the rows in order and returns a Request
 * whose dump points into the chosen variant, and dumpFor() then renders those segments into
 * messages. The table therefore has to outlive the requests made from it, and the order of rows
 * that can match the same bytes is part of its meaning.
 */
#include "instrument/RequestFormats.h"

namespace pelk::instrument {

namespace {

// Wraps a single reply for a request with no variant byte. A pattern without "vv" leaves the
// captured variant at 0, and a mask of 0 with a value of 0 gives (0 AND 0) == 0, so the test in
// parseRequest() passes and this reply is taken.
std::vector<FormatVariant> only(std::string_view what, std::vector<DumpSegment> dump) {
    return {FormatVariant{0x00, 0x00, what, std::move(dump)}};
}

// Rows that overlap must go from narrow to wide. The Proteus row with the literal 7F 7F stands
// before the one with "lo hi", which would match those bytes too and answer with one message of
// 265 bytes in place of 64 such messages, 16960 bytes. Where a pattern has "vv", the masks pick
// the reply: mask 0xFE turns 0x11 into 0x10, a Voice Bank, and mask 0xBF drops bit 6, so 0x41
// gives 0x01, a 2 unit preset. A byte that fits no variant, such as 0x03 under 0xBF, leaves the
// request unanswered.
std::vector<RequestFormat> buildFormats() {
    using M = Model;
    // Sizes count a whole message, header included: the M1 Current Program reply of 170 bytes is 5
    // header bytes, 164 data bytes and the closing 0xF7. The third value of a segment repeats it
    // with a rising "ii", so the S3 All Data reply is 92 + 4 * 420 + 1200 = 2972 bytes in 6
    // messages. A token such as "2x" or "0x" is a fixed high nibble over the channel, not a number
    // prefix: a TX81Z request with 0x25 is answered with 0x05.
    return {
        // Korg M1: F0 42 3n 19 function.
        {M::KorgM1, "F0 42 3x 19 10 F7", only("Current Program", {{"F0 42 3x 19 40", 170}})},
        {M::KorgM1, "F0 42 3x 19 19 F7", only("Current Combination", {{"F0 42 3x 19 49", 148}})},
        {M::KorgM1, "F0 42 3x 19 1C 00 F7", only("All Programs", {{"F0 42 3x 19 4C 00", 16350}})},
        {M::KorgM1, "F0 42 3x 19 1D 00 F7", only("All Combinations", {{"F0 42 3x 19 4D 00", 14179}})},
        {M::KorgM1, "F0 42 3x 19 18 00 F7", only("All Sequence", {{"F0 42 3x 19 48 00", 1749}})},
        {M::KorgM1, "F0 42 3x 19 0F 00 F7", only("All Data", {{"F0 42 3x 19 50 00", 32278}})},

        // Korg Prophecy: F0 42 3n 41 function.
        {M::KorgProphecy, "F0 42 3x 41 10 00 F7", only("Current Voice", {{"F0 42 3x 41 40 00", 619}})},
        {M::KorgProphecy,
         "F0 42 3x 41 1C vv nn 00 F7",
         {{0xFE, 0x00, "Single Voice", {{"F0 42 3x 41 4C vv nn 00", 621}}},
          {0xFE, 0x10, "Voice Bank", {{"F0 42 3x 41 4C vv 00 00", 39141}}}}},
        {M::KorgProphecy,
         "F0 42 3x 41 34 vv 00 F7",
         {{0xF0, 0x00, "Arpeggio Pattern", {{"F0 42 3x 41 69 vv 00", 155}}},
          {0xF0, 0x10, "All Arpeggio Patterns", {{"F0 42 3x 41 69 vv 00", 1471}}}}},
        {M::KorgProphecy, "F0 42 3x 41 0E 00 F7", only("Global Data", {{"F0 42 3x 41 51 00", 663}})},
        {M::KorgProphecy, "F0 42 3x 41 0F 00 F7", only("All Data", {{"F0 42 3x 41 50 00", 80390}})},

        // Korg S3 Rhythm Workstation: F0 42 3n 29 function. Its dump sizes are this rack's own.
        {M::KorgS3, "F0 42 3x 29 1C F7", only("Timbre", {{"F0 42 3x 29 4C", 1200}})},
        {M::KorgS3, "F0 42 3x 29 0D F7", only("Kit", {{"F0 42 3x 29 4D", 420}})},
        {M::KorgS3, "F0 42 3x 29 0B F7", only("Seq Data", {{"F0 42 3x 29 4B ii", 2048, 3}})},
        {M::KorgS3, "F0 42 3x 29 0A nn F7", only("Song", {{"F0 42 3x 29 4A nn", 640}})},
        {M::KorgS3, "F0 42 3x 29 09 nn F7", only("Pattern", {{"F0 42 3x 29 49 nn", 516}})},
        {M::KorgS3, "F0 42 3x 29 0E F7", only("Global", {{"F0 42 3x 29 4E", 92}})},
        {M::KorgS3, "F0 42 3x 29 0F F7",
         only("All Data", {{"F0 42 3x 29 4E", 92}, {"F0 42 3x 29 4D ii", 420, 4}, {"F0 42 3x 29 4C", 1200}})},

        // Korg Wavestation: F0 42 3n 28 function [bank].
        {M::KorgWavestation, "F0 42 3x 28 1C 00 F7", only("RAM 1 Patches", {{"F0 42 3x 28 4C 00", 29828}})},
        {M::KorgWavestation, "F0 42 3x 28 1C 01 F7", only("RAM 2 Patches", {{"F0 42 3x 28 4C 01", 29828}})},
        {M::KorgWavestation, "F0 42 3x 28 1D 00 F7",
         only("RAM 1 Performances", {{"F0 42 3x 28 4D 00", 18108}})},
        {M::KorgWavestation, "F0 42 3x 28 1D 01 F7",
         only("RAM 2 Performances", {{"F0 42 3x 28 4D 01", 18108}})},
        {M::KorgWavestation, "F0 42 3x 28 0C 00 F7", only("RAM 1 WaveSeqs", {{"F0 42 3x 28 54 00", 17576}})},
        {M::KorgWavestation, "F0 42 3x 28 0C 01 F7", only("RAM 2 WaveSeqs", {{"F0 42 3x 28 54 01", 17576}})},
        {M::KorgWavestation, "F0 42 3x 28 0E F7", only("System Setup", {{"F0 42 3x 28 51", 75}})},

        // Alesis MIDIVerb 4: F0 00 00 0E 11 channel opcode.
        {M::AlesisMidiverb4, "F0 00 00 0E 11 ch 40 F7", only("System Info", {{"F0 00 00 0E 11 ch 00", 22}})},
        {M::AlesisMidiverb4, "F0 00 00 0E 11 ch 41 F7",
         only("Program Table", {{"F0 00 00 0E 11 ch 01", 264}})},
        {M::AlesisMidiverb4, "F0 00 00 0E 11 ch 42 F7", only("Edit Buffer", {{"F0 00 00 0E 11 ch 02", 50}})},
        {M::AlesisMidiverb4, "F0 00 00 0E 11 ch 43 F7",
         only("All Programs", {{"F0 00 00 0E 11 ch 03", 5384}})},
        {M::AlesisMidiverb4, "F0 00 00 0E 11 ch 44 nn F7",
         only("Single Program", {{"F0 00 00 0E 11 ch 04 nn", 51}})},

        // E-mu Proteus: F0 18 04 device command. Preset 0x3FFF asks for every RAM preset.
        {M::EmuProteus, "F0 18 04 ch 00 7F 7F F7", only("RAM Voices", {{"F0 18 04 ch 01 ii 00", 265, 64}})},
        {M::EmuProteus, "F0 18 04 ch 00 lo hi F7", only("Single Voice", {{"F0 18 04 ch 01 lo hi", 265}})},
        {M::EmuProteus, "F0 18 04 ch 04 F7", only("Tuning Table", {{"F0 18 04 ch 05", 262}})},
        {M::EmuProteus, "F0 18 04 ch 06 F7", only("Program Map", {{"F0 18 04 ch 07", 262}})},

        // Ensoniq DP/2: F0 0F 40 02 device command; unit type in bits 0-1 and bank in bit 6.
        {M::EnsoniqDp2,
         "F0 0F 40 02 ch 10 vv nn F7",
         {{0xBF, 0x00, "Single 1 Unit Preset", {{"F0 0F 40 02 ch 20 vv nn", 111}}},
          {0xBF, 0x01, "Single 2 Unit Preset", {{"F0 0F 40 02 ch 20 vv nn", 183}}},
          {0xBF, 0x02, "Single Config Preset", {{"F0 0F 40 02 ch 20 vv nn", 191}}}}},
        {M::EnsoniqDp2,
         "F0 0F 40 02 ch 11 vv F7",
         {{0xBF, 0x00, "1 Unit Preset Bank", {{"F0 0F 40 02 ch 21 vv", 5108}}},
          {0xBF, 0x01, "2 Unit Preset Bank", {{"F0 0F 40 02 ch 21 vv", 8708}}},
          {0xBF, 0x02, "Config Preset Bank", {{"F0 0F 40 02 ch 21 vv", 9108}}}}},
        {M::EnsoniqDp2, "F0 0F 40 02 ch 12 F7", only("All Presets", {{"F0 0F 40 02 ch 22", 45807}})},
        {M::EnsoniqDp2, "F0 0F 40 02 ch 13 F7", only("System Parameters", {{"F0 0F 40 02 ch 23", 1095}})},
        {M::EnsoniqDp2, "F0 0F 40 02 ch 14 F7", only("All Data", {{"F0 0F 40 02 ch 24", 46895}})},

        // Kawai K5000S: F0 40 channel function 00 0A kind 00 number. Dump sizes are this rack's own.
        {M::KawaiK5000s, "F0 40 ch 00 00 0A 00 00 nn F7",
         only("Single Voice", {{"F0 40 ch 20 00 0A 00 00 nn", 1070}})},
        {M::KawaiK5000s, "F0 40 ch 01 00 0A 00 00 00 F7",
         only("All Singles", {{"F0 40 ch 20 00 0A 00 00 ii", 1070, 8}})},
        {M::KawaiK5000s, "F0 40 ch 00 00 0A 20 00 nn F7",
         only("Multi Voice", {{"F0 40 ch 20 00 0A 20 00 nn", 180}})},
        {M::KawaiK5000s, "F0 40 ch 01 00 0A 20 00 00 F7",
         only("All Multis", {{"F0 40 ch 20 00 0A 20 00 ii", 180, 16}})},

        // Oberheim Matrix 6: F0 10 06 04 type number. All Data is every voice, split and the master.
        {M::OberheimMatrix6, "F0 10 06 04 01 nn F7", only("Single Voice", {{"F0 10 06 01 nn", 275}})},
        {M::OberheimMatrix6, "F0 10 06 04 02 nn F7", only("Split", {{"F0 10 06 02 nn", 43}})},
        {M::OberheimMatrix6, "F0 10 06 04 03 00 F7", only("Master Data", {{"F0 10 06 03", 479}})},
        {M::OberheimMatrix6, "F0 10 06 04 00 00 F7",
         only("All Data", {{"F0 10 06 01 ii", 275, 101}, {"F0 10 06 02 ii", 43, 50}, {"F0 10 06 03", 479}})},

        // Yamaha FB-01: F0 43 75 system-channel 20 kind number.
        {M::YamahaFb01, "F0 43 75 ch 20 00 nn F7", only("Voice Bank", {{"F0 43 75 ch 00 00 nn", 6363}})},
        {M::YamahaFb01, "F0 43 75 ch 20 01 00 F7", only("Current Config", {{"F0 43 75 ch 00 01 00", 171}})},
        {M::YamahaFb01, "F0 43 75 ch 20 02 nn F7", only("Config", {{"F0 43 75 ch 00 02 nn", 171}})},

        // Yamaha TX81Z: F0 43 2n format.
        {M::YamahaTx81z, "F0 43 2x 04 F7", only("Voice Bank", {{"F0 43 0x 04 20 00", 4104}})},
        {M::YamahaTx81z, "F0 43 2x 7E 4C 4D 20 20 38 39 37 36 50 4D F7",
         only("Performance Bank", {{"F0 43 0x 7E 13 0A 4C 4D 20 20 38 39 37 36 50 4D", 2450}})},
    };
}

}  // namespace

const std::vector<RequestFormat>& requestFormats() {
    // Built on the first call and kept until the program ends. The dump spans that parseRequest()
    // hands out point into this vector, so it must not be rebuilt or changed later. C++ runs the
    // initialisation once even when several threads make the first call together.
    static const std::vector<RequestFormat> formats = buildFormats();
    return formats;
}

}  // namespace pelk::instrument
