// The parts every driver shares: error texts for every status, product names, and the front's
// joined device lists of several transports with device numbers as positions.

#include "platform/driver/HeaderRules.h"
#include "platform/driver/MidiFront.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace pelk::driver {
namespace {

using namespace midi;

// Each text is kept in seen, so two statuses sharing one text fail at the second of them. The
// array is written by hand: a status added elsewhere is covered here only once it is added to it.
TEST(DriverFrontTest, EveryStatusHasItsOwnTextThatFitsTheErrorBox) {
    const MidiStatus statuses[] = {MMSYSERR_NOERROR,     MMSYSERR_ERROR,      MMSYSERR_BADDEVICEID,
                                   MMSYSERR_NOTENABLED,  MMSYSERR_ALLOCATED,  MMSYSERR_INVALHANDLE,
                                   MMSYSERR_NODRIVER,    MMSYSERR_NOMEM,      MMSYSERR_NOTSUPPORTED,
                                   MMSYSERR_BADERRNUM,   MMSYSERR_INVALFLAG,  MMSYSERR_INVALPARAM,
                                   MIDIERR_UNPREPARED,   MIDIERR_STILLPLAYING, MIDIERR_NOMAP,
                                   MIDIERR_NOTREADY,     MIDIERR_NODEVICE,    MIDIERR_INVALIDSETUP,
                                   MIDIERR_OVERFLOW,     MIDIERR_LOST};
    std::vector<std::string> seen;
    for (const auto status : statuses) {
        // The buffer starts uninitialised and is read as a NUL-terminated string below, so the
        // test has to stop if the copy fails.
        char text[kErrorTextCapacity];
        ASSERT_EQ(copyErrorText(status, text, sizeof text), MMSYSERR_NOERROR) << status;
        const std::string words = text;
        EXPECT_FALSE(words.empty()) << status;
        // Strictly less, because the NUL takes one byte of the capacity.
        EXPECT_LT(words.size(), kErrorTextCapacity) << status;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), words), 0) << status;
        seen.push_back(words);
    }
}

TEST(DriverFrontTest, ErrorTextsAreCutToTheCallersRoomAndUnknownNumbersRefused) {
    // Eight bytes hold seven characters and the NUL. The text for this status is longer than that,
    // so it must be cut, and cutting still counts as success.
    char small[8];
    EXPECT_EQ(copyErrorText(MIDIERR_STILLPLAYING, small, sizeof small), MMSYSERR_NOERROR);
    EXPECT_EQ(std::strlen(small), 7u);
    // Starts as "x" so that the empty string expected below proves the refused call cleared the
    // buffer itself, rather than leaving what the caller had there.
    char text[kErrorTextCapacity] = "x";
    EXPECT_EQ(copyErrorText(12345, text, sizeof text), MMSYSERR_BADERRNUM);
    EXPECT_STREQ(text, "");
    // A known status does not help when there is nowhere to write: a null buffer with a length and
    // a real buffer with length 0 are each refused.
    EXPECT_EQ(copyErrorText(MMSYSERR_ERROR, nullptr, 10), MMSYSERR_INVALPARAM);
    EXPECT_EQ(copyErrorText(MMSYSERR_ERROR, text, 0), MMSYSERR_INVALPARAM);
}

TEST(DriverFrontTest, ProductNamesAreKeptWholeUpToTheFieldAndCutAtACharacter) {
    // name goes in and kept is what must stand in the field afterwards, both counted in bytes and
    // not in characters.
    struct Case {
        std::string name;
        std::string kept;
    };
    // The longest name that fits whole: the last byte of the field belongs to the NUL. The case
    // with "cut" appended must therefore come out the same as this one.
    const std::string longest(kProductNameCapacity - 1, 'n');
    // A two-byte character whose second byte would be the 256th: it is left out whole.
    const std::string straddling = std::string(kProductNameCapacity - 2, 'a') + "\xC3\xA9z";
    const std::vector<Case> cases = {
        {"a2j:Scarlett 2i2 USB [24] (capture): Scarlett 2i2 USB MIDI 1",
         "a2j:Scarlett 2i2 USB [24] (capture): Scarlett 2i2 USB MIDI 1"},
        {longest, longest},
        {longest + "cut", longest},
        {straddling, std::string(kProductNameCapacity - 2, 'a')},
        {"Kl\xC3\xA4nge", "Kl\xC3\xA4nge"},
        {"VirMIDI 0-0", "VirMIDI 0-0"},
    };
    MidiOutCaps caps;
    for (const Case& c : cases) {
        // Fills the field with a byte that is not NUL before each case. Without this, a copy that
        // forgot to write its NUL or to clear the rest could pass on zeros that were there
        // already.
        std::memset(caps.szPname, 'x', sizeof caps.szPname);
        copyProductName(c.name, caps.szPname);
        EXPECT_EQ(std::string(caps.szPname), c.kept) << c.name.size() << " bytes";
        // Runs from just after the kept name to the end of the array, so it covers the NUL itself
        // and each byte behind it.
        EXPECT_TRUE(std::all_of(caps.szPname + c.kept.size(), std::end(caps.szPname),
                                [](char ch) { return ch == '\0'; }))
            << "nothing of an earlier name stays behind the NUL";
    }
}

