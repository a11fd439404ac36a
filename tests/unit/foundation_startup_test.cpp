// The start-up sequence: its order on success, and every way it ends the program before the
// window is shown.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/sim/SimProgram.h"

namespace pelk::sim {
namespace {

using midi::MidiStatus;

// The simulated driver's own words for a status, asked of a driver of its own.
std::string driverText(MidiStatus status) {
    // A driver made just for the question, so no fault injected into the program under test can
    // reach the answer. The table below takes its expected box texts from here and so follows the
    // driver's wording.
    ScriptedWindows windows;
    SimMidi midi(windows);
    // Zero-filled, so the buffer already reads as an empty string before the driver writes to it;
    // the return copies up to the first NUL.
    char text[midi::kErrorTextCapacity] = {};
    midi.midiOutGetErrorText(status, text, sizeof text);
    return text;
}

// Lays a value out as the two-byte binary setting, low byte first: 1 gives 01 00, 3 gives 03 00
// and -1 gives FF FF. The mask after the shift drops the sign bits that promotion to int brings
// in.
std::vector<std::uint8_t> le16(std::int16_t value) {
    return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF)};
}

TEST(FoundationStartUp, RunsItsStepsInOrderAndShowsTheWindowOnce) {
    SimProgram program;
    ASSERT_TRUE(program.start());
    EXPECT_TRUE(program.windows.mainWindowShown());
    EXPECT_TRUE(program.windows.boxes().empty());

    const std::vector<MidiCall>& log = program.midi.callLog();
    // Gives the position of a call's first appearance in the log. A call that was not made gives
    // log.size(), one past the last position.
    const auto first = [&](MidiCall call) { return std::find(log.begin(), log.end(), call) - log.begin(); };
    EXPECT_EQ(first(MidiCall::OutGetNumDevs), 0);
    EXPECT_LT(first(MidiCall::OutGetNumDevs), first(MidiCall::InGetNumDevs));
    EXPECT_LT(first(MidiCall::InGetNumDevs), first(MidiCall::OutOpen));
    EXPECT_LT(first(MidiCall::OutOpen), first(MidiCall::InOpen));
    // back() on an empty vector is undefined, so the test must stop here if nothing was logged.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), MidiCall::InStart) << "input starts last, once everything is ready";
    // With InStart last in the log, a count of one also rules out an earlier start of the input.
    EXPECT_EQ(program.midi.callCount(MidiCall::InStart), 1);

    EXPECT_EQ(program.midi.openedOutputDevice(), 0u);
    EXPECT_EQ(program.midi.openedInputDevice(), 0u);
    EXPECT_TRUE(program.windows.statusBarExists());
    // The numbers are right edges: the first part ends at 262, and -1 lets the last part run to
    // the window's border.
    EXPECT_EQ(program.windows.statusParts(), (std::vector<int>{262, -1}));
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
    EXPECT_EQ(program.windows.statusPart(1), "");
    EXPECT_EQ(program.app.state.statusBar != 0, true);
    EXPECT_EQ(program.app.state.portState, PortState::Running);
}

// Device 1 is stored for both directions because the first test shows device 0 being opened when
// nothing is stored. Opening 1 therefore proves that the settings were in place before a device
// was chosen.
TEST(FoundationStartUp, ReadsTheSettingsBeforeCountingDevices) {
    SimProgram program;
    program.midi.setOutputDevices({"First Out", "Second Out"});
    program.midi.setInputDevices({"First In", "Second In"});
    program.registry.put(std::string(kSettingsKey), "Default Out", REG_BINARY, le16(1));
    program.registry.put(std::string(kSettingsKey), "Default In", REG_BINARY, le16(1));
    ASSERT_TRUE(program.start());
    EXPECT_EQ(program.midi.openedOutputDevice(), 1u);
    EXPECT_EQ(program.midi.openedInputDevice(), 1u);
    // The name is padded with spaces to 16 characters.
    EXPECT_EQ(program.app.state.clientText.outputName(), "Second Out      ");
}

// One way for start-up to fail: how to bring it about, the box the user must see, and how far the
// devices had got by then.
struct FailureCase {
    const char* name;
    // Runs on a fresh program before start(), so it can change devices, memory, registry or
    // faults.
    std::function<void(SimProgram&)> arrange;
    std::string text;
    std::string caption;
    // False means the box has no owner window, which the test checks as owner 0.
    bool ownedByMainWindow;
    bool inputCounted;
    // Whether the output is still open after the failed start; in the table this holds just for
    // the two rows where opening the input fails.
    bool outputLeftOpen;
    bool inputOpened;
};

