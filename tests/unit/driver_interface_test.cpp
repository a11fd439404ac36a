// The parts every driver shares: error texts for every status, product names, and the joined
// device lists of several drivers with device numbers as positions.

#include "platform/driver/CompositeMidi.h"
#include "platform/driver/HeaderRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace pelk::driver {
namespace {

using namespace midi;

// The texts are compared with each other and not with fixed words, so wording can change freely as
// long as no two statuses share a text. A status added to the driver layer is covered once it is
// added to this list.
TEST(DriverInterfaceTest, EveryStatusHasItsOwnTextThatFitsTheErrorBox) {
    const MidiStatus statuses[] = {MMSYSERR_NOERROR,     MMSYSERR_ERROR,      MMSYSERR_BADDEVICEID,
                                   MMSYSERR_NOTENABLED,  MMSYSERR_ALLOCATED,  MMSYSERR_INVALHANDLE,
                                   MMSYSERR_NODRIVER,    MMSYSERR_NOMEM,      MMSYSERR_NOTSUPPORTED,
                                   MMSYSERR_BADERRNUM,   MMSYSERR_INVALFLAG,  MMSYSERR_INVALPARAM,
                                   MIDIERR_UNPREPARED,   MIDIERR_STILLPLAYING, MIDIERR_NOMAP,
                                   MIDIERR_NOTREADY,     MIDIERR_NODEVICE,    MIDIERR_INVALIDSETUP,
                                   MIDIERR_OVERFLOW,     MIDIERR_LOST};
    // Holds the texts of the statuses already visited. Each new text is counted against it before
    // being added, so a duplicate is reported at the later of the two statuses.
    std::vector<std::string> seen;
    for (const auto status : statuses) {
        char text[kErrorTextCapacity];
        // A fatal check, because text has no initial value: reading it after a failed copy would
        // read indeterminate bytes.
        ASSERT_EQ(copyErrorText(status, text, sizeof text), MMSYSERR_NOERROR) << status;
        const std::string words = text;
        EXPECT_FALSE(words.empty()) << status;
        // Strictly less than the capacity, because the terminating NUL needs one byte of the
        // buffer as well.
        EXPECT_LT(words.size(), kErrorTextCapacity) << status;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), words), 0) << status;
        seen.push_back(words);
    }
}

// A buffer that is too small still counts as success and gets a shortened, terminated text.
// Failure is kept for unknown numbers and for a missing or zero-sized buffer.
TEST(DriverInterfaceTest, ErrorTextsAreCutToTheCallersRoomAndUnknownNumbersRefused) {
    char small[8];
    EXPECT_EQ(copyErrorText(MIDIERR_STILLPLAYING, small, sizeof small), MMSYSERR_NOERROR);
    // Eight bytes of room give seven characters and the NUL.
    EXPECT_EQ(std::strlen(small), 7u);
    // Starts out as "x" so that the empty string expected below proves the refusal wrote to the
    // buffer and did not merely leave it alone.
    char text[kErrorTextCapacity] = "x";
    EXPECT_EQ(copyErrorText(12345, text, sizeof text), MMSYSERR_BADERRNUM);
    EXPECT_STREQ(text, "");
    // The two halves of the argument check: no buffer with a size given, then a real buffer with a
    // size of zero.
    EXPECT_EQ(copyErrorText(MMSYSERR_ERROR, nullptr, 10), MMSYSERR_INVALPARAM);
    EXPECT_EQ(copyErrorText(MMSYSERR_ERROR, text, 0), MMSYSERR_INVALPARAM);
}

