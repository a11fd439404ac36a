// Closing the window or choosing MIDI Setup with unsaved bytes: the question, each answer, and
// the bytes that arrive while it is open.

#include <optional>
#include <ostream>

#include "app/App.h"
#include "app/MainWindow.h"
#include "capture_support.h"
#include "app_support.h"
#include "app/MidiSetup.h"

namespace pelk {
namespace {

using capture_test::append;
using capture_test::readFile;
using capture_test::ScratchFolder;
using capture_test::sysEx;
using app_test::openDump;
using sim::BoxRecord;
using sim::FileDialogRecord;
using sim::MidiCall;
using sim::SimProgram;

// Runs the program on simulated windows and MIDI with unsaved bytes in the capture, and checks
// what it asks before a close or MIDI Setup and what each answer leads to. The fixture leaves a
// message half received. The tests script the boxes and dialogs first, because these are answered
// inside the call that opens them; a script may also feed more MIDI and pump the queue, which
// stages arrivals during a question. Afterwards the recorded boxes, file dialogs, quit code and
// capture state are read.
enum class Command { Close, MidiSetup };
enum class Answer { Save, Discard, Cancel };

struct UnsavedCase {
    Command command;
    Answer answer;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UnsavedCase. A failing case then reads "Close/Save" rather than a dump of its raw bytes.
void PrintTo(const UnsavedCase& c, std::ostream* out) {
    *out << (c.command == Command::Close ? "Close" : "MidiSetup") << "/"
         << (c.answer == Answer::Save      ? "Save"
             : c.answer == Answer::Discard ? "Discard"
                                           : "Cancel");
}

int resultOf(Answer answer) {
    switch (answer) {
    case Answer::Save: return IDYES;
    case Answer::Discard: return IDNO;
    case Answer::Cancel: return IDCANCEL;
    }
    // Reached only with a value outside the three enumerators; without it the function could end
    // with no value returned.
    return IDCANCEL;
}

class AppUnsavedBytes : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, because the expected texts and sizes
    // rest on exactly 2 x 256 = 512 received bytes.
    void SetUp() override {
        ASSERT_TRUE(program.start());
        // Two full buffers come back; 88 bytes still wait in the port's next buffer.
        program.receive(openDump(600));
        ASSERT_EQ(state.capture.bytesReceived, 512);
    }
    // Returns only after the command has been handled and its boxes answered, so scripts must be
    // set before the call. Close goes through the message queue and needs the pump; MIDI Setup
    // goes through program.command().
    void issue(Command command) {
        if (command == Command::Close) {
            program.windows.postMessage(program.window(), WM_CLOSE, 0, 0);
            program.windows.pump();
            return;
        }
        program.command(kCommandMidiSetup);
    }
    std::size_t setupDialogs() const {
        std::size_t count = 0;
        for (const sim::DialogRecord& dialog : program.windows.dialogs())
            count += dialog.name == kMidiSetupDialogName ? 1 : 0;
        return count;
    }

    SimProgram program;
    ScratchFolder scratch;
    // Bound to an object inside program, so program has to be declared before it: members are
    // initialised in declaration order.
    AppState& state = program.app.state;
};

class AppUnsavedBytesAnswer : public AppUnsavedBytes, public ::testing::WithParamInterface<UnsavedCase> {};

TEST_P(AppUnsavedBytesAnswer, TheQuestionAndWhatItsAnswerDoes) {
    const UnsavedCase c = GetParam();
    // Taken as a baseline, so that resets made while the program started do not count as the start
    // of a shutdown.
    const int resetsBefore = program.midi.callCount(MidiCall::InReset);
    std::vector<std::uint8_t> sent = openDump(600);
    sent.resize(512);
    bool chainStartedBeforeTheAnswer = false;
    // Runs while the question is open. A reset input, ports no longer Running or an emptied block
    // chain would each show that work began before the user chose; the finding is kept in a flag
    // and checked after the command.
    program.windows.scriptMessageBox([&](const BoxRecord&) {
        chainStartedBeforeTheAnswer = program.midi.callCount(MidiCall::InReset) != resetsBefore ||
                                      state.ports.portState != PortState::Running ||
                                      state.capture.receiveChain.blocks.empty();
        return resultOf(c.answer);
    });
    if (c.answer == Answer::Save) program.windows.scriptSaveFile(scratch.file("kept.syx"));
    program.windows.scriptDialog([](sim::DialogSession& dialog) { dialog.cancel(); });

    issue(c.command);

    ASSERT_EQ(program.windows.boxes().size(), 1u);
    const BoxRecord& box = program.windows.boxes()[0];
    EXPECT_EQ(box.text, c.command == Command::Close ? "Save the 512 bytes received before closing?"
                                                    : "Save the 512 bytes received before MIDI Setup?");
    EXPECT_EQ(box.caption, "Pelk");
    EXPECT_EQ(box.type, MB_YESNOCANCEL | MB_ICONQUESTION);
    EXPECT_EQ(box.owner, program.window());
    EXPECT_FALSE(chainStartedBeforeTheAnswer) << "nothing is closed or freed before the user chose";
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);

