// The output port: opening and its name field, the one way to send, the error box, MIDI Reset
// and the refusal while a message is in flight.

#include <gtest/gtest.h>

#include <array>

#include "app/MainWindow.h"
#include "app/PortLifecycle.h"
#include "midi/OutputPort.h"
#include "support/SimProgram.h"

namespace pelk::sim {
namespace {

using midi::MidiStatus;

class MidiOutputPort : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests may count on a
    // started program with its output port open.
    void SetUp() override { ASSERT_TRUE(program.start()); }
    WindowHandle window() const { return program.window(); }
    // A complete message that the tests send by address. The header keeps pointing at these bytes
    // while the send is in flight, so they live in the fixture; being declared before program,
    // they are also destroyed after it.
    std::array<std::uint8_t, 6> request = {0xF0, 0x42, 0x30, 0x19, 0x10, 0xF7};
    SimProgram program;
};

TEST_F(MidiOutputPort, SendHandsTheBytesOverAsOneMessage) {
    // Without automatic completion the message stays in flight until completeOutput is called,
    // which gives the test time to look at the state in between.
    program.midi.setAutoCompleteOutput(false);
    ASSERT_EQ(sendLongMessage(program.app.ports(), window(), request.data(), 6), 0u);
    EXPECT_TRUE(program.app.state.ports.output.inFlight);
    EXPECT_TRUE(program.midi.outputInFlight());
    ASSERT_EQ(program.midi.longMessages().size(), 1u);
    EXPECT_EQ(program.midi.longMessages()[0], std::vector<std::uint8_t>(request.begin(), request.end()));
    const midi::MidiHeader& header = *program.app.state.ports.output.header;
    EXPECT_EQ(header.lpData, request.data()) << "the caller's bytes, not a copy";
    EXPECT_EQ(header.dwBufferLength, 6u);

    // Finishing takes two steps: the driver completes the message, and the program clears inFlight
    // when the pump lets it handle the notification.
    program.midi.completeOutput();
    program.windows.pump();
    EXPECT_FALSE(program.app.state.ports.output.inFlight);
    EXPECT_TRUE(program.windows.boxes().empty());
}

TEST_F(MidiOutputPort, APrepareFailureShowsTheDriversWordsAndSendsNothing) {
    // SetUp has already started the program, so the fault hits the send below and not the opening
    // of the port.
    program.midi.injectFault(MidiCall::OutPrepareHeader, midi::MMSYSERR_NOMEM);
    // The assignment sets the armed capture size and the value to compare with in one go. A send
    // that fails must leave that size at 1234.
    const std::int32_t expected = program.app.state.capture.expectedBytes = 1234;
    EXPECT_EQ(sendLongMessage(program.app.ports(), window(), request.data(), 6), midi::MMSYSERR_NOMEM);
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    const BoxRecord& box = program.windows.boxes()[0];
    EXPECT_EQ(box.text, driverText(midi::MMSYSERR_NOMEM));
    EXPECT_EQ(box.caption, "MIDI Output Error");
    EXPECT_EQ(box.type, MB_OK | MB_ICONERROR | MB_TASKMODAL);
    EXPECT_EQ(box.owner, window());
    EXPECT_TRUE(program.midi.longMessages().empty());
    EXPECT_FALSE(program.app.state.ports.output.inFlight);
    EXPECT_EQ(program.app.state.capture.expectedBytes, expected);
    // Pumping before the last check would bring out a send that had only been put off; the count
    // of 0 rules that out as well.
    program.windows.pump();
    EXPECT_EQ(program.midi.callCount(MidiCall::OutLongMsg), 0);
}

TEST_F(MidiOutputPort, ASendTheDriverRefusesIsReportedAndNotAwaited) {
    program.midi.injectFault(MidiCall::OutLongMsg, midi::MIDIERR_NOTREADY);
    EXPECT_EQ(sendLongMessage(program.app.ports(), window(), request.data(), 6), midi::MIDIERR_NOTREADY);
    EXPECT_FALSE(program.app.state.ports.output.inFlight) << "no done notification will come";
    // The header was prepared before the driver refused the message, so the failing path has to
    // unprepare it again.
    EXPECT_EQ(program.midi.preparedOutputHeaders(), 0u);
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes()[0].text, driverText(midi::MIDIERR_NOTREADY));
    // The refusal leaves the port free: no busy box appears and another send may be tried.
    EXPECT_FALSE(refuseWhileSending(program.app.ports(), window()));
}

