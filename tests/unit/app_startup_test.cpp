// The start-up sequence: its order on success, the stored devices found by name, MIDI Setup for
// a stored device that is gone, and every way it ends the program before the window is shown.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/MidiSetup.h"
#include "app/Settings.h"
#include "support/SimProgram.h"

namespace pelk::sim {
namespace {

using midi::MidiStatus;

// Packs a 16-bit number low byte first, the form in which the stored device numbers are read. For
// 1 it gives 01 00. For -1 it gives FF FF, because the mask cuts the sign-extended value down to
// eight bits.
std::vector<std::uint8_t> le16(std::int16_t value) {
    return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF)};
}

TEST(AppStartUp, RunsItsStepsInOrderAndShowsTheWindowOnce) {
    SimProgram program;
    ASSERT_TRUE(program.start());
    EXPECT_TRUE(program.windows.mainWindowShown());
    EXPECT_TRUE(program.windows.boxes().empty());

    const std::vector<MidiCall>& log = program.midi.callLog();
    // Gives the position of a call's first appearance in the log. A call that was not made yields
    // log.size(), which is not less than any position, so a missing earlier step fails the
    // comparisons below. Whether the input really opened is settled further down by
    // openedInputDevice().
    const auto first = [&](MidiCall call) { return std::find(log.begin(), log.end(), call) - log.begin(); };
    EXPECT_EQ(first(MidiCall::OutGetNumDevs), 0);
    EXPECT_LT(first(MidiCall::OutGetNumDevs), first(MidiCall::InGetNumDevs));
    EXPECT_LT(first(MidiCall::InGetNumDevs), first(MidiCall::OutOpen));
    EXPECT_LT(first(MidiCall::OutOpen), first(MidiCall::InOpen));
    // Has to stop the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), MidiCall::InStart) << "input starts last, once everything is ready";
    // Together with the check of the last entry this shows that input was started once and that no
    // other MIDI call followed it.
    EXPECT_EQ(program.midi.callCount(MidiCall::InStart), 1);

    EXPECT_EQ(program.midi.openedOutputDevice(), 0u);
    EXPECT_EQ(program.midi.openedInputDevice(), 0u);
    EXPECT_TRUE(program.windows.statusBarExists());
    // As in a Win32 status bar, the numbers are right edges: the first part ends at 262 and -1
    // runs the second to the edge of the window.
    EXPECT_EQ(program.windows.statusParts(), (std::vector<int>{262, -1}));
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
    EXPECT_EQ(program.windows.statusPart(1), "");
    EXPECT_EQ(program.app.state.statusBar != 0, true);
    EXPECT_EQ(program.app.state.ports.portState, PortState::Running);
}

TEST(AppStartUp, ReadsTheSettingsBeforeCountingDevices) {
    SimProgram program;
    program.midi.setOutputDevices({"First Out", "Second Out"});
    program.midi.setInputDevices({"First In", "Second In"});
    // No names are stored here, so the number alone has to pick the device. Numbers count from 0,
    // and 1 is used because a start that ignored the settings would open device 0, as the test
    // above shows, and could not be told apart from one that read a 0.
    program.registry.put(std::string(kSettingsKey), "Default Out", REG_BINARY, le16(1));
    program.registry.put(std::string(kSettingsKey), "Default In", REG_BINARY, le16(1));
    ASSERT_TRUE(program.start());
    EXPECT_EQ(program.midi.openedOutputDevice(), 1u);
    EXPECT_EQ(program.midi.openedInputDevice(), 1u);
    EXPECT_EQ(program.app.state.clientText.outputName(), "Second Out");
}

// One way for the start to fail, with the box it shows and how far it got. The flags describe the
// state after start() has returned: inputCounted says whether the input devices were asked for,
// outputLeftOpen and inputOpened whether the ports are still open.
struct FailureCase {
    // Also becomes the test's name once its spaces are underscores, so it has to be unique and
    // otherwise hold only letters and digits.
    const char* name;
    // Runs on a program that is built but not started, so that the fault is in place before the
    // first start-up call.
    std::function<void(SimProgram&)> arrange;
    std::string text;
    std::string caption;
    // False means that the box is expected to have no owner, a handle of 0, as in the row for the
    // output header's memory.
    bool ownedByMainWindow;
    bool inputCounted;
    bool outputLeftOpen;
    bool inputOpened;
};