TEST(DriverInterfaceTest, ProductNamesAreKeptWholeUpToTheFieldAndCutAtACharacter) {
    struct Case {
        std::string name;
        std::string kept;
    };
    // The longest name that fits: one byte of the field is kept for the NUL. With one character
    // more, as in the "cut" case below, the tail is dropped.
    const std::string longest(kProductNameCapacity - 1, 'n');
    // A two-byte character whose second byte would be the 256th: it is left out whole.
    const std::string straddling = std::string(kProductNameCapacity - 2, 'a') + "\xC3\xA9z";
    // In these literals a hex escape runs on for as long as hex digits follow, so the character
    // after each one matters: z and n end it, while a letter from a to f would be swallowed into
    // the byte.
    const std::vector<Case> cases = {
        {"a2j:Scarlett 2i2 USB [24] (capture): Scarlett 2i2 USB MIDI 1",
         "a2j:Scarlett 2i2 USB [24] (capture): Scarlett 2i2 USB MIDI 1"},
        {longest, longest},
        {longest + "cut", longest},
        {straddling, std::string(kProductNameCapacity - 2, 'a')},
        {"Kl\xC3\xA4nge", "Kl\xC3\xA4nge"},
        {"VirMIDI 0-0", "VirMIDI 0-0"},
    };
    // One structure serves all the cases, as it would for a caller that asks for one device after
    // another.
    MidiOutCaps caps;
    for (const Case& c : cases) {
        // Fills the whole field with a visible letter first, so that any byte copyProductName
        // leaves unwritten shows up in the check below.
        std::memset(caps.szPname, 'x', sizeof caps.szPname);
        copyProductName(c.name, caps.szPname);
        EXPECT_EQ(std::string(caps.szPname), c.kept) << c.name.size() << " bytes";
        // Starts at the terminator and runs to the end of the field, so it covers both the NUL
        // itself and the padding after it.
        EXPECT_TRUE(std::all_of(caps.szPname + c.kept.size(), std::end(caps.szPname),
                                [](char ch) { return ch == '\0'; }))
            << "nothing of an earlier name stays behind the NUL";
    }
}

// The header is completed one field at a time: nothing set, then a pointer with length zero, then
// both. The first two are refused, and the last is accepted with one byte.
TEST(DriverInterfaceTest, PreparingNeedsBytesToPointAt) {
    std::uint8_t byte = 0xF0;
    MidiHeader header;
    EXPECT_EQ(prepareHeader(header), MMSYSERR_INVALPARAM);
    header.lpData = &byte;
    EXPECT_EQ(prepareHeader(header), MMSYSERR_INVALPARAM);
    header.dwBufferLength = 1;
    EXPECT_EQ(prepareHeader(header), MMSYSERR_NOERROR);
    // Compares the whole flag word, so preparing may set this one flag and no other.
    EXPECT_EQ(header.dwFlags, MHDR_PREPARED);
}

// A driver with named devices that records which calls reach it.
class FakeDriver final : public MidiInterface {
public:
    // Handles are made by adding the device number to handleBase. Drivers used side by side need
    // bases far enough apart that their handles don't overlap, as 0x1000 and 0x2000 are below.
    FakeDriver(std::vector<std::string> outs, std::vector<std::string> ins, std::uintptr_t handleBase)
        : outs_(std::move(outs)), ins_(std::move(ins)), base_(handleBase) {}
    // One entry per recorded call, in order of arrival. The device counts and capability queries
    // leave no entry, so a test can ask for them freely without changing the lists it compares.
    std::vector<std::string> calls;