    if (c.answer == Answer::Cancel) {
        EXPECT_EQ(state.ports.portState, PortState::Running);
        EXPECT_EQ(program.midi.callCount(MidiCall::InReset), resetsBefore) << "no chain started";
        EXPECT_FALSE(program.windows.quitCode());
        EXPECT_EQ(setupDialogs(), 0u);
        EXPECT_TRUE(program.registry.writes().empty()) << "a close given up stores nothing";
        EXPECT_TRUE(program.windows.fileDialogs().empty());
        EXPECT_EQ(state.capture.bytesReceived, 512) << "the capture goes on";
        EXPECT_TRUE(program.midi.inputStarted());
        // 168 bytes fill up the 88 already waiting to one buffer of 256, so the count goes from
        // 512 to 768. This shows that the same capture continues and that the partial buffer was
        // not lost.
        program.receive(std::vector<std::uint8_t>(168, 0x10));
        EXPECT_EQ(state.capture.bytesReceived, 768);
        return;
    }
    EXPECT_EQ(program.windows.fileDialogs().size(), c.answer == Answer::Save ? 1u : 0u);
    if (c.answer == Answer::Save) {
        EXPECT_EQ(readFile(scratch.file("kept.syx")), sent);
    }
    if (c.command == Command::Close) {
        EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
        EXPECT_FALSE(program.registry.writes().empty()) << "the settings are stored once the user chose";
        return;
    }
    EXPECT_EQ(setupDialogs(), 1u);
    EXPECT_EQ(state.ports.portState, PortState::Running);
    EXPECT_EQ(state.capture.bytesReceived, 0);
    EXPECT_EQ(program.windows.statusPart(0),
              c.answer == Answer::Save ? "Saved 512 bytes to kept.syx" : "Bytes Received 0");
}

INSTANTIATE_TEST_SUITE_P(Answers, AppUnsavedBytesAnswer,
                         ::testing::Values(UnsavedCase{Command::Close, Answer::Save},
                                           UnsavedCase{Command::Close, Answer::Discard},
                                           UnsavedCase{Command::Close, Answer::Cancel},
                                           UnsavedCase{Command::MidiSetup, Answer::Save},
                                           UnsavedCase{Command::MidiSetup, Answer::Discard},
                                           UnsavedCase{Command::MidiSetup, Answer::Cancel}));

TEST_F(AppUnsavedBytes, BytesArrivingWhileTheQuestionIsOpenAreSavedWithTheRest) {
    std::vector<std::uint8_t> sent = openDump(600);
    const std::vector<std::uint8_t> more(424, 0x21);
    append(sent, more);  // with the 88 bytes waiting: 512 more in two full buffers
    program.windows.scriptMessageBox([&](const BoxRecord&) {
        program.midi.receive(more);
        program.windows.pump();
        return IDYES;
    });
    // A further full buffer arrives while the file name is being chosen. On a close it still goes
    // into the same file, giving 512 + 512 + 256 = 1280 bytes.
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        program.midi.receive(std::vector<std::uint8_t>(256, 0x22));
        program.windows.pump();
        return std::optional<std::string>(scratch.file("all.syx"));
    });
    issue(Command::Close);
    sent.resize(1280);  // and the buffer that came back while the save dialog was open
    std::fill(sent.begin() + 1024, sent.end(), 0x22);
    EXPECT_EQ(readFile(scratch.file("all.syx")), sent);
    EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
}