// The table is built anew at each call, and a row is known by its index, so its order must not
// depend on anything that changes between calls. The rows follow the start: without an output
// device the inputs are not even counted, a failure to open the output leaves it closed, and a
// failure to open the input leaves the output open.
std::vector<FailureCase> failureCases() {
    return {
        {"no output device", [](SimProgram& p) { p.midi.setOutputDevices({}); },
         "No MIDI output device found.", "Not Installed?", true, false, false, false},
        {"no input and no output device",
         [](SimProgram& p) {
             // With both lists empty the output is reported and the input is not mentioned,
             // because the start ends before it counts the inputs.
             p.midi.setOutputDevices({});
             p.midi.setInputDevices({});
         },
         "No MIDI output device found.", "Not Installed?", true, false, false, false},
        {"no input device", [](SimProgram& p) { p.midi.setInputDevices({}); }, "No MIDI input device found.",
         "Not Installed?", true, true, false, false},
        {"output open fails",
         [](SimProgram& p) { p.midi.injectFault(MidiCall::OutOpen, midi::MMSYSERR_ALLOCATED); },
         driverText(midi::MMSYSERR_ALLOCATED), "MIDI Output Error", true, true, false, false},
        {"no memory for the output header", [](SimProgram& p) { p.memory.failFrom(1, 1); },
         "Could not allocate memory", "Memory Error", false, true, false, false},
        {"input open fails",
         [](SimProgram& p) { p.midi.injectFault(MidiCall::InOpen, midi::MMSYSERR_NOMEM); },
         driverText(midi::MMSYSERR_NOMEM), "MIDI Input Error", true, true, true, false},
    };
}

// The parameter is an index into failureCases(), which both the test body and the name generator
// use to look up their row.
class AppStartUpFailure : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AppStartUpFailure, ShowsOneBoxAndEndsBeforeTheWindowIsShown) {
    // Copies the row. The vector is a temporary that dies at the end of this statement, so a
    // reference into it would dangle.
    const FailureCase failure = failureCases()[GetParam()];
    SCOPED_TRACE(failure.name);
    SimProgram program;
    failure.arrange(program);

    EXPECT_FALSE(program.start());
    // A failed start still leaves exit code 0; the failure shows in the result of start() and in
    // the box.
    EXPECT_EQ(program.exitCode, 0);
    EXPECT_FALSE(program.windows.mainWindowEverShown());
    // Differs from the check above: a window can be created, own the error box and be destroyed
    // without having been shown. Both have to hold, so a failed start leaves no hidden window
    // behind.
    EXPECT_FALSE(program.windows.mainWindowExists());

    // Stops the test unless there is exactly one box, because the next line takes a reference to
    // the first.
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    const BoxRecord& box = program.windows.boxes()[0];
    EXPECT_EQ(box.text, failure.text);
    EXPECT_EQ(box.caption, failure.caption);
    EXPECT_EQ(box.icon(), MB_ICONERROR);
    EXPECT_EQ(box.owner, failure.ownedByMainWindow ? program.window() : 0u);

    // Compares "was called at least once" with the flag, so the number of times the inputs are
    // counted does not matter.
    EXPECT_EQ(program.midi.callCount(MidiCall::InGetNumDevs) > 0, failure.inputCounted);
    EXPECT_EQ(program.midi.outputOpen(), failure.outputLeftOpen);
    EXPECT_EQ(program.midi.inputOpen(), failure.inputOpened);
    EXPECT_EQ(program.midi.callCount(MidiCall::InStart), 0);
    EXPECT_FALSE(program.windows.statusBarExists());
    EXPECT_TRUE(program.registry.writes().empty()) << "a failed start saves no settings";
    // These failures end the program directly. MIDI Setup is offered for a stored device that is
    // gone, which the AppStartUpGone tests cover, and not for an empty device list or a driver
    // error.
    EXPECT_EQ(program.windows.dialogs().size(), 0u);
}