TEST_F(MidiOutputPort, ErrorTextComesFromTheRightSideWithASecondLookupWhenTheFirstFails) {
    // failures is the number of text lookups, from the first on, that are made to fail.
    struct Case {
        MidiDirection direction;
        MidiCall lookup;
        int failures;
        MidiStatus status;
        std::string text;
        std::string caption;
    };
    // When a lookup fails, the second one asks for the text of the lookup's own error, not of the
    // original status. The unknown status 4242 fails by itself and yields the text for
    // MMSYSERR_BADERRNUM; an injected MMSYSERR_NOTSUPPORTED yields its own text. If the second
    // lookup fails too, the box still appears, with an empty text.
    const std::vector<Case> cases = {
        {MidiDirection::Output, MidiCall::OutGetErrorText, 0, midi::MIDIERR_NODEVICE,
         driverText(midi::MIDIERR_NODEVICE), "MIDI Output Error"},
        {MidiDirection::Input, MidiCall::InGetErrorText, 0, midi::MMSYSERR_ALLOCATED,
         driverText(midi::MMSYSERR_ALLOCATED), "MIDI Input Error"},
        {MidiDirection::Output, MidiCall::OutGetErrorText, 0, 4242, driverText(midi::MMSYSERR_BADERRNUM),
         "MIDI Output Error"},
        {MidiDirection::Input, MidiCall::InGetErrorText, 1, midi::MMSYSERR_NOMEM,
         driverText(midi::MMSYSERR_NOTSUPPORTED), "MIDI Input Error"},
        {MidiDirection::Output, MidiCall::OutGetErrorText, 2, midi::MMSYSERR_NOMEM, "", "MIDI Output Error"},
    };
    for (const Case& c : cases) {
        // A new program for each case starts the call counts, the boxes and the injected faults
        // from nothing.
        SimProgram fresh;
        ASSERT_TRUE(fresh.start());
        if (c.failures > 0) fresh.midi.injectFault(c.lookup, midi::MMSYSERR_NOTSUPPORTED, 1, c.failures);
        const MidiCall other =
            c.lookup == MidiCall::OutGetErrorText ? MidiCall::InGetErrorText : MidiCall::OutGetErrorText;
        showMidiError(fresh.app.ports(), fresh.window(), c.status, c.direction);
        ASSERT_EQ(fresh.windows.boxes().size(), 1u);
        EXPECT_EQ(fresh.windows.boxes()[0].text, c.text) << c.status;
        EXPECT_EQ(fresh.windows.boxes()[0].caption, c.caption);
        EXPECT_EQ(fresh.windows.boxes()[0].icon(), MB_ICONERROR);
        // Status 4242 needs the second lookup without any injected fault, so it is named here
        // beside the failures.
        const bool secondLookup = c.failures > 0 || c.status == 4242;
        EXPECT_EQ(fresh.midi.callCount(c.lookup), secondLookup ? 2 : 1) << c.status;
        // The lookup of the other direction must not be called, not even as a fallback.
        EXPECT_EQ(fresh.midi.callCount(other), 0);
    }
}

