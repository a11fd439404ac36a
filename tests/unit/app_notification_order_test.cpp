// When one notification brings several things about, the order they happen in as the user and
// the instrument see it: a done notification hands the next chunk to the port before any box
// says that the last one may have been damaged, lets a waiting close go on before that box, and
// gives the message back to the port before the port is closed; a quiet timer ends only the dump
// received before it is handled, and bytes handled before it restart the quiet time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app_support.h"
#include "capture/DumpCompletion.h"
#include "capture_support.h"
#include "core/Commands.h"
#include "transmit_fixture.h"

namespace pelk {
namespace {

using capture_test::append;
using capture_test::readFile;
using capture_test::ScratchFolder;
using capture_test::sysEx;
using sim::BoxRecord;
using sim::DialogSession;
using sim::MidiCall;
using std::chrono::milliseconds;
using transmit_test::Bytes;
using transmit_test::patternFile;
using transmit_test::TransmitFixture;

constexpr unsigned kMatrix6AllDataRequest = 40020;  // sent without a dialog
constexpr std::size_t kChunk = 128;                 // the default speed's chunk

bool isFellBehindBox(const BoxRecord& box) {
    return box.caption == "MIDI Output Error" && box.text.find("may not have reached") != std::string::npos;
}

Bytes joined(const std::vector<Bytes>& messages) {
    Bytes all;
    for (const Bytes& message : messages) append(all, message);
    return all;
}

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t length) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from + length, bytes.size())));
}

// What the program had done by the time a box opened.
struct AtBox {
    BoxRecord box;
    std::size_t messagesHandedOver = 0;
    bool outputOpen = false;
    bool progressBar = false;
    bool stopEnabled = false;
    std::size_t dialogs = 0;
};

class NotificationOrder : public TransmitFixture {
protected:
    // Every box from now on is answered OK, and what had happened when it opened is kept.
    void watchBoxes(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            windows().scriptMessageBox([this](const BoxRecord& box) {
                seen.push_back(AtBox{box, sent().size(), midi().outputOpen(), windows().progressBarExists(),
                                     !windows().menuGrayed(kCommandStopTransmission),
                                     windows().dialogs().size()});
                return IDOK;
            });
        }
    }
    void completeOutput() {
        midi().completeOutput();
        windows().pump();
    }
    std::vector<AtBox> seen;
};

TEST_F(NotificationOrder, AChunkBackDamagedIsToldWithTheNextChunkAlreadyOnItsWay) {
    const Bytes file = patternFile(300);
    midi().setAutoCompleteOutput(false);
    transmit(file);
    ASSERT_EQ(sent().size(), 1u);
    watchBoxes(1);

    midi().damageNextOutput();
    completeOutput();

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(isFellBehindBox(seen[0].box)) << seen[0].box.text;
    EXPECT_EQ(seen[0].messagesHandedOver, 2u) << "the box does not hold the transmission up";
    EXPECT_TRUE(seen[0].progressBar);
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[1], slice(file, kChunk, kChunk));

    completeOutput();
    completeOutput();
    EXPECT_EQ(joined(sent()), file) << "the rest of the file still goes out";
    EXPECT_EQ(windows().boxes().size(), 1u);
    EXPECT_FALSE(windows().progressBarExists());
}

TEST_F(NotificationOrder, ATransmissionCutByALossIsToldOnceItHasEnded) {
    const Bytes file = patternFile(300);
    midi().setAutoCompleteOutput(false);
    transmit(file);
    watchBoxes(1);

    midi().loseMidiSystem();
    windows().pump();

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].box.caption, "MIDI System Lost");
    EXPECT_NE(seen[0].box.text.find("stopped after 128 of 300 bytes"), std::string::npos) << seen[0].box.text;
    EXPECT_EQ(seen[0].messagesHandedOver, 1u);
    EXPECT_FALSE(seen[0].progressBar) << "the box comes after the transmission ended";
    EXPECT_FALSE(seen[0].stopEnabled);
    EXPECT_EQ(sent().size(), 1u);
}

enum class Trigger { Close, MidiSetup };

void PrintTo(Trigger trigger, std::ostream* out) {
    *out << (trigger == Trigger::Close ? "Close" : "MidiSetup");
}

class CloseAfterDone : public NotificationOrder, public testing::WithParamInterface<Trigger> {
protected:
    void pull() {
        if (GetParam() == Trigger::Close) {
            app_test::requestClose(program);
            return;
        }
        program.command(kCommandMidiSetup);
    }
};