// The range excludes its end, so it runs from 0 to the last row and a new row is tested without a
// change here. GoogleTest accepts letters, digits and underscores in a parameter name, hence "no
// output device" becomes no_output_device.
INSTANTIATE_TEST_SUITE_P(Table, AppStartUpFailure,
                         ::testing::Range<std::size_t>(0, failureCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name = failureCases()[info.param].name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Failures of the input buffer pool end the program too. The faults below are counted from the
// start's own calls, so a start that builds no pool is a failure here, not a reason to skip.
TEST(AppStartUp, APoolThatCannotBeBuiltEndsTheProgram) {
    {
        // Runs a start without faults first. If the pool were not built during start(), the faults
        // below would hit something else or nothing, and their results would say nothing about the
        // pool.
        SimProgram probe;
        ASSERT_TRUE(probe.start());
        ASSERT_EQ(probe.midi.queuedInputBuffers(), static_cast<std::size_t>(Settings{}.inputBufferCount))
            << "the start queues every buffer of the pool";
    }
    SimProgram noMemory;
    noMemory.memory.failFrom(2, -1);  // the header is had; the first input buffer is not
    EXPECT_FALSE(noMemory.start());
    // Unlike the output header, whose failed allocation brings a "Memory Error" box, a pool that
    // gets no memory ends the start without a word.
    EXPECT_TRUE(noMemory.windows.boxes().empty()) << "memory for the pool runs out silently";
    EXPECT_FALSE(noMemory.windows.mainWindowEverShown());

    SimProgram noPrepare;
    // Here memory is available but the driver refuses to prepare a buffer. That is reported, with
    // the driver's text for the injected code and the same caption as a failure to open the input.
    noPrepare.midi.injectFault(MidiCall::InPrepareHeader, midi::MMSYSERR_NOMEM, 3);
    EXPECT_FALSE(noPrepare.start());
    ASSERT_EQ(noPrepare.windows.boxes().size(), 1u);
    EXPECT_EQ(noPrepare.windows.boxes()[0].caption, "MIDI Input Error");
    EXPECT_EQ(noPrepare.windows.boxes()[0].text, driverText(midi::MMSYSERR_NOMEM));
    EXPECT_FALSE(noPrepare.windows.mainWindowEverShown());
}

// Stored settings naming devices: a number and, unless empty, a name for each side.
void store(SimProgram& program, std::int16_t out, const std::string& outName, std::int16_t in,
           const std::string& inName) {
    const std::string key(kSettingsKey);
    program.registry.put(key, "Default Out", REG_BINARY, le16(out));
    program.registry.put(key, "Default In", REG_BINARY, le16(in));
    // A REG_SZ value includes its terminating zero, so "Twin" is stored as five bytes.
    const auto text = [](const std::string& name) {
        std::vector<std::uint8_t> bytes(name.begin(), name.end());
        bytes.push_back(0);
        return bytes;
    };
    // An empty name leaves the value out of the registry instead of storing an empty string. This
    // is how the tests set up settings that know a device by its number alone.
    if (!outName.empty()) program.registry.put(key, "Default Out Name", REG_SZ, text(outName));
    if (!inName.empty()) program.registry.put(key, "Default In Name", REG_SZ, text(inName));
}

// The output is tried at several positions. The input is the same in each case: its stored number
// 0 points at "In A" while its name stands at 1, so opening 1 shows that names win on that side
// too.
TEST(AppStartUpByName, AStoredNameWinsOverTheNumberWhereverTheDeviceIsNow) {
    struct Case {
        const char* why;
        std::vector<std::string> outputs;
        std::int16_t number;
        std::uint32_t opened;
    };
    // In the first row number 0 is now "Midi Through", yet device 2 must open because the name
    // stands there. In the last row number 4 lies beyond a list of one device, and the name still
    // leads to 0.
    const std::vector<Case> cases = {
        {"moved down the list", {"Midi Through", "Other", "Scarlett 2i2 USB MIDI 1"}, 0, 2},
        {"moved up the list", {"Scarlett 2i2 USB MIDI 1", "Midi Through"}, 1, 0},
        {"still in its place", {"Midi Through", "Scarlett 2i2 USB MIDI 1"}, 1, 1},
        {"its number now beyond the list", {"Scarlett 2i2 USB MIDI 1"}, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SimProgram program;
        program.midi.setOutputDevices(c.outputs);
        program.midi.setInputDevices({"In A", "Scarlett In"});
        store(program, c.number, "Scarlett 2i2 USB MIDI 1", 0, "Scarlett In");
        ASSERT_TRUE(program.start());
        // A device found by name does not count as gone, even if its stored number is stale or out
        // of range, so there is neither a warning nor MIDI Setup.
        EXPECT_TRUE(program.windows.boxes().empty());
        EXPECT_TRUE(program.windows.dialogs().empty());
        EXPECT_EQ(program.midi.openedOutputDevice(), c.opened);
        EXPECT_EQ(program.midi.openedInputDevice(), 1u);
        EXPECT_EQ(program.app.state.settings.outDevice, static_cast<std::int16_t>(c.opened))
            << "the number follows the name";
        EXPECT_EQ(program.app.state.settings.inDevice, 1);
    }
}

// The name alone cannot decide between devices 0 and 2. The stored number settles it if the device
// there bears the name, so 2 opens 2 and 0 opens 0. Number 1 is "Other" and 7 is beyond the list,
// so both fall back to the first "Twin".
TEST(AppStartUpByName, OfTwoDevicesWithOneNameTheStoredNumberPicksElseTheFirst) {
    for (const auto& [number, opened] : {std::pair<std::int16_t, std::uint32_t>{2, 2}, {0, 0}, {1, 0}, {7, 0}}) {
        SCOPED_TRACE(number);
        SimProgram program;
        program.midi.setOutputDevices({"Twin", "Other", "Twin"});
        store(program, number, "Twin", 0, "");
        ASSERT_TRUE(program.start());
        EXPECT_EQ(program.midi.openedOutputDevice(), opened);
    }
}

// Stored settings of which at least one side matches no device in the lists set by
// AppStartUpGone::arrange(), and the warning they must produce.
struct GoneCase {
    // Used unchanged as the test's name, so it may hold no spaces.
    const char* name;
    std::int16_t out;
    std::string outName;
    std::int16_t in;
    std::string inName;
    // The whole text of the box. One test also searches it for "output" and "input" to learn which
    // side is gone, so a row must not mention a side that is present.
    std::string text;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of GoneCase. Failures then print the row's name instead of the struct's raw bytes.
void PrintTo(const GoneCase& c, std::ostream* out) { *out << c.name; }

// A stored name outranks a number that exists: "NamedInput" has number 1, which is "In B", and is
// still gone. The text counts from one, so stored number 3 reads as "number 4", and a negative
// number is left out of it. With both sides gone the last line says "devices".
std::vector<GoneCase> goneCases() {
    return {
        {"NamedOutput", 0, "Scarlett 2i2 USB MIDI 1", 0, "",
         "The MIDI output device \"Scarlett 2i2 USB MIDI 1\" is not connected.\n"
         "Choose the device to use in MIDI Setup."},
        {"NamedInput", 0, "", 1, "Scarlett In",
         "The MIDI input device \"Scarlett In\" is not connected.\nChoose the device to use in MIDI Setup."},
        {"InputNumberBeyondTheList", 0, "", 3, "",
         "The MIDI input device chosen earlier (number 4 in the list) is not connected.\n"
         "Choose the device to use in MIDI Setup."},
        {"NegativeOutputNumber", -1, "", 0, "",
         "The MIDI output device chosen earlier is not connected.\nChoose the device to use in MIDI Setup."},
        {"Both", 0, "Gone Out", 0, "Gone In",
         "The MIDI output device \"Gone Out\" is not connected.\n"
         "The MIDI input device \"Gone In\" is not connected.\nChoose the devices to use in MIDI Setup."},
    };
}

class AppStartUpGone : public ::testing::TestWithParam<GoneCase> {
protected:
    // Each test calls this before start(), since the settings and device lists have to be in place
    // when the start reads them.
    void arrange() {
        const GoneCase& c = GetParam();
        program.midi.setOutputDevices({"Out A", "Out B"});
        program.midi.setInputDevices({"In A", "In B"});
        store(program, c.out, c.outName, c.in, c.inName);
    }
    // A failed ASSERT leaves this helper but not the test that called it. It guards front() here,
    // and callers that need an exact number of boxes check that themselves.
    void expectTheBox() {
        ASSERT_FALSE(program.windows.boxes().empty());
        const BoxRecord& box = program.windows.boxes().front();
        EXPECT_EQ(box.text, GetParam().text);
        EXPECT_EQ(box.caption, "Not Installed?");
        EXPECT_EQ(box.icon(), MB_ICONWARNING);
        EXPECT_EQ(box.owner, program.window());
    }
    SimProgram program;
};

TEST_P(AppStartUpGone, ShowsWhichDeviceIsGoneThenMidiSetupWhereAPickOpensIt) {
    arrange();
    std::vector<int> selections;
    // Scripted before start(), because the dialog opens and closes inside that call. Its state can
    // be looked at only from within this callback.
    program.windows.scriptDialog([&](DialogSession& dialog) {
        EXPECT_FALSE(program.windows.mainWindowShown()) << "the window waits for working ports";
        EXPECT_EQ(program.midi.outputOpen(), false);
        // Read before the picks below, so that it holds what the dialog opened with.
        selections = {dialog.selection(kSetupOutDeviceList), dialog.selection(kSetupInDeviceList)};
        // Picks the second device on both sides, including a side that was not gone, so the ports
        // opened later must come from the dialog and not from the stored number 0.
        dialog.select(kSetupOutDeviceList, 1);
        dialog.select(kSetupInDeviceList, 1);
        dialog.ok();
    });

    ASSERT_TRUE(program.start());

    expectTheBox();
    EXPECT_EQ(program.windows.boxes().size(), 1u);
    ASSERT_EQ(program.windows.dialogs().size(), 1u);
    EXPECT_EQ(program.windows.dialogs().front().name, kMidiSetupDialogName);
    const bool outGone = GetParam().text.find("output") != std::string::npos;
    const bool inGone = GetParam().text.find("input") != std::string::npos;
    // -1 means that nothing is selected. A side that is still present has stored number 0 in each
    // row, so its list opens on 0.
    EXPECT_EQ(selections[0], outGone ? -1 : 0) << "a device that is gone is not offered as chosen";
    EXPECT_EQ(selections[1], inGone ? -1 : 0);
    EXPECT_TRUE(program.windows.mainWindowShown());
    EXPECT_EQ(program.midi.openedOutputDevice(), 1u);
    EXPECT_EQ(program.midi.openedInputDevice(), 1u);
    EXPECT_EQ(program.app.state.settings.outDeviceName, "Out B");
    EXPECT_EQ(program.app.state.settings.inDeviceName, "In B");
    EXPECT_TRUE(program.midi.inputStarted());
    EXPECT_EQ(program.app.state.clientText.inputName(), "In B");
}

TEST_P(AppStartUpGone, CancelInMidiSetupEndsTheProgramBeforeTheWindowIsShown) {
    arrange();
    program.windows.scriptDialog([](DialogSession& dialog) {
        // Makes a pick before cancelling, to show that Cancel discards it: no port is opened and
        // nothing is written to the registry.
        dialog.select(kSetupOutDeviceList, 1);
        dialog.cancel();
    });

    EXPECT_FALSE(program.start());

    expectTheBox();
    EXPECT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.dialogs().size(), 1u);
    EXPECT_EQ(program.exitCode, 0);
    EXPECT_FALSE(program.windows.mainWindowEverShown());
    EXPECT_FALSE(program.windows.mainWindowExists());
    EXPECT_EQ(program.midi.callCount(MidiCall::OutOpen), 0);
    EXPECT_EQ(program.midi.callCount(MidiCall::InOpen), 0);
    EXPECT_TRUE(program.registry.writes().empty());
}

// In each row at least one list opens without a selection, so OK alone cannot be accepted. The
// same warning and a second dialog follow, and the second script cancels that one to bring start()
// to an end.
TEST_P(AppStartUpGone, OkWithoutAPickAsksAgain) {
    arrange();
    program.windows.scriptDialog([](DialogSession& dialog) { dialog.ok(); });
    program.windows.scriptDialog([](DialogSession& dialog) { dialog.cancel(); });

    EXPECT_FALSE(program.start());

    ASSERT_EQ(program.windows.boxes().size(), 2u);
    EXPECT_EQ(program.windows.boxes()[1].text, GetParam().text);
    EXPECT_EQ(program.windows.dialogs().size(), 2u);
    EXPECT_FALSE(program.windows.mainWindowEverShown());
}

INSTANTIATE_TEST_SUITE_P(Cases, AppStartUpGone, ::testing::ValuesIn(goneCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// OK without a pick is accepted here, unlike in the test above, because the stored name is now in
// the list. "Synth" appears at 1 while the dialog is open and is opened there, with no second
// warning.
TEST(AppStartUpByName, AGoneDeviceThatComesBackBeforeOkIsOpened) {
    SimProgram program;
    program.midi.setOutputDevices({"Out A"});
    store(program, 0, "Synth", 0, "");
    program.windows.scriptDialog([&](DialogSession& dialog) {
        program.midi.setOutputDevices({"Out A", "Synth"});  // plugged in while the dialog is open
        dialog.ok();
    });
    ASSERT_TRUE(program.start());
    EXPECT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.midi.openedOutputDevice(), 1u);
}

}  // namespace
}  // namespace pelk::sim