std::vector<FailureCase> failureCases() {
    // The rows follow start-up from counting devices to opening the input, so the flags show how
    // far it got: inputCounted turns true at the row without an input device.
    return {
        {"no output device", [](SimProgram& p) { p.midi.setOutputDevices({}); },
         "No MIDI output device found.", "Not Installed?", true, false, false, false},
        {"no input and no output device",
         [](SimProgram& p) {
             // With both kinds missing, the output message is expected and the inputs are not even
             // counted, which pins the output check as the first one.
             p.midi.setOutputDevices({});
             p.midi.setInputDevices({});
         },
         "No MIDI output device found.", "Not Installed?", true, false, false, false},
        {"no input device", [](SimProgram& p) { p.midi.setInputDevices({}); }, "No MIDI input device found.",
         "Not Installed?", true, true, false, false},
        {"output open fails",
         [](SimProgram& p) { p.midi.injectFault(MidiCall::OutOpen, midi::MMSYSERR_ALLOCATED); },
         driverText(midi::MMSYSERR_ALLOCATED), "MIDI Output Error", true, true, false, false},
        {"stored output device no longer there",
         [](SimProgram& p) {
             // Stored as FF FF; the program passes the bad choice on and reports the driver's own
             // refusal.
             p.registry.put(std::string(kSettingsKey), "Default Out", REG_BINARY, le16(-1));
         },
         driverText(midi::MMSYSERR_BADDEVICEID), "MIDI Output Error", true, true, false, false},
        {"no memory for the output header", [](SimProgram& p) { p.memory.failFrom(1, 1); },
         "Could not allocate memory", "Memory Error", false, true, false, false},
        {"input open fails",
         [](SimProgram& p) { p.midi.injectFault(MidiCall::InOpen, midi::MMSYSERR_NOMEM); },
         driverText(midi::MMSYSERR_NOMEM), "MIDI Input Error", true, true, true, false},
        {"stored input device no longer there",
         [](SimProgram& p) { p.registry.put(std::string(kSettingsKey), "Default In", REG_BINARY, le16(3)); },
         driverText(midi::MMSYSERR_BADDEVICEID), "MIDI Input Error", true, true, true, false},
    };
}

// The parameter is a row's index in failureCases(), not the row itself, so the table can be
// rebuilt wherever it is needed.
class FoundationStartUpFailure : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FoundationStartUpFailure, ShowsOneBoxAndEndsBeforeTheWindowIsShown) {
    // Taken by value: failureCases() returns a temporary vector, and a reference to one of its
    // elements would dangle after this line.
    const FailureCase failure = failureCases()[GetParam()];
    SCOPED_TRACE(failure.name);
    SimProgram program;
    failure.arrange(program);

    EXPECT_FALSE(program.start());
    // A failed start still ends with exit code 0; the box is what tells the user.
    EXPECT_EQ(program.exitCode, 0);
    EXPECT_FALSE(program.windows.mainWindowEverShown());
    EXPECT_FALSE(program.windows.mainWindowExists());

    // Stops the test before boxes()[0] is read if no box was shown.
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    const BoxRecord& box = program.windows.boxes()[0];
    EXPECT_EQ(box.text, failure.text);
    EXPECT_EQ(box.caption, failure.caption);
    EXPECT_EQ(box.icon(), MB_ICONERROR);
    EXPECT_EQ(box.owner, failure.ownedByMainWindow ? program.window() : 0u);

    // The comparison turns the call count into a bool, so it can be matched with the row's flag.
    EXPECT_EQ(program.midi.callCount(MidiCall::InGetNumDevs) > 0, failure.inputCounted);
    EXPECT_EQ(program.midi.outputOpen(), failure.outputLeftOpen);
    EXPECT_EQ(program.midi.inputOpen(), failure.inputOpened);
    EXPECT_EQ(program.midi.callCount(MidiCall::InStart), 0);
    EXPECT_FALSE(program.windows.statusBarExists());
    // The rows that store a device with put() are held to this too, so put() itself does not count
    // as a write.
    EXPECT_TRUE(program.registry.writes().empty()) << "a failed start saves no settings";
    EXPECT_EQ(program.windows.dialogs().size(), 0u);
}

// The range excludes its end, so a new row in the table becomes a test without a change here.
INSTANTIATE_TEST_SUITE_P(Table, FoundationStartUpFailure,
                         ::testing::Range<std::size_t>(0, failureCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique. A row name may therefore use spaces
                             // but no other punctuation: "no input device" becomes
                             // no_input_device.
                             std::string name = failureCases()[info.param].name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Failures of the input buffer pool end the program too; they need the pool to be built.
TEST(FoundationStartUp, APoolThatCannotBeBuiltEndsTheProgram) {
    {
        SimProgram probe;
        ASSERT_TRUE(probe.start());
        if (probe.midi.queuedInputBuffers() == 0) GTEST_SKIP() << "the input buffer pool is not built yet";
    }
    // One allocation later than the table's header row, and the outcome differs: there a box is
    // expected, here none.
    SimProgram noMemory;
    noMemory.memory.failFrom(2, -1);  // the header is had; the first input buffer is not
    EXPECT_FALSE(noMemory.start());
    EXPECT_TRUE(noMemory.windows.boxes().empty()) << "memory for the pool runs out silently";
    EXPECT_FALSE(noMemory.windows.mainWindowEverShown());

    SimProgram noPrepare;
    // Unlike running out of memory, a driver that refuses to prepare a buffer is reported, under
    // the same caption as a failed input open.
    noPrepare.midi.injectFault(MidiCall::InPrepareHeader, midi::MMSYSERR_NOMEM, 3);
    EXPECT_FALSE(noPrepare.start());
    ASSERT_EQ(noPrepare.windows.boxes().size(), 1u);
    EXPECT_EQ(noPrepare.windows.boxes()[0].caption, "MIDI Input Error");
    EXPECT_EQ(noPrepare.windows.boxes()[0].text, driverText(midi::MMSYSERR_NOMEM));
    EXPECT_FALSE(noPrepare.windows.mainWindowEverShown());
}

}  // namespace
}  // namespace pelk::sim