// The header is completed step by step: no pointer and no length, then a pointer with length 0,
// then both. Only the last may be prepared.
TEST(DriverFrontTest, PreparingNeedsBytesToPointAt) {
    std::uint8_t byte = 0xF0;
    MidiHeader header;
    EXPECT_EQ(prepareHeader(header), MMSYSERR_INVALPARAM);
    header.lpData = &byte;
    EXPECT_EQ(prepareHeader(header), MMSYSERR_INVALPARAM);
    header.dwBufferLength = 1;
    EXPECT_EQ(prepareHeader(header), MMSYSERR_NOERROR);
    // Compared for equality and not as a bit test, so preparing may set no other flag.
    EXPECT_EQ(header.dwFlags, MHDR_PREPARED);
}

// Keeps the message numbers in order and drops the window and both parameters, for tests that ask
// only which notifications came and when.
class DiscardingQueue final : public MessageQueue {
public:
    void postMessage(WindowHandle, unsigned message, WParam, LParam) override { messages.push_back(message); }
    std::vector<unsigned> messages;
};

// A transport with named devices that records which calls reach it, and may refuse to connect
// with a reason of its own.
class FakeTransport final : public Transport {
public:
    FakeTransport(std::vector<std::string> outs, std::vector<std::string> ins) : outs_(std::move(outs)), ins_(std::move(ins)) {}
    // Opens, closes, sends and wakes in order. An open carries the device number as it arrived
    // here, so a number from the joined list passed on unchanged would show up.
    std::vector<std::string> calls;
    std::string refusal;  // when set, opening fails with MIDIERR_NODEVICE and these words
    // A view, not a copy: what is assigned must outlive the transport's use of it. The tests
    // assign string literals, which last for the whole run. The same holds for systemLabel.
    std::string_view lostWords;
    std::string_view systemLabel;

    // The host is borrowed and not owned. host() and sendWhole dereference this pointer, so
    // neither may be used before the transport has been added to a front.
    void attach(TransportHost& host) override { host_ = &host; }
    TransportTraits traits() const override {
        TransportTraits traits;
        // Makes the front hand a long message over as one header through sendWhole, instead of
        // cutting it into pieces for sendPiece as it does for PushedTransport below.
        traits.output = OutputStyle::WholeMessages;
        return traits;
    }
    std::vector<std::string> outputNames() override { return outs_; }
    std::vector<std::string> inputNames() override { return ins_; }
    TransportResult openOutput(std::size_t device) override { return open("outOpen", device); }
    void closeOutput() override { calls.emplace_back("outClose"); }
    TransportResult openInput(std::size_t device) override { return open("inOpen", device); }
    void closeInput() override { calls.emplace_back("inClose"); }
    TransportResult sendShort(const ShortMessageBytes&) override {
        calls.emplace_back("outShortMsg");
        return TransportResult::success();
    }
    TransportResult sendWhole(MidiHeader& header) override {
        calls.emplace_back("outLongMsg");
        // Reports the header done before returning, so the front hears of the end of the message
        // while its own midiOutLongMsg call is still running.
        host_->messageDone(header, false);
        return TransportResult::success();
    }
    void wake() override { calls.emplace_back("inWake"); }
    std::string_view label() const override { return systemLabel; }
    std::string_view ownText(MidiStatus status) const override {
        // An empty view means the transport has no words for this status, and the front then uses
        // the text common to all drivers.
        return status == MIDIERR_LOST ? lostWords : std::string_view{};
    }
    TransportHost& host() { return *host_; }

private:
    TransportResult open(const char* call, std::size_t device) {
        // Logged before the refusal is looked at, so a refused attempt is in calls as well.
        calls.push_back(std::string(call) + " " + std::to_string(device));
        // refusal is read at each open, so a test can set it after the transport has been added to
        // the front.
        if (!refusal.empty()) return TransportResult::failure(MIDIERR_NODEVICE, refusal);
        return TransportResult::success();
    }
    TransportHost* host_ = nullptr;
    std::vector<std::string> outs_;
    std::vector<std::string> ins_;
};