    unsigned midiOutGetNumDevs() override { return static_cast<unsigned>(outs_.size()); }
    unsigned midiInGetNumDevs() override { return static_cast<unsigned>(ins_.size()); }
    // An out-of-range number leaves caps untouched. The number is this driver's own, counted from
    // zero in its own list.
    MidiStatus midiOutGetDevCaps(std::uint32_t device, MidiOutCaps& caps) override {
        if (device >= outs_.size()) return MMSYSERR_BADDEVICEID;
        copyProductName(outs_[device], caps.szPname);
        return MMSYSERR_NOERROR;
    }
    MidiStatus midiInGetDevCaps(std::uint32_t device, MidiInCaps& caps) override {
        if (device >= ins_.size()) return MMSYSERR_BADDEVICEID;
        copyProductName(ins_[device], caps.szPname);
        return MMSYSERR_NOERROR;
    }
    // Accepts any device number without a range check and records it as received. A wrongly
    // translated number therefore shows up in calls and not as an error status.
    MidiStatus midiOutOpen(MidiOutHandle& out, std::uint32_t device, WindowHandle) override {
        calls.push_back("outOpen " + std::to_string(device));
        out = base_ + device;
        return MMSYSERR_NOERROR;
    }
    // The header is not touched: no flag is set here or in the other header methods, so a test
    // with this driver can check routing but not header state.
    MidiStatus midiOutPrepareHeader(MidiOutHandle, MidiHeader&) override { return note("outPrepare"); }
    MidiStatus midiOutUnprepareHeader(MidiOutHandle, MidiHeader&) override { return note("outUnprepare"); }
    // Subtracting the base turns the handle back into the device number. A handle of 0x2000
    // reaching the driver with base 0x1000 would be recorded as device 4096.
    MidiStatus midiOutLongMsg(MidiOutHandle out, MidiHeader&) override {
        return note("outLongMsg " + std::to_string(out - base_));
    }
    MidiStatus midiOutShortMsg(MidiOutHandle, std::uint32_t) override { return note("outShortMsg"); }
    MidiStatus midiOutClose(MidiOutHandle out) override { return note("outClose " + std::to_string(out - base_)); }
    // Leaves the caller's buffer as it was. Which driver was asked can be seen from calls alone.
    MidiStatus midiOutGetErrorText(MidiStatus, char*, unsigned) override { return note("outText"); }
    // Input handles start 100 above the base, so they stay apart from output handles while the
    // driver has at most 100 outputs.
    MidiStatus midiInOpen(MidiInHandle& in, std::uint32_t device, WindowHandle) override {
        calls.push_back("inOpen " + std::to_string(device));
        in = base_ + 100 + device;
        return MMSYSERR_NOERROR;
    }
    MidiStatus midiInPrepareHeader(MidiInHandle, MidiHeader&) override { return note("inPrepare"); }
    MidiStatus midiInUnprepareHeader(MidiInHandle, MidiHeader&) override { return note("inUnprepare"); }
    MidiStatus midiInAddBuffer(MidiInHandle, MidiHeader&) override { return note("inAddBuffer"); }
    MidiStatus midiInStart(MidiInHandle) override { return note("inStart"); }
    MidiStatus midiInStop(MidiInHandle) override { return note("inStop"); }
    MidiStatus midiInReset(MidiInHandle) override { return note("inReset"); }
    MidiStatus midiInClose(MidiInHandle) override { return note("inClose"); }
    MidiStatus midiInGetErrorText(MidiStatus, char*, unsigned) override { return note("inText"); }

private:
    // Shared ending of the recording methods: it stores the entry and reports success, so this
    // driver never causes a failure through them.
    MidiStatus note(std::string call) {
        calls.push_back(std::move(call));
        return MMSYSERR_NOERROR;
    }
    std::vector<std::string> outs_;
    std::vector<std::string> ins_;
    std::uintptr_t base_;
};