TEST_F(AppUnsavedBytes, ADumpEndingWhileTheQuestionIsOpenIsPartOfItAndEndsOnCancel) {
    // Arming 600 lets the dump complete at the first End of Exclusive at or past that size. The
    // three end bytes make it 603 and bring the last 91 (88 + 3) back while the question is open.
    state.capture.expectedBytes = 600;
    std::vector<std::uint8_t> dump = openDump(600);
    const std::vector<std::uint8_t> end{0x30, 0x31, 0xF7};
    append(dump, end);
    program.windows.scriptMessageBox([&](const BoxRecord&) {
        program.midi.receive(end);
        program.windows.pump();
        EXPECT_TRUE(program.windows.fileDialogs().empty()) << "no dialog over the question";
        return IDCANCEL;
    });
    program.windows.scriptSaveFile(scratch.file("dump.syx"));
    issue(Command::MidiSetup);
    EXPECT_EQ(program.windows.fileDialogs().size(), 1u) << "offered once the question is answered";
    EXPECT_EQ(readFile(scratch.file("dump.syx")), dump);
    EXPECT_EQ(setupDialogs(), 0u);
    EXPECT_EQ(state.capture.bytesReceived, 0);
}

// Scripts of a kind are used up in the order given: Save, then a cancelled file dialog, then
// Discard on the second question. Cancelling the file choice alone neither closes the window nor
// drops the bytes.
TEST_F(AppUnsavedBytes, ASaveDialogCancelledAsksAgain) {
    program.windows.scriptMessageBox([](const BoxRecord&) { return IDYES; });
    program.windows.scriptSaveFile([](const FileDialogRecord&) { return std::optional<std::string>(); });
    program.windows.scriptMessageBox([](const BoxRecord&) { return IDNO; });
    issue(Command::Close);
    ASSERT_EQ(program.windows.boxes().size(), 2u);
    EXPECT_EQ(program.windows.boxes()[1].text, "Save the 512 bytes received before closing?");
    EXPECT_EQ(program.windows.fileDialogs().size(), 1u);
    EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
}

TEST(AppUnsavedBytesSmall, EightBytesOrFewerAreNotAskedAbout) {
    for (const unsigned command : {static_cast<unsigned>(WM_CLOSE), kCommandMidiSetup}) {
        // A new program for each command, because the close ends the first one.
        SimProgram program;
        ASSERT_TRUE(program.start());
        program.receive(sysEx(8));
        ASSERT_EQ(program.app.state.capture.bytesReceived, 8);
        program.windows.scriptDialog([](sim::DialogSession& dialog) { dialog.cancel(); });
        if (command == WM_CLOSE) {
            app_test::requestClose(program);
            EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
        } else {
            program.command(command);
            EXPECT_EQ(program.app.state.ports.portState, PortState::Running);
        }
        EXPECT_TRUE(program.windows.boxes().empty()) << command;
    }
}

TEST_F(AppUnsavedBytes, ACloseWhileASaveDialogIsOpenWaitsForItsAnswer) {
    state.capture.expectedBytes = 600;
    // Stages the conflict: a close, then MIDI Setup, then 300 bytes of a new dump, all pumped
    // while the first dump's save dialog is still open. Neither command may act before the dialog
    // returns.
    program.windows.scriptSaveFile([&](const FileDialogRecord&) {
        program.windows.postMessage(program.window(), WM_CLOSE, 0, 0);
        program.windows.postMessage(program.window(), WM_COMMAND, kCommandMidiSetup, 0);
        program.midi.receive(sysEx(300, 9));  // the next capture: asked about when the close goes on
        program.windows.pump();
        EXPECT_TRUE(program.windows.boxes().empty()) << "no question over the dialog";
        EXPECT_FALSE(program.windows.quitCode());
        return std::optional<std::string>(scratch.file("dump.syx"));
    });
    program.windows.scriptMessageBox([](const BoxRecord&) { return IDNO; });
    // Sets everything off: the 88 waiting bytes and these three complete the armed dump at 603,
    // which opens the save dialog scripted above.
    program.receive(std::vector<std::uint8_t>{0x30, 0x31, 0xF7});
    EXPECT_EQ(readFile(scratch.file("dump.syx")).size(), 603u);
    ASSERT_EQ(program.windows.boxes().size(), 1u);
    // Only the new capture is still unsaved, so the question names 300 bytes and not the 603
    // already written.
    EXPECT_EQ(program.windows.boxes()[0].text, "Save the 300 bytes received before closing?");
    EXPECT_EQ(program.windows.quitCode(), std::optional<int>(0));
    EXPECT_EQ(setupDialogs(), 0u) << "the close wins over MIDI Setup";
    EXPECT_EQ(program.windows.unscriptedCalls(), 0);
}

}  // namespace
}  // namespace pelk