// A front over two transports whose lists are joined in the order added. Outputs 0 and 1 are
// alsa's and output 2 is jack's; input 0 is alsa's and inputs 1 and 2 are jack's. The tests below
// rely on these positions, so changing a list here shifts their device numbers.
class FrontTest : public ::testing::Test {
protected:
    FrontTest() {
        // The front takes ownership and hands back a reference to the base type. The downcast
        // holds because the object was made as a FakeTransport on this very line.
        alsa = &static_cast<FakeTransport&>(midi.addTransport(std::make_unique<FakeTransport>(
            std::vector<std::string>{"VirMIDI 0-0", "Midi Through Port-0"}, std::vector<std::string>{"VirMIDI 0-0"})));
        jack = &static_cast<FakeTransport&>(midi.addTransport(std::make_unique<FakeTransport>(
            std::vector<std::string>{"PelkInstrument:in"}, std::vector<std::string>{"PelkInstrument:out", "a2j:x"})));
    }
    std::string outText(MidiStatus status) {
        // Zeroed, so a failed call gives an empty string after its EXPECT instead of reading
        // uninitialised bytes.
        char text[kErrorTextCapacity] = {};
        EXPECT_EQ(midi.midiOutGetErrorText(status, text, sizeof text), MMSYSERR_NOERROR);
        return text;
    }
    std::string inText(MidiStatus status) {
        char text[kErrorTextCapacity] = {};
        EXPECT_EQ(midi.midiInGetErrorText(status, text, sizeof text), MMSYSERR_NOERROR);
        return text;
    }

    // Declared before midi, which posts to it: members are built in this order and destroyed in
    // reverse, so the queue is there for the front's whole life.
    DiscardingQueue queue;
    MidiFront midi{queue, FrontOptions{nullptr, false}};
    // Borrowed from midi, which owns both transports; the pointers are good as long as the front
    // is.
    FakeTransport* alsa = nullptr;
    FakeTransport* jack = nullptr;
};