TEST_F(MidiOutputPort, MidiResetSendsOneSystemResetByteTellsARefusalAndSendsNothingWhenClosed) {
    EXPECT_TRUE(sendMidiReset(program.app.ports(), program.window()));
    // The reset is a single byte, FF, and goes out as a short message, so it needs no header and
    // leaves the long message log empty.
    EXPECT_EQ(program.midi.shortMessages(), (std::vector<std::uint32_t>{0xFF}));
    EXPECT_TRUE(program.midi.longMessages().empty());
    EXPECT_TRUE(program.windows.boxes().empty());

    // The third argument is the number of the call that fails, counted from the start of the
    // program. The successful reset above is already in the count, hence the + 1.
    program.midi.injectFault(MidiCall::OutShortMsg, midi::MMSYSERR_ERROR, program.midi.callCount(MidiCall::OutShortMsg) + 1);
    EXPECT_FALSE(sendMidiReset(program.app.ports(), program.window()));
    ASSERT_EQ(program.windows.boxes().size(), 1u) << "a refused reset is never silent";
    EXPECT_EQ(program.windows.boxes()[0].caption, "MIDI Output Error");
    EXPECT_EQ(program.windows.boxes()[0].text, driverText(midi::MMSYSERR_ERROR));

    // This program is never started, so it has no open port. The reset then returns false without
    // calling the driver and without a box, unlike a reset the driver refuses.
    SimProgram closed;
    EXPECT_FALSE(sendMidiReset(closed.app.ports(), 0));
    EXPECT_EQ(closed.midi.callCount(MidiCall::OutShortMsg), 0);
    EXPECT_TRUE(closed.windows.boxes().empty());
}

TEST_F(MidiOutputPort, OpeningAnOpenPortTouchesNothing) {
    const midi::MidiHeader* header = program.app.state.ports.output.header.get();
    const std::string text = program.app.state.clientText.text();
    const std::size_t calls = program.midi.callLog().size();
    const int memoryRequests = program.memory.requests();
    // A different device in the settings must not make the call reopen the port: an open port
    // stays as it is until it is closed.
    program.app.state.settings.outDevice = 3;

    EXPECT_EQ(openOutputPort(program.app, window()), 0u);
    EXPECT_EQ(program.app.state.ports.output.header.get(), header);
    EXPECT_EQ(program.app.state.clientText.text(), text);
    // Equal log lengths mean that not even a harmless query was made to the driver.
    EXPECT_EQ(program.midi.callLog().size(), calls);
    EXPECT_EQ(program.memory.requests(), memoryRequests);
    EXPECT_TRUE(program.windows.boxes().empty());
}

TEST(MidiOutputPortName, TheWholeNameIsShownPaddedToSixteenCharacters) {
    struct Case {
        std::string device;
        std::string field;
    };
    // Short names are filled with spaces up to sixteen: "Seven 7" has 7 characters and gets 9
    // spaces, and an empty name becomes 16 spaces. Longer names are shown in full, not cut.
    const std::vector<Case> cases = {
        {"Seven 7", "Seven 7         "},
        {"Twenty Characters!!", "Twenty Characters!!"},
        {"Exactly Sixteen!", "Exactly Sixteen!"},
        {"", "                "},
        {std::string(40, 'L'), std::string(40, 'L')},
    };
    for (const Case& c : cases) {
        SimProgram program;
        // The device list has to be set before the start, because the name is read when the port
        // is opened.
        program.midi.setOutputDevices({c.device});
        ASSERT_TRUE(program.start()) << c.device;
        const std::string& text = program.app.state.clientText.text();
        // outputName gives the bare name; the padding belongs only to the displayed line.
        EXPECT_EQ(program.app.state.clientText.outputName(), c.device);
        // The text after the last newline is the last line. If there were no newline, npos + 1
        // would wrap to 0 and the whole text would be compared.
        EXPECT_EQ(text.substr(text.rfind('\n') + 1), "Out Device = " + c.field) << "the last line";
        EXPECT_EQ(text.back() != '\n', true);
        EXPECT_NE(program.windows.paintedText().find("Out Device = " + c.field), std::string::npos);
    }
}

