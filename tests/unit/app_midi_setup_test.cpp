// MIDI Setup: the chain closes both ports, the dialog edits the settings, and the ports reopen.

#include <algorithm>
#include <optional>
#include <ostream>

#include "app/App.h"
#include "app/MainWindow.h"
#include "app_support.h"
#include "app/MidiSetup.h"
#include "midi/DeviceChoice.h"

namespace pelk {
namespace {

using app_test::boxesWithCaption;
using app_test::littleEndian;
using app_test::openDump;
using app_test::requestClose;
using app_test::startWith;
using app_test::storedBytes;
using sim::DialogSession;
using sim::MidiCall;
using sim::SimProgram;

// These ids, like the others down to kSizeButton16K, have to match the ids in kBufferSizeButtons.
// The tests click buttons by these constants, while checkedSizeButtons reports the ids from that
// table, so a mismatch would fail the comparisons.
constexpr int kSizeButton256 = 1007;
constexpr int kSizeButton512 = 1008;
constexpr int kSizeButton1K = 1009;
constexpr int kSizeButton4K = 1010;
constexpr int kSizeButton8K = 1011;
constexpr int kSizeButton16K = 1012;

// Returns a list in table order instead of a single id, so comparing it with a one-element vector
// proves two things at once: that button is checked, and no other button of the table is.
std::vector<int> checkedSizeButtons(const DialogSession& dialog) {
    std::vector<int> checked;
    for (const BufferSizeButton& button : kBufferSizeButtons) {
        if (dialog.checked(button.id)) checked.push_back(button.id);
    }
    return checked;
}

// Compares the program's own port state with what the simulated MIDI system saw, so a port that
// one side believes open and the other does not is caught. Call it before new input is received,
// since it expects an empty receive chain and a byte count of 0. A failing ASSERT here leaves this
// helper but not the calling test, which runs on.
void expectReopenedOn(const SimProgram& program, std::uint32_t inDevice, std::uint32_t outDevice,
                      std::size_t buffers, std::uint32_t bufferSize) {
    const AppState& state = program.app.state;
    EXPECT_EQ(state.ports.portState, PortState::Running);
    EXPECT_TRUE(program.midi.outputOpen());
    EXPECT_TRUE(program.midi.inputOpen());
    EXPECT_TRUE(program.midi.inputStarted());
    EXPECT_EQ(program.midi.openedInputDevice(), inDevice);
    EXPECT_EQ(program.midi.openedOutputDevice(), outDevice);
    EXPECT_TRUE(state.ports.output.header);
    EXPECT_EQ(program.midi.queuedInputBuffers(), buffers);
    // The program keeps this count in 16 bits; the largest count used in these tests, 4096, fits.
    EXPECT_EQ(state.ports.inputBuffersQueued, static_cast<std::int16_t>(buffers));
    ASSERT_EQ(state.ports.inputPool.nodes.size(), buffers);
    for (const InputBufferNode& node : state.ports.inputPool.nodes) {
        // Fatal because the next line reads through the header.
        ASSERT_TRUE(node.header);
        EXPECT_EQ(node.header->dwBufferLength, bufferSize);
    }
    // Fatal because front() on an empty chain is undefined. A fresh chain holds one unused block
    // whose capacity equals one input buffer, so a changed buffer size has to show up here as
    // well.
    ASSERT_EQ(state.capture.receiveChain.blocks.size(), 1u);
    EXPECT_EQ(state.capture.receiveChain.blocks.front().capacity, bufferSize);
    EXPECT_EQ(state.capture.receiveChain.blocks.front().used, 0);
    EXPECT_EQ(state.capture.bytesReceived, 0);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 0");
}

TEST(AppMidiSetup, DialogOpensOnTheCurrentSettingsWithEveryDeviceListed) {
    SimProgram program;
    startWith(program, {"In A", "In B", "In C"}, {"Out A", "Out B"});
    // Expectations inside a script that is not run would pass unnoticed, so the flag proves that
    // the dialog really came up.
    bool ran = false;
    program.windows.scriptDialog([&](DialogSession& dialog) {
        ran = true;
        EXPECT_EQ(dialog.name(), kMidiSetupDialogName);
        EXPECT_EQ(dialog.items(kSetupInDeviceList), (std::vector<std::string>{"In A", "In B", "In C"}));
        EXPECT_EQ(dialog.items(kSetupOutDeviceList), (std::vector<std::string>{"Out A", "Out B"}));
        EXPECT_EQ(dialog.selection(kSetupInDeviceList), 0);
        EXPECT_EQ(dialog.selection(kSetupOutDeviceList), 0);
        EXPECT_EQ(dialog.sliderRange(kSetupSpeedSlider), std::make_pair(0, 6));
        EXPECT_EQ(dialog.sliderPosition(kSetupSpeedSlider), 2);
        EXPECT_EQ(checkedSizeButtons(dialog), std::vector<int>{kSizeButton256});
        EXPECT_EQ(dialog.text(kSetupBufferCount), "129");
        dialog.ok();
    });

    // The whole chain has run by the time this returns, dialog and reopening included, so the
    // checks below follow without a pump.
    program.command(kCommandMidiSetup);

    EXPECT_TRUE(ran);
    ASSERT_EQ(program.windows.dialogs().size(), 1u);
    EXPECT_EQ(program.windows.dialogs().front().owner, program.window());
    expectReopenedOn(program, 0, 0, 129, 256);
}

// Follows one change of settings all the way: from the dialog into the settings, the reopened
// ports, the painted text, the next received data and finally the registry.
TEST(AppMidiSetup, OkWithAnotherInputDevice1KAnd64BuffersReopensOnThem) {
    SimProgram program;
    startWith(program, {sim::kSimInputName, "Second Input Port"}, {sim::kSimOutputName});
    // With 256-byte buffers this dump brings the count to 256, one full buffer. The program now
    // holds received data, which is what makes it ask before going on.
    program.receive(openDump(300));
    ASSERT_EQ(program.app.state.capture.bytesReceived, 256);
    program.windows.scriptMessageBox([](const sim::BoxRecord&) { return IDNO; });  // Discard
    // Taken before the command so that the later comparison counts repaints caused by the change
    // of device and not those from starting up.
    const int repaintsBefore = program.windows.repaintRequests();
    program.windows.scriptDialog([](DialogSession& dialog) {
        dialog.select(kSetupInDeviceList, 1);
        dialog.click(kSizeButton1K);
        dialog.type(kSetupBufferCount, "64");
        dialog.slide(kSetupSpeedSlider, 4);
        dialog.ok();
    });

    program.command(kCommandMidiSetup);

    const Settings& settings = program.app.state.settings;
    EXPECT_EQ(settings.inDevice, 1);
    EXPECT_EQ(settings.outDevice, 0);
    EXPECT_EQ(settings.inputBufferSize, 1024u);
    EXPECT_EQ(settings.inputBufferCount, 64);
    EXPECT_EQ(settings.speedIndex, 4);
    // The 256 bytes received earlier must be gone too: the helper expects a count of 0 and a
    // single unused block, now of 1024 bytes.
    expectReopenedOn(program, 1, 0, 64, 1024);
    EXPECT_EQ(program.app.state.clientText.inputName(), "Second Input Port");
    EXPECT_EQ(settings.inDeviceName, "Second Input Port");
    EXPECT_GT(program.windows.repaintRequests(), repaintsBefore);
    // Painting happens while messages are handled, so the painted text is current after the pump.
    program.windows.pump();
    EXPECT_NE(program.windows.paintedText().find(" In Device = Second Input Port\n"), std::string::npos);

    // Shows that the new size governs real input. The dump of 1500 fills the first 1024-byte block
    // completely and a further block is there for what follows, while the count stands at 1024.
    program.receive(openDump(1500));
    ASSERT_GE(program.app.state.capture.receiveChain.blocks.size(), 2u);
    EXPECT_EQ(program.app.state.capture.receiveChain.blocks.front().used, 1024);
    EXPECT_EQ(program.app.state.capture.bytesReceived, 1024);

    // Data has been received again, so closing asks once more and needs its own answer.
    program.windows.scriptMessageBox([](const sim::BoxRecord&) { return IDNO; });
    requestClose(program);
    // Zero means that no box or dialog came up without a script prepared for it.
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
    // Device numbers and the speed are stored in two bytes, the buffer size and count in four, low
    // byte first. Device 1 is therefore 01 00, and 1024 is 00 04 00 00.
    EXPECT_EQ(storedBytes(program, "Default In"), littleEndian(1, 2));
    const std::string secondInput = "Second Input Port";
    std::vector<std::uint8_t> storedName(secondInput.begin(), secondInput.end());
    // The stored name includes its terminating zero: 17 characters make 18 bytes.
    storedName.push_back(0);
    EXPECT_EQ(storedBytes(program, "Default In Name"), storedName);
    EXPECT_EQ(storedBytes(program, "Default Speed"), littleEndian(4, 2));
    EXPECT_EQ(storedBytes(program, "Default Size"), littleEndian(1024, 4));
    EXPECT_EQ(storedBytes(program, "Default Number"), littleEndian(64, 4));
    EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
}

TEST(AppMidiSetup, CancelAfterPickingAnotherOutputChangesNothing) {
    SimProgram program;
    startWith(program, {sim::kSimInputName}, {sim::kSimOutputName, "Second Out"});
    // A copy, not a reference: a reference would follow any change made by the dialog, and the
    // comparisons below would compare the settings with themselves.
    const Settings before = program.app.state.settings;
    const std::string textBefore = program.app.state.clientText.text();
    program.windows.scriptDialog([](DialogSession& dialog) {
        dialog.select(kSetupOutDeviceList, 1);
        // A click on a size button writes the setting at once, as
        // SizeButtonsCheckAloneAndSetTheSizeAtOnce shows. Cancel therefore has to bring the former
        // size back; leaving out the store at OK would not be enough.
        dialog.click(kSizeButton8K);
        dialog.slide(kSetupSpeedSlider, 5);
        dialog.type(kSetupBufferCount, "7");
        dialog.cancel();
    });

    program.command(kCommandMidiSetup);

    const Settings& settings = program.app.state.settings;
    EXPECT_EQ(settings.outDevice, before.outDevice);
    EXPECT_EQ(settings.inDevice, before.inDevice);
    EXPECT_EQ(settings.inputBufferSize, before.inputBufferSize);
    EXPECT_EQ(settings.inputBufferCount, before.inputBufferCount);
    EXPECT_EQ(settings.speedIndex, before.speedIndex);
    EXPECT_EQ(program.app.state.clientText.text(), textBefore);
    expectReopenedOn(program, 0, 0, 129, 256);
}

TEST(AppMidiSetup, SizeButtonsCheckAloneAndSetTheSizeAtOnce) {
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    // The script captures the program to read its settings while the dialog is still open, before
    // OK could have stored anything.
    program.windows.scriptDialog([&](DialogSession& dialog) {
        dialog.click(kSizeButton4K);
        EXPECT_EQ(program.app.state.settings.inputBufferSize, 4096u);
        // The second click must also clear the 4K button, which the one-element list on the next
        // line checks.
        dialog.click(kSizeButton512);
        EXPECT_EQ(checkedSizeButtons(dialog), std::vector<int>{kSizeButton512});
        EXPECT_EQ(program.app.state.settings.inputBufferSize, 512u);
        dialog.ok();
    });

    program.command(kCommandMidiSetup);

    expectReopenedOn(program, 0, 0, 129, 512);
}

// One run of the stored-size test: whether the script clicks the 16K button, and the buffer size
// that must be in force afterwards.
struct StoredSizeCase {
    const char* name;
    bool clickSixteenK;
    std::uint32_t expectedSize;
};

// GoogleTest finds this overload through the parameter's namespace, so it has to stay beside the
// type. Without it a failure would print the raw bytes of the struct.
void PrintTo(const StoredSizeCase& param, std::ostream* out) { *out << param.name; }

class AppMidiSetupStoredSize : public testing::TestWithParam<StoredSizeCase> {};

TEST_P(AppMidiSetupStoredSize, SizeMatchingNoButtonChecks16KButKeepsItsValueUnlessClicked) {
    const StoredSizeCase& param = GetParam();
    SimProgram program;
    // Has to come before startWith, because the settings are read from the registry at startup.
    // The ASSERT after it confirms that 2048 was taken over.
    program.registry.put(std::string(kSettingsKey), "Default Size", REG_BINARY, littleEndian(2048, 4));
    startWith(program, {"In A"}, {"Out A"});
    ASSERT_EQ(program.app.state.settings.inputBufferSize, 2048u);
    program.windows.scriptDialog([&](DialogSession& dialog) {
        // 2048 belongs to none of the buttons, so 16K is shown checked as a fallback. That display
        // must not leak into the setting: OK alone keeps 2048, and a real click on the same button
        // stores 16384.
        EXPECT_EQ(checkedSizeButtons(dialog), std::vector<int>{kSizeButton16K});
        EXPECT_EQ(program.app.state.settings.inputBufferSize, 2048u);
        if (param.clickSixteenK) dialog.click(kSizeButton16K);
        dialog.ok();
    });

    program.command(kCommandMidiSetup);

    EXPECT_EQ(program.app.state.settings.inputBufferSize, param.expectedSize);
    expectReopenedOn(program, 0, 0, 129, param.expectedSize);
}

// The names returned by the generator become part of the test names, so they must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AppMidiSetupStoredSize,
                         testing::Values(StoredSizeCase{"Untouched", false, 2048},
                                         StoredSizeCase{"Clicked", true, 16384}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two scripts are queued because two dialogs are expected: OK with nothing selected leads to a
// message and a second MIDI Setup, and Cancel in that one ends the program.
TEST(AppMidiSetup, InputDeviceBeyondThosePresentSelectsNothingThenSaysSoAndAsksAgain) {
    SimProgram program;
    startWith(program, {"In A", "In B"}, {"Out A"});
    program.app.state.settings.inDevice = 5;
    // The name has to go as well. Devices are also looked up by stored name, so a name still in
    // the list could be found in spite of the number 5.
    program.app.state.settings.inDeviceName.clear();
    program.windows.scriptDialog([](DialogSession& dialog) {
        EXPECT_EQ(dialog.selection(kSetupInDeviceList), -1);
        EXPECT_EQ(dialog.selection(kSetupOutDeviceList), 0);
        dialog.ok();
    });
    program.windows.scriptDialog([](DialogSession& dialog) {
        EXPECT_EQ(dialog.selection(kSetupInDeviceList), -1);
        dialog.cancel();
    });

    program.command(kCommandMidiSetup);

    EXPECT_EQ(boxesWithCaption(program, "MIDI Input Error"), 0u) << "nothing tries to open it";
    ASSERT_EQ(boxesWithCaption(program, "Not Installed?"), 1u);
    EXPECT_EQ(program.windows.dialogs().size(), 2u);
    EXPECT_FALSE(program.windows.mainWindowExists()) << "Cancel then ends the program";
    EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
    // The single open is the one made at startup; the missing device was not tried.
    EXPECT_EQ(program.midi.callCount(MidiCall::InOpen), 1);
}

// Same start as the test before, but a pick in the first dialog is enough: no message appears, no
// second dialog is needed, and the program goes on running.
TEST(AppMidiSetup, InputDeviceBeyondThosePresentCanBePickedAgain) {
    SimProgram program;
    startWith(program, {"In A", "In B"}, {"Out A"});
    program.app.state.settings.inDevice = 5;
    program.app.state.settings.inDeviceName.clear();
    program.windows.scriptDialog([](DialogSession& dialog) {
        dialog.select(kSetupInDeviceList, 1);
        dialog.ok();
    });

    program.command(kCommandMidiSetup);

    EXPECT_FALSE(program.windows.quitCode());
    EXPECT_TRUE(program.windows.boxes().empty());
    expectReopenedOn(program, 1, 0, 129, 256);
}

TEST(AppMidiSetup, TheListsSelectTheStoredDeviceByNameWhereverItIsNow) {
    SimProgram program;
    startWith(program, {"In A", "In B"}, {"Out A", "Out B"});
    // Number and name disagree for the input: 0 is In A, but the stored name is In B. The name
    // must win, so the list selects 1 and OK corrects the stored number to 1. For the output both
    // agree.
    program.app.state.settings.inDevice = 0;
    program.app.state.settings.inDeviceName = "In B";
    program.app.state.settings.outDevice = 1;
    program.app.state.settings.outDeviceName = "Out B";
    program.windows.scriptDialog([](DialogSession& dialog) {
        EXPECT_EQ(dialog.selection(kSetupInDeviceList), 1);
        EXPECT_EQ(dialog.selection(kSetupOutDeviceList), 1);
        dialog.ok();
    });

    program.command(kCommandMidiSetup);

    expectReopenedOn(program, 1, 1, 129, 256);
    EXPECT_EQ(program.app.state.settings.inDevice, 1);
}

// The same instrument through two systems: a stored name with its system's label is found on
// that system alone; one stored before names bore labels is found as before, by the number first.
TEST(AppMidiSetup, AStoredDeviceIsFoundAgainOnItsOwnSystem) {
    // The expected results below are positions in this list: 0 and 2 are the ALSA entries, 1 and 3
    // the JACK ones.
    const std::vector<std::string> names = {"ALSA: UM-ONE MIDI 1", "JACK: UM-ONE:in", "ALSA: Synth",
                                            "JACK: Synth"};
    // A stored name and number, with the position locateDevice must return, or nullopt where no
    // device may be taken.
    struct Case {
        const char* stored;
        std::int16_t number;
        std::optional<unsigned> found;
    };
    const Case cases[] = {
        {"JACK: Synth", 2, 3},   // the number points at the other system's entry of that name
        {"ALSA: Synth", 3, 2},
        {"JACK: Synth", 3, 3},
        {"Synth", 3, 3},         // stored without a label: the number first
        {"Synth", 9, 2},         // then the first of that name
        {"UM-ONE:in", 0, 1},
        {"JACK: UM-ONE MIDI 1", 0, std::nullopt},  // never on another system
        {"ALSA: Gone", 0, std::nullopt},
        {"Gone", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        // The name and number are added to the message because a failure in the loop would not
        // otherwise tell which row it came from.
        EXPECT_EQ(locateDevice(names, c.stored, c.number), c.found) << c.stored << " #" << c.number;
    }
}

TEST(AppMidiSetup, ADeviceThatMovedWhileThePortsWereClosedIsOpenedWhereItIsNow) {
    SimProgram program;
    startWith(program, {"In A", "Keyboard"}, {"Out A", "Synth"});
    program.windows.scriptDialog([](DialogSession& dialog) {
        dialog.select(kSetupInDeviceList, 1);
        dialog.select(kSetupOutDeviceList, 1);
        dialog.ok();
    });
    // The first pass stores both devices by number and name, as 1 with Keyboard and 1 with Synth,
    // which the second pass then has to find elsewhere.
    program.command(kCommandMidiSetup);
    ASSERT_EQ(program.midi.openedInputDevice(), 1u);
    ASSERT_EQ(program.midi.openedOutputDevice(), 1u);
    ASSERT_EQ(program.app.state.settings.inDeviceName, "Keyboard");

    program.windows.scriptDialog([&](DialogSession& dialog) {
        // Another client went away; the lists the dialog showed are out of date when it closes.
        program.midi.setInputDevices({"Keyboard"});
        program.midi.setOutputDevices({"Synth", "Out A"});
        // Cancel keeps the stored number 1 for both ports, but both devices have moved to 0.
        // Reopening by number alone would miss the input, which has a single device left, and
        // would open Out A in place of Synth.
        dialog.cancel();
    });
    program.command(kCommandMidiSetup);

    EXPECT_TRUE(program.windows.boxes().empty());
    expectReopenedOn(program, 0, 0, 129, 256);
    EXPECT_EQ(program.app.state.clientText.inputName(), "Keyboard");
    EXPECT_EQ(program.app.state.clientText.outputName(), "Synth");
}

TEST(AppMidiSetup, ADeviceGoneAfterMidiSetupSaysSoAndOpensMidiSetupAgain) {
    // Both ways out of the second dialog are tried: picking a device that is present resumes the
    // program, and Cancel ends it.
    for (const bool pick : {true, false}) {
        SCOPED_TRACE(pick ? "a pick and OK" : "Cancel");
        SimProgram program;
        startWith(program, {"In A", "Keyboard"}, {"Out A"});
        program.windows.scriptDialog([&](DialogSession& dialog) {
            dialog.select(kSetupInDeviceList, 1);
            // The dialog still shows the old list, in which entry 1 is Keyboard, while device 1 is
            // now In C. The program must notice by name that its choice is gone and not quietly
            // open In C because the number fits.
            program.midi.setInputDevices({"In A", "In C"});  // unplugged before OK
            dialog.ok();
        });
        program.windows.scriptDialog([&](DialogSession& dialog) {
            EXPECT_EQ(dialog.items(kSetupInDeviceList), (std::vector<std::string>{"In A", "In C"}));
            // The second dialog lists the devices afresh, and since Keyboard is not among them
            // nothing is selected.
            EXPECT_EQ(dialog.selection(kSetupInDeviceList), -1);
            if (!pick) {
                dialog.cancel();
                return;
            }
            dialog.select(kSetupInDeviceList, 1);
            dialog.ok();
        });

        program.command(kCommandMidiSetup);

        // Fatal because the lines below index the first box.
        ASSERT_EQ(program.windows.boxes().size(), 1u);
        EXPECT_EQ(program.windows.boxes()[0].text,
                  "The MIDI input device \"Keyboard\" is not connected.\nChoose the device to use in MIDI Setup.");
        EXPECT_EQ(program.windows.boxes()[0].caption, "Not Installed?");
        EXPECT_EQ(program.windows.dialogs().size(), 2u);
        if (pick) {
            expectReopenedOn(program, 1, 0, 129, 256);
            EXPECT_EQ(program.app.state.settings.inDeviceName, "In C");
            continue;
        }
        EXPECT_FALSE(program.windows.mainWindowExists());
        EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
        // Neither port may stay open after Cancel, including the output, whose device was present
        // all along.
        EXPECT_FALSE(program.midi.inputOpen());
        EXPECT_FALSE(program.midi.outputOpen());
    }
}

// With equal names the name alone would lead to the first entry, 0. The stored number 1 has to
// decide both when reopening and when the dialog selects its entry the next time.
TEST(AppMidiSetup, TwoDevicesOfOneNameAreToldApartByTheirNumber) {
    SimProgram program;
    startWith(program, {"Twin", "Twin"}, {"Out A"});
    program.windows.scriptDialog([](DialogSession& dialog) {
        dialog.select(kSetupInDeviceList, 1);
        dialog.ok();
    });
    program.command(kCommandMidiSetup);
    expectReopenedOn(program, 1, 0, 129, 256);

    program.windows.scriptDialog([](DialogSession& dialog) {
        EXPECT_EQ(dialog.selection(kSetupInDeviceList), 1);
        dialog.ok();
    });
    program.command(kCommandMidiSetup);
    expectReopenedOn(program, 1, 0, 129, 256);
}

TEST(AppMidiSetup, AFortyCharacterNameIsListedAndShownWhole) {
    const std::string name = "a2j:Scarlett 2i2 USB [24] (capture): Sc";
    // Guards the test's own premise: 39 characters here plus the final 1 make 40, and the last
    // character is the one that a cut would lose first.
    ASSERT_EQ(name.size(), 39u);
    const std::string forty = name + "1";
    SimProgram program;
    startWith(program, {"In A", forty}, {"Out A"});
    program.windows.scriptDialog([&](DialogSession& dialog) {
        EXPECT_EQ(dialog.items(kSetupInDeviceList), (std::vector<std::string>{"In A", forty}));
        dialog.select(kSetupInDeviceList, 1);
        dialog.ok();
    });

    program.command(kCommandMidiSetup);
    program.windows.pump();

    EXPECT_NE(program.windows.paintedText().find(" In Device = " + forty + "\n"), std::string::npos);
    // The output name is padded to the same width of 40: Out A has 5 characters and 35 spaces
    // follow.
    EXPECT_NE(program.windows.paintedText().find("Out Device = Out A" + std::string(35, ' ')), std::string::npos);
}

// One port whose reopening fails: the call that is made to fail and the caption of the box that
// must report it.
struct ReopenFailure {
    const char* name;
    MidiCall call;
    const char* caption;
};

void PrintTo(const ReopenFailure& param, std::ostream* out) { *out << param.name; }

class AppMidiSetupReopenFailure : public testing::TestWithParam<ReopenFailure> {};

TEST_P(AppMidiSetupReopenFailure, PortThatDoesNotReopenEndsTheProgram) {
    const ReopenFailure& param = GetParam();
    SimProgram program;
    // Set before startWith, whose own open of the port still has to succeed; the open that fails
    // is the one after the dialog.
    program.midi.injectFault(param.call, midi::MMSYSERR_ALLOCATED, 2, 1);
    startWith(program, {"In A"}, {"Out A"});
    program.windows.scriptDialog([](DialogSession& dialog) { dialog.ok(); });

    program.command(kCommandMidiSetup);

    EXPECT_EQ(boxesWithCaption(program, param.caption), 1u);
    EXPECT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_FALSE(program.windows.mainWindowExists());
    EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
    EXPECT_FALSE(program.midi.inputStarted());
    // The output is opened before the input, so when it fails the input is not tried again and the
    // one recorded open dates from startup.
    if (param.call == MidiCall::OutOpen) {
        EXPECT_EQ(program.midi.callCount(MidiCall::InOpen), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AppMidiSetupReopenFailure,
                         testing::Values(ReopenFailure{"Output", MidiCall::OutOpen, "MIDI Output Error"},
                                         ReopenFailure{"Input", MidiCall::InOpen, "MIDI Input Error"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CountCase {
    const char* name;
    const char* text;
};

void PrintTo(const CountCase& param, std::ostream* out) { *out << param.name; }

class AppMidiSetupRefusedCount : public testing::TestWithParam<CountCase> {};

// A refused OK must store nothing at all, not even the valid fields beside the bad count. The
// speed is moved to 6 to show this: it stays 2 after the refusal and becomes 6 with the accepted
// OK, without being set again.
TEST_P(AppMidiSetupRefusedCount, CountIsRefusedTheDialogStaysAndACorrectedCountIsTaken) {
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    program.windows.scriptDialog([&](DialogSession& dialog) {
        dialog.type(kSetupBufferCount, GetParam().text);
        dialog.slide(kSetupSpeedSlider, 6);
        dialog.ok();
        EXPECT_FALSE(dialog.ended());
        EXPECT_EQ(program.app.state.settings.inputBufferCount, 129);
        EXPECT_EQ(program.app.state.settings.speedIndex, 2);
        // Fatal because front() follows. It leaves this script only, so the rest of the test still
        // runs.
        ASSERT_EQ(program.windows.boxes().size(), 1u);
        const sim::BoxRecord& box = program.windows.boxes().front();
        EXPECT_EQ(box.caption, "MIDI I/O Control");
        EXPECT_NE(box.text.find("1 to 4096"), std::string::npos);
        EXPECT_EQ(box.icon(), MB_ICONWARNING);
        // Two checks are needed: a box without any owner would also differ from the main window.
        EXPECT_NE(box.owner, 0u);
        EXPECT_NE(box.owner, program.window()) << "the box belongs to the dialog";
        dialog.type(kSetupBufferCount, "32");
        dialog.ok();
        EXPECT_TRUE(dialog.ended());
    });

    program.command(kCommandMidiSetup);

    EXPECT_EQ(program.app.state.settings.inputBufferCount, 32);
    EXPECT_EQ(program.app.state.settings.speedIndex, 6);
    expectReopenedOn(program, 0, 0, 32, 256);
}

// 4097 is one above the bound. 12x begins with a valid number, so a parser that stops at the first
// letter would wrongly take 12. The last text exceeds even 64 bits and must be refused, not
// wrapped or clamped into the range.
INSTANTIATE_TEST_SUITE_P(Cases, AppMidiSetupRefusedCount,
                         testing::Values(CountCase{"Zero", "0"}, CountCase{"Negative", "-3"},
                                         CountCase{"Letters", "abc"}, CountCase{"Empty", ""},
                                         CountCase{"AboveTheBound", "4097"},
                                         CountCase{"TrailingLetters", "12x"},
                                         CountCase{"Huge", "99999999999999999999"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AppMidiSetup, CountsAtTheBoundsAreTaken) {
    // Both ends of the range count as valid, and the texts also show that surrounding spaces and a
    // leading plus sign are accepted.
    for (const auto& [text, count] : {std::pair{" 1 ", 1}, std::pair{"+4096", 4096}}) {
        SCOPED_TRACE(text);
        SimProgram program;
        startWith(program, {"In A"}, {"Out A"});
        // The init-capture makes an ordinary variable of the structured binding, which lambdas
        // cannot capture directly before C++20.
        program.windows.scriptDialog([text = text](DialogSession& dialog) {
            dialog.type(kSetupBufferCount, text);
            dialog.ok();
            EXPECT_TRUE(dialog.ended());
        });
        program.command(kCommandMidiSetup);
        EXPECT_TRUE(program.windows.boxes().empty());
        expectReopenedOn(program, 0, 0, static_cast<std::size_t>(count), 256);
    }
}

// The refused text stays in the dialog when Cancel is pressed, and must reach neither the settings
// nor the number of buffers queued on reopening.
TEST(AppMidiSetup, CancelAfterARefusedCountKeepsTheFormerCount) {
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    program.windows.scriptDialog([](DialogSession& dialog) {
        dialog.type(kSetupBufferCount, "0");
        dialog.ok();
        dialog.cancel();
    });

    program.command(kCommandMidiSetup);

    EXPECT_EQ(program.app.state.settings.inputBufferCount, 129);
    expectReopenedOn(program, 0, 0, 129, 256);
}

TEST(AppMidiSetup, DialogThatCannotBeShownReopensOnTheSameSettings) {
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    // The ports are already closed when the dialog fails to appear, so the chain must still go on
    // to reopen them, just as after Cancel.
    program.windows.failDialog(kMidiSetupDialogName);

    program.command(kCommandMidiSetup);

    ASSERT_EQ(program.windows.boxes().size(), 1u);
    const sim::BoxRecord& box = program.windows.boxes().front();
    EXPECT_EQ(box.text, "Unable to display dialog");
    EXPECT_EQ(box.caption, "System Error");
    // The box has no owner window and is system modal instead.
    EXPECT_EQ(box.owner, 0u);
    EXPECT_EQ(box.icon(), MB_ICONERROR);
    EXPECT_NE(box.type & MB_SYSTEMMODAL, 0u);
    expectReopenedOn(program, 0, 0, 129, 256);
}

TEST(AppMidiSetup, SecondMidiSetupWhileTheChainRunsShowsOneDialog) {
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    program.windows.scriptDialog([](DialogSession& dialog) { dialog.ok(); });
    // The second script is a spare that should remain unused. If a second dialog did open, it
    // would be answered and the count below would show 2.
    program.windows.scriptDialog([](DialogSession& dialog) { dialog.ok(); });
    // Both commands are posted before any is handled, so the second one arrives while the chain
    // started by the first is still under way and has to be ignored.
    program.windows.postMessage(program.window(), WM_COMMAND, makeWParam(kCommandMidiSetup, 0), 0);
    program.windows.postMessage(program.window(), WM_COMMAND, makeWParam(kCommandMidiSetup, 0), 0);

    program.windows.pump();

    EXPECT_EQ(program.windows.dialogs().size(), 1u);
    // One close of the input shows that the chain ran once, not twice with the second dialog
    // suppressed.
    EXPECT_EQ(program.midi.callCount(MidiCall::InClose), 1);
    expectReopenedOn(program, 0, 0, 129, 256);
}

// The close request is queued right behind the command and so overtakes the chain before its
// dialog. The chain must then end in quitting: no dialog is shown, and the single output open is
// the one from startup.
TEST(AppMidiSetup, CloseWhileTheChainRunsTowardsSetupEndsTheProgramInstead) {
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    program.windows.postMessage(program.window(), WM_COMMAND, makeWParam(kCommandMidiSetup, 0), 0);
    program.windows.postMessage(program.window(), WM_CLOSE, 0, 0);

    program.windows.pump();

    EXPECT_TRUE(program.windows.dialogs().empty());
    EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
    EXPECT_EQ(program.midi.callCount(MidiCall::OutOpen), 1);
}

TEST(AppMidiSetup, CloseWhileTheDialogIsOpenEndsTheProgramWithTheDialogsSettingsStored) {
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    program.windows.scriptDialog([&](DialogSession& dialog) {
        dialog.slide(kSetupSpeedSlider, 5);
        program.windows.postMessage(program.window(), WM_CLOSE, 0, 0);
        // Delivers the close message while the dialog is still up. The program must remember it,
        // let the dialog finish, and then quit with the speed that OK stores instead of reopening
        // the ports.
        dialog.pump();
        dialog.ok();
    });

    program.command(kCommandMidiSetup);

    EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
    EXPECT_EQ(program.midi.callCount(MidiCall::OutOpen), 1) << "the ports are not reopened";
    EXPECT_EQ(storedBytes(program, "Default Speed"), littleEndian(5, 2));
}

TEST(AppMidiSetup, ThePauseFieldShowsTheSettingAndOkStoresIt) {
    SimProgram program;
    startWith(program, {"In A"}, {"Out A"});
    program.app.state.settings.messagePause = 40;
    program.windows.scriptDialog([&](DialogSession& dialog) {
        // The label is looked up by its exact text in the dialog template, so rewording it there
        // means changing this test too.
        const resources::DialogTemplate& form = dialog.dialogTemplate();
        const auto label = std::find_if(form.controls.begin(), form.controls.end(), [](const auto& control) {
            return control.text == "Pause after each message (ms):";
        });
        EXPECT_NE(label, form.controls.end());
        EXPECT_EQ(dialog.text(kSetupMessagePause), "40");
        dialog.type(kSetupMessagePause, "150");
        dialog.ok();
    });
    program.command(kCommandMidiSetup);
    EXPECT_EQ(program.app.state.settings.messagePause, 150u);
    // The settings reach the registry when the program closes, so the stored bytes are read after
    // this.
    requestClose(program);
    EXPECT_EQ(storedBytes(program, "Message Pause"), littleEndian(150, 4));
}

TEST(AppMidiSetup, APauseOutOfRangeIsRefusedAndCancelKeepsTheOldOne) {
    // 5001 is one above the bound and -1 one below it. 1.5 starts with a valid whole number and
    // must still be refused as a whole.
    for (const char* text : {"5001", "-1", "", "1.5", "abc"}) {
        SCOPED_TRACE(text);
        SimProgram program;
        startWith(program, {"In A"}, {"Out A"});
        program.app.state.settings.messagePause = 40;
        program.windows.scriptDialog([&](DialogSession& dialog) {
            dialog.type(kSetupMessagePause, text);
            dialog.ok();
            EXPECT_FALSE(dialog.ended());
            ASSERT_EQ(program.windows.boxes().size(), 1u);
            EXPECT_NE(program.windows.boxes().front().text.find("0 to 5000"), std::string::npos);
            // The valid 5000 replaces the refused text before Cancel, so the final 40 shows that
            // Cancel drops an acceptable entry as well, not just a bad one.
            dialog.type(kSetupMessagePause, "5000");
            dialog.cancel();
        });
        program.command(kCommandMidiSetup);
        EXPECT_EQ(program.app.state.settings.messagePause, 40u);
    }
}

}  // namespace
}  // namespace pelk