TEST_F(FrontTest, JoinsTheTransportsDeviceListsAndRoutesEachPortToItsTransport) {
    // Two outputs and one more make three; one input and two more make three.
    ASSERT_EQ(midi.midiOutGetNumDevs(), 3u);
    ASSERT_EQ(midi.midiInGetNumDevs(), 3u);
    const char* outNames[] = {"VirMIDI 0-0", "Midi Through Port-0", "PelkInstrument:in"};
    for (std::uint32_t device = 0; device < 3; ++device) {
        MidiOutCaps caps;
        ASSERT_EQ(midi.midiOutGetDevCaps(device, caps), MMSYSERR_NOERROR);
        EXPECT_STREQ(caps.szPname, outNames[device]);
    }
    MidiInCaps inCaps;
    // Input 2 lies past alsa's single input, so it is jack's device 2 - 1 = 1, the second name in
    // its list.
    ASSERT_EQ(midi.midiInGetDevCaps(2, inCaps), MMSYSERR_NOERROR);
    EXPECT_STREQ(inCaps.szPname, "a2j:x");
    MidiOutCaps outCaps;
    // With three outputs the last valid number is 2. One past the end and the largest 32-bit
    // number are refused alike.
    EXPECT_EQ(midi.midiOutGetDevCaps(3, outCaps), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midi.midiOutGetDevCaps(0xFFFFFFFF, outCaps), MMSYSERR_BADDEVICEID);

    MidiOutHandle out = 0;
    // Output 2 is jack's device 2 - 2 = 0, while input 0 below is alsa's own device 0. Each
    // transport thus holds one direction, and a call sent to the wrong one would land in the
    // other's list.
    ASSERT_EQ(midi.midiOutOpen(out, 2, 1), MMSYSERR_NOERROR);
    MidiInHandle in = 0;
    ASSERT_EQ(midi.midiInOpen(in, 0, 1), MMSYSERR_NOERROR);
    std::uint8_t bytes[] = {0xF0, 0xF7};
    MidiHeader header{bytes, 2};
    ASSERT_EQ(midi.midiOutPrepareHeader(out, header), MMSYSERR_NOERROR);
    ASSERT_EQ(midi.midiOutLongMsg(out, header), MMSYSERR_NOERROR);
    ASSERT_EQ(midi.midiInStart(in), MMSYSERR_NOERROR);
    // Both lists are compared whole, which also shows that preparing a header and reading the
    // capabilities reach no transport as a recorded call.
    EXPECT_EQ(jack->calls, (std::vector<std::string>{"outOpen 0", "outLongMsg"}));
    EXPECT_EQ(alsa->calls, (std::vector<std::string>{"inOpen 0", "inWake"}));

    MidiOutHandle second = 0;
    // Output 0 belongs to alsa, which has no output open. The refusal therefore comes from the
    // front's rule over all its transports and not from a busy transport.
    EXPECT_EQ(midi.midiOutOpen(second, 0, 1), MMSYSERR_ALLOCATED) << "one output port at a time";
    ASSERT_EQ(midi.midiOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(jack->calls.back(), "outClose");
    // The header is still prepared, so the handle of the closed port is what gets refused. Zero,
    // which the tests use as their starting value, is not a valid handle either.
    EXPECT_EQ(midi.midiOutLongMsg(out, header), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midi.midiInStart(0), MMSYSERR_INVALHANDLE);
    // No output is open at this point, so the number alone decides the status, not
    // MMSYSERR_ALLOCATED.
    EXPECT_EQ(midi.midiOutOpen(out, 3, 1), MMSYSERR_BADDEVICEID);
    // The whole queue: the long message done, then the close. Opening a port posted nothing, and
    // neither did the refused calls.
    EXPECT_EQ(queue.messages, (std::vector<unsigned>{MM_MOM_DONE, MM_MOM_CLOSE}));
}

// A front made to label its devices puts each transport's label before its names; a transport
// without a label keeps its names as they are, and so does a front not made so.
TEST(FrontLabels, EachDeviceIsNamedAfterItsSystemWhenTheFrontIsMadeSo) {
    // A new queue, front and set of transports for each pass, because the labelling choice is
    // given to the front when it is made.
    for (const bool labelled : {false, true}) {
        DiscardingQueue queue;
        FrontOptions options{nullptr, false};
        options.labelDevices = labelled;
        MidiFront midi{queue, options};
        auto alsa = std::make_unique<FakeTransport>(std::vector<std::string>{"UM-ONE MIDI 1"},
                                                    std::vector<std::string>{"UM-ONE MIDI 1"});
        // Set before the move below, which leaves this pointer empty.
        alsa->systemLabel = "ALSA";
        auto jack = std::make_unique<FakeTransport>(std::vector<std::string>{"Midi-Bridge:UM-ONE MIDI 1 (playback)"},
                                                    std::vector<std::string>{"Midi-Bridge:UM-ONE MIDI 1 (capture)"});
        jack->systemLabel = "JACK";
        midi.addTransport(std::move(alsa));
        midi.addTransport(std::move(jack));
        // No label and no inputs: it adds output 2 but leaves the joined inputs at two, so the two
        // counts below differ.
        midi.addTransport(std::make_unique<FakeTransport>(std::vector<std::string>{"Unlabelled"}, std::vector<std::string>{}));
        ASSERT_EQ(midi.midiOutGetNumDevs(), 3u);
        ASSERT_EQ(midi.midiInGetNumDevs(), 2u);
        const std::vector<std::string> outs =
            labelled ? std::vector<std::string>{"ALSA: UM-ONE MIDI 1", "JACK: Midi-Bridge:UM-ONE MIDI 1 (playback)", "Unlabelled"}
                     : std::vector<std::string>{"UM-ONE MIDI 1", "Midi-Bridge:UM-ONE MIDI 1 (playback)", "Unlabelled"};
        for (std::uint32_t device = 0; device < outs.size(); ++device) {
            MidiOutCaps caps;
            ASSERT_EQ(midi.midiOutGetDevCaps(device, caps), MMSYSERR_NOERROR);
            EXPECT_EQ(caps.szPname, outs[device]) << "labelled " << labelled;
            EXPECT_EQ(unlabelledDeviceName(caps.szPname), unlabelledDeviceName(outs[device]));
        }
        MidiInCaps caps;
        // Input 1 is jack's first input, since alsa has one. Labels must follow the transport for
        // inputs just as for outputs.
        ASSERT_EQ(midi.midiInGetDevCaps(1, caps), MMSYSERR_NOERROR);
        EXPECT_EQ(std::string(caps.szPname),
                  std::string(labelled ? "JACK: " : "") + "Midi-Bridge:UM-ONE MIDI 1 (capture)");
    }
}

// A label is stripped only with its colon and the space after it, and only once: "ALSA: Foo: Bar"
// keeps "Foo: Bar". Each name that stays whole breaks one part of the rule: small letters, a space
// inside the word, no word at all, a word of nine letters, or no space after the colon.
TEST(FrontLabels, OnlyALeadingWordOfCapitalsAndDigitsIsALabel) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"JACK: Synth:in", "Synth:in"},
        {"ALSA: VirMIDI 0-0", "VirMIDI 0-0"},
        {"ALSA: Foo: Bar", "Foo: Bar"},
        {"Synth:in", "Synth:in"},
        {"Foo: Bar", "Foo: Bar"},
        {"A B: Bar", "A B: Bar"},
        {": Bar", ": Bar"},
        {"LONGLABEL: Bar", "LONGLABEL: Bar"},
        {"JACK:Synth", "JACK:Synth"},
        {"", ""},
    };
    for (const auto& [name, bare] : cases) EXPECT_EQ(unlabelledDeviceName(name), bare) << name;
}

// A transport may have words of its own; the one that holds the open port speaks first.
TEST_F(FrontTest, ErrorTextsComeFromTheTransportThatHoldsThePort) {
    // Different words on each transport, so the text alone tells which of the two was asked.
    alsa->lostWords = "The sequencer went away.";
    jack->lostWords = "The JACK server went away.";
    MidiOutHandle out = 0;
    MidiInHandle in = 0;
    // Input 0 is alsa's. With no output open, the output's error text has only this transport to
    // turn to.
    ASSERT_EQ(midi.midiInOpen(in, 0, 1), MMSYSERR_NOERROR);
    EXPECT_EQ(outText(MIDIERR_LOST), "The sequencer went away.") << "the output is closed: the input's transport speaks";
    // Output 2 is jack's. From here each direction has its own transport, and each must be
    // answered by its own.
    ASSERT_EQ(midi.midiOutOpen(out, 2, 1), MMSYSERR_NOERROR);
    EXPECT_EQ(outText(MIDIERR_LOST), "The JACK server went away.");
    EXPECT_EQ(inText(MIDIERR_LOST), "The sequencer went away.");
    // Neither transport has words for this status, so the common text comes through unchanged.
    EXPECT_EQ(outText(MIDIERR_STILLPLAYING), std::string(errorText(MIDIERR_STILLPLAYING)));
}