TEST_F(MidiOutputPort, ASendWhileAMessageIsInFlightIsRefusedAndTouchesNothing) {
    program.midi.setAutoCompleteOutput(false);
    ASSERT_EQ(sendLongMessage(program.app.ports(), window(), request.data(), 6), 0u);
    // This is a copy taken before the refusal; a reference would change along with the header and
    // the comparisons below would prove nothing.
    const midi::MidiHeader before = *program.app.state.ports.output.header;

    // The call does two things: it returns true while a message is in flight, and it shows the
    // warning box itself.
    EXPECT_TRUE(refuseWhileSending(program.app.ports(), window()));
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    const BoxRecord& box = program.windows.boxes()[0];
    EXPECT_EQ(box.owner, window());
    EXPECT_EQ(box.text, "A message is still being sent to the MIDI output.\nTry again when it has gone.");
    EXPECT_EQ(box.caption, "MIDI Output Busy");
    EXPECT_EQ(box.icon(), MB_ICONWARNING);
    const midi::MidiHeader& after = *program.app.state.ports.output.header;
    EXPECT_EQ(after.lpData, before.lpData);
    EXPECT_EQ(after.dwFlags, before.dwFlags);
    EXPECT_EQ(program.midi.longMessages().size(), 1u);

    std::array<std::uint8_t, 2> other = {0xF0, 0xF7};
    // sendLongMessage makes its own check and shows a second box. The header must keep the first
    // message's address and its length of 6, since the driver is still using it.
    EXPECT_EQ(sendLongMessage(program.app.ports(), window(), other.data(), 2), midi::MIDIERR_STILLPLAYING)
        << "a caller that did not ask first is refused too";
    EXPECT_EQ(program.app.state.ports.output.header->lpData, before.lpData);
    EXPECT_EQ(program.app.state.ports.output.header->dwBufferLength, 6u);
    EXPECT_EQ(program.midi.longMessages().size(), 1u);
    EXPECT_EQ(program.windows.boxes().size(), 2u);

    program.midi.completeOutput();
    program.windows.pump();
    // With nothing in flight the call returns false and shows no box, so the count stays at 2.
    EXPECT_FALSE(refuseWhileSending(program.app.ports(), window()));
    EXPECT_EQ(program.windows.boxes().size(), 2u);
}

// Through the menu, as a musician meets it: a Korg M1 request with its channel dialog.
constexpr unsigned kM1CurrentProgram = 40066;

TEST_F(MidiOutputPort, ARequestWhosePrepareFailsLeavesTheArmedSizeAlone) {
    // An arbitrary size left from earlier. The request's own size may replace it only if the send
    // succeeds.
    program.app.state.capture.expectedBytes = 77;
    program.midi.injectFault(MidiCall::OutPrepareHeader, midi::MMSYSERR_NOMEM);
    program.windows.scriptDialog([](DialogSession& dialog) { dialog.ok(); });
    program.command(kM1CurrentProgram);
    ASSERT_EQ(program.windows.dialogs().size(), 1u) << "the request ran";
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes()[0].caption, "MIDI Output Error");
    EXPECT_EQ(program.windows.boxes()[0].text, driverText(midi::MMSYSERR_NOMEM));
    EXPECT_EQ(program.app.state.capture.expectedBytes, 77);
    EXPECT_TRUE(program.midi.longMessages().empty());
}

TEST_F(MidiOutputPort, ARequestChosenWhileAMessageIsInFlightIsRefused) {
    program.midi.setAutoCompleteOutput(false);
    // Only one dialog answer is scripted for the two commands that follow, as the second command
    // has to be refused before it opens one.
    program.windows.scriptDialog([](DialogSession& dialog) { dialog.ok(); });
    program.command(kM1CurrentProgram);
    ASSERT_EQ(program.midi.longMessages().size(), 1u);
    const std::int32_t armed = program.app.state.capture.expectedBytes;

    program.command(kM1CurrentProgram);
    EXPECT_EQ(program.windows.dialogs().size(), 1u) << "refused before its dialog";
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    EXPECT_EQ(program.windows.boxes()[0].owner, window());
    EXPECT_EQ(program.midi.longMessages().size(), 1u);
    EXPECT_EQ(program.app.state.capture.expectedBytes, armed);

    program.midi.completeOutput();
    program.windows.pump();
    // The first answer has been used up, so the request that is now allowed needs a new one.
    program.windows.scriptDialog([](DialogSession& dialog) { dialog.ok(); });
    program.command(kM1CurrentProgram);
    EXPECT_EQ(program.midi.longMessages().size(), 2u) << "once the first has gone the next may go";
}

}  // namespace
}  // namespace pelk::sim