// The first driver's devices come first. Outputs 0 and 1 are the first driver's and 2 is the
// second's device 0; input 0 is the first driver's, and 1 and 2 are the second's devices 0 and 1.
TEST(DriverInterfaceTest, JoinsTheDriversDeviceListsAndRoutesEachPortToItsDriver) {
    auto alsaOwned = std::make_unique<FakeDriver>(std::vector<std::string>{"VirMIDI 0-0", "Midi Through Port-0"},
                                                  std::vector<std::string>{"VirMIDI 0-0"}, 0x1000);
    auto jackOwned = std::make_unique<FakeDriver>(std::vector<std::string>{"PelkInstrument:in"},
                                                  std::vector<std::string>{"PelkInstrument:out", "a2j:x"}, 0x2000);
    // The references are taken before ownership moves into the composite, because the unique_ptrs
    // are null afterwards. The objects stay where they are on the heap, so their call lists remain
    // readable.
    auto& alsa = *alsaOwned;
    auto& jack = *jackOwned;
    std::vector<std::unique_ptr<MidiInterface>> drivers;
    drivers.push_back(std::move(alsaOwned));
    drivers.push_back(std::move(jackOwned));
    CompositeMidi midi(std::move(drivers));

    ASSERT_EQ(midi.midiOutGetNumDevs(), 3u);
    ASSERT_EQ(midi.midiInGetNumDevs(), 3u);
    const char* outNames[] = {"VirMIDI 0-0", "Midi Through Port-0", "PelkInstrument:in"};
    for (std::uint32_t device = 0; device < 3; ++device) {
        MidiOutCaps caps;
        ASSERT_EQ(midi.midiOutGetDevCaps(device, caps), MMSYSERR_NOERROR);
        EXPECT_STREQ(caps.szPname, outNames[device]);
    }
    MidiInCaps inCaps;
    ASSERT_EQ(midi.midiInGetDevCaps(2, inCaps), MMSYSERR_NOERROR);
    EXPECT_STREQ(inCaps.szPname, "a2j:x");
    MidiOutCaps outCaps;
    EXPECT_EQ(midi.midiOutGetDevCaps(3, outCaps), MMSYSERR_BADDEVICEID);
    // The largest 32-bit number is refused as well, so a plain off-by-one check at the end of the
    // list is not the whole range test.
    EXPECT_EQ(midi.midiOutGetDevCaps(0xFFFFFFFF, outCaps), MMSYSERR_BADDEVICEID);

    MidiOutHandle out = 0;
    // Joined output 2 is the second driver's device 0, which is the number expected in its call
    // list below.
    ASSERT_EQ(midi.midiOutOpen(out, 2, 1), MMSYSERR_NOERROR);
    MidiInHandle in = 0;
    ASSERT_EQ(midi.midiInOpen(in, 0, 1), MMSYSERR_NOERROR);
    MidiHeader header;
    midi.midiOutLongMsg(out, header);
    midi.midiInStart(in);
    // Comparing complete lists also proves that neither driver received a call meant for the
    // other.
    EXPECT_EQ(jack.calls, (std::vector<std::string>{"outOpen 0", "outLongMsg 0"}));
    EXPECT_EQ(alsa.calls, (std::vector<std::string>{"inOpen 0", "inStart"}));

    ASSERT_EQ(midi.midiOutClose(out), MMSYSERR_NOERROR);
    // out still holds its old value, since closing takes the handle by value. The composite has to
    // recognise that the handle is no longer open.
    EXPECT_EQ(midi.midiOutLongMsg(out, header), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midi.midiInStart(0), MMSYSERR_INVALHANDLE);
    // This refusal comes from the composite itself, as the fake driver would have opened any
    // number.
    EXPECT_EQ(midi.midiOutOpen(out, 3, 1), MMSYSERR_BADDEVICEID);

    // Error texts come from the driver that holds an open port: it may have words of its own.
    char text[kErrorTextCapacity] = {};
    midi.midiOutGetErrorText(MIDIERR_LOST, text, sizeof text);
    EXPECT_EQ(alsa.calls.back(), "inText") << "the output is closed: the input's driver speaks";
    ASSERT_EQ(midi.midiOutOpen(out, 2, 1), MMSYSERR_NOERROR);
    midi.midiOutGetErrorText(MIDIERR_LOST, text, sizeof text);
    // With an output open again, its driver is preferred for output texts, although the input is
    // still open on the other driver.
    EXPECT_EQ(jack.calls.back(), "outText");
    midi.midiInGetErrorText(MIDIERR_LOST, text, sizeof text);
    EXPECT_EQ(alsa.calls.back(), "inText");
}

}  // namespace
}  // namespace pelk::driver