// A loss of less than the whole system is told in the words the transport gave with it, while
// it lasts; the system's own words follow once the system itself goes, and after a return the
// transport's own words are back.
TEST_F(FrontTest, ALossOfADeviceIsToldInTheWordsGivenWithIt) {
    jack->lostWords = "The JACK server went away.";
    MidiOutHandle out = 0;
    ASSERT_EQ(midi.midiOutOpen(out, 2, 1), MMSYSERR_NOERROR);
    // Calls the host as the transport would. The words given here go before the transport's
    // lostWords while this loss lasts.
    jack->host().systemLost("MIDI Out: PelkInstrument:in is gone. Pelk reconnects when it returns.");
    EXPECT_EQ(outText(MIDIERR_LOST), "MIDI Out: PelkInstrument:in is gone. Pelk reconnects when it returns.");
    EXPECT_EQ(queue.messages, (std::vector<unsigned>{MM_MIDI_LOST}));
    // A second report without words during the same loss. It replaces the text, yet the queue
    // stays at one message because the port was lost already.
    jack->host().systemLost();
    EXPECT_EQ(outText(MIDIERR_LOST), "The JACK server went away.") << "the server went after the port";
    EXPECT_EQ(queue.messages, (std::vector<unsigned>{MM_MIDI_LOST})) << "one loss, told once";

    jack->host().systemBack();
    jack->host().systemLost("MIDI Out: PelkInstrument:in is gone. Pelk reconnects when it returns.");
    // The loss ends before the text is asked for, so words left over from it would show in the
    // next check.
    jack->host().systemBack();
    EXPECT_EQ(outText(MIDIERR_LOST), "The JACK server went away.") << "the device's words last while its loss does";
    // The second loss is posted again because a return came between. Only a repeated report within
    // one loss is kept quiet.
    EXPECT_EQ(queue.messages, (std::vector<unsigned>{MM_MIDI_LOST, MM_MIDI_BACK, MM_MIDI_LOST, MM_MIDI_BACK}));
}

// An open that the transport refuses fails with the status, and the text of that status then
// carries the transport's reason; other statuses keep their own words.
TEST_F(FrontTest, AnOpenFailuresTextCarriesTheTransportsReason) {
    // The two reasons differ, so one stored under the wrong transport or direction is caught
    // below.
    jack->refusal = "Connection refused";
    alsa->refusal = "Operation not permitted";
    MidiOutHandle out = 0;
    ASSERT_EQ(midi.midiOutOpen(out, 2, 1), MIDIERR_NODEVICE);
    // The handle keeps the zero it had: a failed open gives the caller nothing to close.
    EXPECT_EQ(out, 0u);
    EXPECT_FALSE(midi.outputOpen());
    const std::string text = outText(MIDIERR_NODEVICE);
    // rfind from position 0 can match only at the very start, so this asks for the status's own
    // words first. The reason follows them after a colon and a space.
    EXPECT_EQ(text.rfind("The MIDI device has gone away", 0), 0u) << text;
    EXPECT_NE(text.find(": Connection refused"), std::string::npos) << text;
    EXPECT_EQ(outText(MMSYSERR_ALLOCATED), std::string(errorText(MMSYSERR_ALLOCATED)));

    MidiInHandle in = 0;
    // Input 1 is jack's device 0, as alsa has the single input before it.
    ASSERT_EQ(midi.midiInOpen(in, 1, 1), MIDIERR_NODEVICE);
    EXPECT_FALSE(midi.inputOpen());
    EXPECT_NE(inText(MIDIERR_NODEVICE).find(": Connection refused"), std::string::npos)
        << "the input's reason is its own transport's";
    // Input 0 is alsa's. This failure replaces the reason kept for the input, which was jack's a
    // moment ago.
    ASSERT_EQ(midi.midiInOpen(in, 0, 1), MIDIERR_NODEVICE);
    EXPECT_NE(inText(MIDIERR_NODEVICE).find(": Operation not permitted"), std::string::npos);
    // The latest failure was alsa's, on the input. The output must still report jack's from its
    // own earlier attempt.
    EXPECT_NE(outText(MIDIERR_NODEVICE).find(": Connection refused"), std::string::npos)
        << "each direction keeps its own last failure";

    // Twelve bytes leave room for eleven characters, fewer than the status's own words, so the cut
    // falls before the reason is even reached.
    char small[12] = {};
    ASSERT_EQ(midi.midiOutGetErrorText(MIDIERR_NODEVICE, small, sizeof small), MMSYSERR_NOERROR);
    EXPECT_EQ(std::strlen(small), sizeof small - 1) << "cut to the caller's room";
}