// A request is on its way when the ports are asked to close, and it comes back damaged: the
// port is given the message back, then closed, and only then does the box say so.
TEST_P(CloseAfterDone, TheOutputClosesOnceItsMessageIsBackAndBeforeTheLossBox) {
    midi().setAutoCompleteOutput(false);
    program.command(kMatrix6AllDataRequest);
    ASSERT_EQ(sent().size(), 1u);
    if (GetParam() == Trigger::MidiSetup) windows().scriptDialog([](DialogSession& dialog) { dialog.ok(); });
    pull();
    ASSERT_TRUE(midi().outputOpen()) << "the close waits for the message on its way";
    const std::size_t callsBefore = midi().callLog().size();
    watchBoxes(1);

    midi().damageNextOutput();
    completeOutput();

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(isFellBehindBox(seen[0].box)) << seen[0].box.text;
    EXPECT_FALSE(seen[0].outputOpen) << "the close does not wait for the box";
    EXPECT_EQ(seen[0].dialogs, 0u);

    const std::vector<MidiCall> calls(midi().callLog().begin() + static_cast<std::ptrdiff_t>(callsBefore),
                                      midi().callLog().end());
    const auto given = std::find(calls.begin(), calls.end(), MidiCall::OutUnprepareHeader);
    const auto closed = std::find(calls.begin(), calls.end(), MidiCall::OutClose);
    ASSERT_NE(closed, calls.end());
    EXPECT_LT(given, closed) << "the message is given back before the port closes";
    EXPECT_EQ(midi().preparedOutputHeaders(), 0u) << "no message is left with the closed port";
    EXPECT_EQ(sent().size(), 1u);
    if (GetParam() == Trigger::Close) {
        EXPECT_EQ(windows().quitCode(), std::optional<int>(0));
        return;
    }
    EXPECT_EQ(windows().dialogs().size(), 1u) << "MIDI Setup comes once the output has closed";
    EXPECT_TRUE(midi().outputOpen());
    EXPECT_TRUE(midi().inputStarted());
}

INSTANTIATE_TEST_SUITE_P(Triggers, CloseAfterDone, testing::Values(Trigger::Close, Trigger::MidiSetup),
                         [](const auto& info) {
                             return std::string(info.param == Trigger::Close ? "Close" : "MidiSetup");
                         });

class QuietTimerOrder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(program.start()); }
    milliseconds period() const {
        return milliseconds(quietPeriod(kDefaultQuietTime, Settings{}.inputBufferSize));
    }
    void wait(milliseconds elapsed) {
        program.windows.advanceTime(elapsed);
        program.windows.pump();
    }
    std::size_t saveDialogs() const {
        return static_cast<std::size_t>(
            std::count_if(program.windows.fileDialogs().begin(), program.windows.fileDialogs().end(),
                          [](const sim::FileDialogRecord& record) { return record.save; }));
    }
    sim::SimProgram program;
    ScratchFolder scratch;
};

// The timer came due and is handled before the notification of bytes that arrived meanwhile:
// the dump it ends is what came before, and the new bytes wait for their own quiet time.
TEST_F(QuietTimerOrder, ATimerHandledBeforeNewBytesEndsTheDumpWithoutThem) {
    const Bytes first = sysEx(40, 1);
    const Bytes second = sysEx(30, 2);
    program.windows.scriptSaveFile(scratch.file("first.syx"));
    program.windows.scriptSaveFile(scratch.file("second.syx"));
    program.receive(first);

    program.windows.advanceTime(period());
    program.midi.receive(second);
    program.windows.pump();

    ASSERT_EQ(saveDialogs(), 1u);
    EXPECT_EQ(readFile(scratch.file("first.syx")), first);
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 30") << "the new bytes begin the next capture";
    wait(period() - milliseconds(1));
    EXPECT_EQ(saveDialogs(), 1u);
    wait(milliseconds(1));
    ASSERT_EQ(saveDialogs(), 2u);
    EXPECT_EQ(readFile(scratch.file("second.syx")), second);
}

// The bytes' notification is handled first: the dump goes on, and the quiet time counts again
// from its new end, whatever the timer that came due meanwhile.
TEST_F(QuietTimerOrder, BytesHandledBeforeADueTimerRestartTheQuietTime) {
    const Bytes first = sysEx(40, 1);
    const Bytes second = sysEx(30, 2);
    program.windows.scriptSaveFile(scratch.file("both.syx"));
    program.receive(first);

    program.windows.advanceTime(period() - milliseconds(1));
    program.midi.receive(second);
    program.windows.advanceTime(milliseconds(1));
    program.windows.pump();

    EXPECT_EQ(saveDialogs(), 0u) << "the dump ended again just now";
    EXPECT_EQ(program.windows.statusPart(0), "Bytes Received 70");
    wait(period() - milliseconds(1));
    EXPECT_EQ(saveDialogs(), 0u);
    wait(milliseconds(1));
    ASSERT_EQ(saveDialogs(), 1u);
    Bytes both = first;
    append(both, second);
    EXPECT_EQ(readFile(scratch.file("both.syx")), both);
}

}  // namespace
}  // namespace pelk