// A loss and a return as a pushed transport reports them: the front's notifications in order,
// with the ports the loss took, and a message that came back whole or possibly damaged.
class ManualClock final : public Clock {
public:
    WireTime now() const override { return time; }
    // Moves only when a test sets it, so nothing becomes due by itself. The tests count it in
    // microseconds: a step of 100000 is 100 ms.
    WireTime time{0};
};

// Also keeps lParam, because the lost and back messages carry there the bits of the ports they are
// about.
class RecordingQueue final : public MessageQueue {
public:
    void postMessage(WindowHandle, unsigned message, WParam, LParam lParam) override {
        messages.push_back({message, lParam});
    }
    std::vector<std::pair<unsigned, LParam>> messages;
};

// Its default traits make the front cut long messages into pieces and send them by the clock
// through sendPiece. Losses and returns are set off by the test through host().
class PushedTransport final : public Transport {
public:
    void attach(TransportHost& host) override { host_ = &host; }
    TransportTraits traits() const override { return {}; }
    std::vector<std::string> outputNames() override { return {"Out"}; }
    std::vector<std::string> inputNames() override { return {"In"}; }
    TransportResult openOutput(std::size_t) override { return TransportResult::success(); }
    void closeOutput() override {}
    TransportResult openInput(std::size_t) override { return TransportResult::success(); }
    void closeInput() override {}
    PieceOutcome sendPiece(std::span<const std::uint8_t> piece) override {
        // Looks at what was sent before this piece, so a piece is taken whole or not at all. With
        // refuseFrom 256, a first piece of 256 bytes passes at size 0 and the next is refused at
        // 256.
        if (sent.size() >= refuseFrom) return PieceOutcome::Failed;
        sent.insert(sent.end(), piece.begin(), piece.end());
        return PieceOutcome::Sent;
    }
    // The front adds this to the text of MMSYSERR_ERROR after a piece has come back as Failed.
    std::string refusalReason() const override { return "Operation not permitted"; }
    TransportResult sendShort(const ShortMessageBytes&) override { return TransportResult::success(); }
    TransportHost& host() { return *host_; }
    // Delivers bytes to the open input port; false when the front took nothing (no port, or lost).
    bool deliver(std::vector<std::uint8_t> bytes) {
        // The lambda holds bytes by reference, and bytes ends with this call, so the host has to
        // run it before returning. The result passed on is the host's answer, not the lambda's.
        return host_->deliver([&](InputAssembler& assembler) {
            assembler.receive(bytes, ByteOrigin::Stream);
            return false;
        });
    }
    // Grows over the whole test and is not cleared between messages, so later checks add the size
    // of a second message to what the first one left.
    std::vector<std::uint8_t> sent;
    std::size_t refuseFrom = SIZE_MAX;  // pieces are refused once this many bytes were sent

private:
    TransportHost* host_ = nullptr;
};

// One way to lose the ports during a 600-byte message: how far sending got before the loss, and
// what the front must then report.
struct LossCase {
    const char* name;
    bool openInput;
    WireTime sendUntil;  // the front sends the pieces due by then, looking every 100 ms, before the loss
    // Bytes handed over when the loss comes: 600 after looks at 0, 100 and 200 ms, but 256 when
    // the only look is at 0.
    std::size_t sentBefore;
    // Expected when only part of the message had been handed over. A message handed over whole
    // comes back unmarked.
    bool damaged;
    // The bits expected in lParam: those of the ports open at the time.
    LParam ports;
};

class FrontLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(FrontLoss, TheLossTellsThePortsThenReturnsTheMessageAndTheReturnResumesSending) {
    const LossCase& c = GetParam();
    // The clock and the queue are declared before the front that uses them, so they are destroyed
    // after it.
    ManualClock clock;
    RecordingQueue queue;
    MidiFront midi{queue, FrontOptions{&clock, false}};
    auto& transport = static_cast<PushedTransport&>(midi.addTransport(std::make_unique<PushedTransport>()));
    ASSERT_EQ(midi.midiOutGetNumDevs(), 1u);
    ASSERT_EQ(midi.midiInGetNumDevs(), 1u);
    MidiOutHandle out = 0;
    ASSERT_EQ(midi.midiOutOpen(out, 0, 1), MMSYSERR_NOERROR);
    MidiInHandle in = 0;
    if (c.openInput) {
        ASSERT_EQ(midi.midiInOpen(in, 0, 1), MMSYSERR_NOERROR);
    }

    // One complete system exclusive message: 0xF0, 598 data bytes and 0xF7. It is longer than one
    // piece, so a loss can fall in the middle of it.
    std::vector<std::uint8_t> bytes(600, 0x11);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    MidiHeader header{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
    ASSERT_EQ(midi.midiOutPrepareHeader(out, header), MMSYSERR_NOERROR);
    ASSERT_EQ(midi.midiOutLongMsg(out, header), MMSYSERR_NOERROR);
    // The bound is included: sendUntil 0 gives one look and 200000 gives three. The clock is set
    // before service(), which sends what is due by then.
    for (WireTime at{0}; at <= c.sendUntil; at += WireTime(100000)) {
        clock.time = at;
        (void)midi.service();
    }
    // Checks that the case really is at the point its name claims; without it the damage check
    // below could pass for the wrong reason.
    ASSERT_EQ(transport.sent.size(), c.sentBefore);
    // Holds even when all 600 bytes are handed over: the front has not yet called the message
    // done, so it still has the header to give back on a loss.
    ASSERT_TRUE(queue.messages.empty()) << "the message is not yet done";

    transport.host().systemLost();
    // Repeated on purpose. The count of two below is one loss and one returned message, with
    // nothing from this second report.
    transport.host().systemLost();
    ASSERT_EQ(queue.messages.size(), 2u);
    EXPECT_EQ(queue.messages[0], std::make_pair(MM_MIDI_LOST, c.ports)) << "told once, with the ports";
    // The loss is posted before the message comes back, so the receiver already knows why when it
    // sees the header.
    EXPECT_EQ(queue.messages[1].first, MM_MOM_DONE);
    // Only this bit is compared, as a returned header carries other flags too.
    EXPECT_EQ((header.dwFlags & MHDR_DAMAGED) != 0, c.damaged);
    // The status is the loss and not MMSYSERR_INVALHANDLE: the port stays open throughout, and the
    // same handle works again after the return without a new open.
    EXPECT_EQ(midi.midiOutPrepareHeader(out, header), MIDIERR_LOST);

    transport.host().systemBack();
    transport.host().systemBack();
    ASSERT_EQ(queue.messages.size(), 3u);
    EXPECT_EQ(queue.messages[2], std::make_pair(MM_MIDI_BACK, c.ports)) << "told once, with the same ports";
    // Clears the marks of the first journey by hand, so that the header is prepared and sent as a
    // new one.
    header.dwFlags = 0;
    ASSERT_EQ(midi.midiOutPrepareHeader(out, header), MMSYSERR_NOERROR);
    ASSERT_EQ(midi.midiOutLongMsg(out, header), MMSYSERR_NOERROR);
    clock.time += WireTime(1000000);
    (void)midi.service();
    // A lower bound only: one look after a jump of a full second must send at least one piece, for
    // example from 600 to 856 bytes or more.
    EXPECT_GE(transport.sent.size(), c.sentBefore + 256) << "sending works again";
}

// The first two cases differ in how far the message got, and so in the damage mark. The third
// leaves the input closed, and its bit must then be missing from the ports.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrontLoss,
    ::testing::Values(LossCase{"EveryPieceHandedOver", true, WireTime(200000), 600, false,
                               kMidiLostOutput | kMidiLostInput},
                      LossCase{"PartlyHandedOver", true, WireTime(0), 256, true, kMidiLostOutput | kMidiLostInput},
                      LossCase{"OutputAlone", false, WireTime(0), 256, true, kMidiLostOutput}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

// A return with no loss before it says nothing.
TEST(FrontLossAlone, AReturnWithoutALossIsNotTold) {
    RecordingQueue queue;
    MidiFront midi{queue, FrontOptions{nullptr, false}};
    auto& transport = static_cast<PushedTransport&>(midi.addTransport(std::make_unique<PushedTransport>()));
    ASSERT_EQ(midi.midiOutGetNumDevs(), 1u);
    MidiOutHandle out = 0;
    ASSERT_EQ(midi.midiOutOpen(out, 0, 1), MMSYSERR_NOERROR);
    // An output is open, so the silence expected here is not merely for want of a port to tell
    // about.
    transport.host().systemBack();
    EXPECT_TRUE(queue.messages.empty());
}

// Two ports on two devices: each is lost and comes back alone, and the other goes on working
// meanwhile; news of a port already lost, or not lost, says nothing.
TEST(FrontLossPerPort, EachPortIsLostAndBackAloneWhileTheOtherWorks) {
    RecordingQueue queue;
    MidiFront midi{queue, FrontOptions{nullptr, false}};
    auto& transport = static_cast<PushedTransport&>(midi.addTransport(std::make_unique<PushedTransport>()));
    ASSERT_EQ(midi.midiOutGetNumDevs(), 1u);
    ASSERT_EQ(midi.midiInGetNumDevs(), 1u);
    MidiOutHandle out = 0;
    ASSERT_EQ(midi.midiOutOpen(out, 0, 1), MMSYSERR_NOERROR);
    MidiInHandle in = 0;
    ASSERT_EQ(midi.midiInOpen(in, 0, 1), MMSYSERR_NOERROR);
    std::vector<std::uint8_t> bytes = {0xF0, 0x01, 0xF7};
    MidiHeader header{bytes.data(), static_cast<std::uint32_t>(bytes.size())};

    transport.host().portsLost(kMidiLostOutput);
    transport.host().portsLost(kMidiLostOutput);
    // The input was not lost, so this return is ignored like the repeated loss before it: three
    // reports, one message.
    transport.host().portsBack(kMidiLostInput);
    ASSERT_EQ(queue.messages.size(), 1u);
    EXPECT_EQ(queue.messages[0], std::make_pair(MM_MIDI_LOST, kMidiLostOutput));
    EXPECT_EQ(midi.midiOutPrepareHeader(out, header), MIDIERR_LOST);
    // The input was opened but not started, and still takes bytes. Losing the output must not
    // change that.
    EXPECT_TRUE(transport.deliver({0xF0, 0x02, 0xF7})) << "the input still takes bytes";

    transport.host().portsLost(kMidiLostInput);
    ASSERT_EQ(queue.messages.size(), 2u);
    EXPECT_EQ(queue.messages[1], std::make_pair(MM_MIDI_LOST, kMidiLostInput));
    // False now, though the port is still open: a lost input takes nothing.
    EXPECT_FALSE(transport.deliver({0xF0, 0x03, 0xF7}));

    transport.host().portsBack(kMidiLostOutput);
    ASSERT_EQ(queue.messages.size(), 3u);
    // Only the output's bit, although the input is lost as well: a return names the ports that
    // came back, not the state of all of them.
    EXPECT_EQ(queue.messages[2], std::make_pair(MM_MIDI_BACK, kMidiLostOutput));
    EXPECT_EQ(midi.midiOutPrepareHeader(out, header), MMSYSERR_NOERROR) << "the output works again";
    EXPECT_FALSE(transport.deliver({0xF0, 0x04, 0xF7})) << "the input is still gone";

    transport.host().portsBack(kMidiLostInput);
    ASSERT_EQ(queue.messages.size(), 4u);
    EXPECT_EQ(queue.messages[3], std::make_pair(MM_MIDI_BACK, kMidiLostInput));
    EXPECT_TRUE(transport.deliver({0xF0, 0x05, 0xF7}));
    // The header was prepared after the output came back, which is why there is something to undo.
    EXPECT_EQ(midi.midiOutUnprepareHeader(out, header), MMSYSERR_NOERROR);
}

// The system refuses a piece: the message comes back at once marked failed, the front's text
// carries the system's reason, nothing more of it is sent, and the next message goes out.
TEST(FrontRefusal, ARefusedPieceEndsItsMessageWithTheSystemsReason) {
    ManualClock clock;
    RecordingQueue queue;
    MidiFront midi{queue, FrontOptions{&clock, false}};
    auto& transport = static_cast<PushedTransport&>(midi.addTransport(std::make_unique<PushedTransport>()));
    ASSERT_EQ(midi.midiOutGetNumDevs(), 1u);
    MidiOutHandle out = 0;
    ASSERT_EQ(midi.midiOutOpen(out, 0, 1), MMSYSERR_NOERROR);
    // The first piece of 256 bytes goes through and the second is refused, leaving 344 of the 600
    // bytes unsent.
    transport.refuseFrom = 256;
    std::vector<std::uint8_t> bytes(600, 0x11);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    MidiHeader header{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
    ASSERT_EQ(midi.midiOutPrepareHeader(out, header), MMSYSERR_NOERROR);
    ASSERT_EQ(midi.midiOutLongMsg(out, header), MMSYSERR_NOERROR);
    // Five looks, up to 400 ms. The looks after the refusal show that the message is neither tried
    // again nor reported a second time.
    for (WireTime at{0}; at <= WireTime(400000); at += WireTime(100000)) {
        clock.time = at;
        (void)midi.service();
    }

    EXPECT_EQ(transport.sent.size(), 256u);
    ASSERT_EQ(queue.messages.size(), 1u);
    EXPECT_EQ(queue.messages[0].first, MM_MOM_DONE);
    // Failed comes together with done: a refused message is still a returned one, and the caller
    // may use its header again.
    EXPECT_NE(header.dwFlags & MHDR_FAILED, 0u);
    EXPECT_NE(header.dwFlags & MHDR_DONE, 0u);
    EXPECT_FALSE(midi.outputInFlight());
    char text[kErrorTextCapacity] = {};
    // The reason hangs on MMSYSERR_ERROR, the status for a refused piece, where a refused open
    // used MIDIERR_NODEVICE.
    ASSERT_EQ(midi.midiOutGetErrorText(MMSYSERR_ERROR, text, sizeof text), MMSYSERR_NOERROR);
    EXPECT_STREQ(text, "The MIDI system reported an unexpected error: Operation not permitted");

    // The same port accepts pieces again without being reopened, so the refusal must have ended
    // that one message only.
    transport.refuseFrom = SIZE_MAX;
    header.dwFlags = 0;
    ASSERT_EQ(midi.midiOutPrepareHeader(out, header), MMSYSERR_NOERROR);
    ASSERT_EQ(midi.midiOutLongMsg(out, header), MMSYSERR_NOERROR);
    for (int i = 0; i < 10; ++i) {
        clock.time += WireTime(100000);
        (void)midi.service();
    }
    // 256 bytes of the refused message and all 600 of this one, 856 together. Anything more would
    // be the remainder of the first message sent late.
    EXPECT_EQ(transport.sent.size(), 256u + 600u);
    EXPECT_EQ(header.dwFlags & MHDR_FAILED, 0u);
}

}  // namespace
}  // namespace pelk::driver
