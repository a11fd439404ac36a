// What the Qt and Win32 shells share: the hand-overs held while a modal window is open, and the
// message view's rows kept up with bytes that grow.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/shell/HandOvers.h"
#include "platform/shell/MessageRows.h"

namespace pelk {
namespace {

// Drives shell::HandOvers and shell::MessageRows directly, without a real window or message loop.
// A hand-over is queued with hand, fetched with takeHeld and run through dispatch, and its starter
// hears the outcome through callbacks recorded in a Told. Message rows work in two steps: refresh
// compares the source with the rows and returns a change, and apply puts that change in. The tests
// apply each change before they refresh again.
constexpr WindowHandle kWindow = 0x100;

// What a starter was told.
struct Told {
    int waiting = 0;
    // One entry for each answer, so comparing the whole list also proves that the starter was
    // answered once.
    std::vector<std::pair<LResult, std::string>> done;
};

// The callbacks share ownership of `told`, and the text is copied because a string_view does not
// keep its characters alive.
shell::HandOvers::Talk talkTo(const std::shared_ptr<Told>& told) {
    return {[told] { ++told->waiting; },
            [told](LResult result, std::string_view said) { told->done.emplace_back(result, std::string(said)); }};
}

// Only kWindow counts as open; any other handle is treated as a window that has gone.
const auto kAlive = [](WindowHandle window) { return window == kWindow; };

TEST(ShellHandOvers, HeldOnesComeOneAtATimeInOrderAndEachStarterHearsItsProceduresAnswerOnce) {
    shell::HandOvers handOvers;
    auto first = std::make_shared<Told>();
    auto second = std::make_shared<Told>();
    handOvers.hand(kWindow, {"a.syx"}, 0, talkTo(first), false);
    handOvers.hand(kWindow, {"b.syx"}, kHandOverSend, talkTo(second), true);
    EXPECT_EQ(first->waiting, 0);
    EXPECT_EQ(second->waiting, 1);  // a modal window was open
    EXPECT_EQ(handOvers.held(), 2u);

    Message message;
    ASSERT_TRUE(handOvers.takeHeld(message, kAlive));
    EXPECT_EQ(message.window, kWindow);
    EXPECT_EQ(message.message, WM_FILES_HANDED);
    EXPECT_EQ(message.lParam, 0);
    EXPECT_TRUE(handOvers.isHandOver(message));
    const LResult result = handOvers.dispatch(message, [&] {
        EXPECT_EQ(handOvers.take(message.wParam), std::vector<std::string>{"a.syx"});
        // The paths are given out once; a second take with the same wParam finds nothing.
        EXPECT_TRUE(handOvers.take(message.wParam).empty());
        return LResult{1};
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(first->done, (std::vector<std::pair<LResult, std::string>>{{1, ""}}));
    EXPECT_FALSE(handOvers.isHandOver(message));

    ASSERT_TRUE(handOvers.takeHeld(message, kAlive));
    EXPECT_EQ(message.lParam, kHandOverSend);
    handOvers.dispatch(message, [] { return LResult{0}; });
    EXPECT_EQ(second->done, (std::vector<std::pair<LResult, std::string>>{{0, ""}}));
    EXPECT_FALSE(handOvers.takeHeld(message, kAlive));
}

TEST(ShellHandOvers, ABoxWhileOneIsHandledRefusesItWithItsWordsAndADialogMakesItsStarterWait) {
    shell::HandOvers handOvers;
    auto boxed = std::make_shared<Told>();
    auto dialog = std::make_shared<Told>();
    handOvers.hand(kWindow, {"a.syx", "b.syx"}, 0, talkTo(boxed), false);
    handOvers.hand(kWindow, {"c.syx"}, 0, talkTo(dialog), false);
    Message message;
    ASSERT_TRUE(handOvers.takeHeld(message, kAlive));
    handOvers.dispatch(message, [&] {
        const std::string words = "Transmit File: one file at a time";
        // The box's words become the refusal. The 0 returned afterwards must not produce a second
        // answer, which is why `done` is expected to hold a single pair.
        handOvers.modalOpens(&words, false);
        // A box inside the box answers that box, not the starter.
        const std::string inner = "Inner: words";
        handOvers.modalOpens(&inner, true);
        return LResult{0};
    });
    EXPECT_EQ(boxed->done, (std::vector<std::pair<LResult, std::string>>{{0, "Transmit File: one file at a time"}}));

    ASSERT_TRUE(handOvers.takeHeld(message, kAlive));
    handOvers.dispatch(message, [&] {
        // A null text marks a dialog, not a box: the starter is told to wait, and its answer still
        // comes from the procedure's result, here 1.
        handOvers.modalOpens(nullptr, false);
        handOvers.modalOpens(nullptr, false);  // told once
        return LResult{1};
    });
    EXPECT_EQ(dialog->waiting, 1);
    EXPECT_EQ(dialog->done, (std::vector<std::pair<LResult, std::string>>{{1, ""}}));
    // No hand-over in hand: a box tells nobody.
    const std::string words = "About: Pelk";
    handOvers.modalOpens(&words, false);
    EXPECT_EQ(dialog->done.size(), 1u);
}

TEST(ShellHandOvers, OnesForAWindowThatHasGoneOrLeftAtTheEndAreAnsweredThatItCloses) {
    shell::HandOvers handOvers;
    auto told = std::make_shared<Told>();
    // 0x200 is not kWindow, so takeHeld answers this one with kHandOverClosing, drops it and
    // returns false as if nothing were held.
    handOvers.hand(0x200, {"a.syx"}, 0, talkTo(told), false);
    Message message;
    EXPECT_FALSE(handOvers.takeHeld(message, kAlive));
    EXPECT_EQ(told->done, (std::vector<std::pair<LResult, std::string>>{{kHandOverClosing, ""}}));
    EXPECT_EQ(handOvers.held(), 0u);

    auto late = std::make_shared<Told>();
    handOvers.hand(kWindow, {"b.syx"}, 0, talkTo(late), false);
    handOvers.answerHeld(kHandOverClosing);
    EXPECT_EQ(late->done, (std::vector<std::pair<LResult, std::string>>{{kHandOverClosing, ""}}));
    EXPECT_FALSE(handOvers.takeHeld(message, kAlive));
}

using Bytes = std::vector<std::uint8_t>;

MessageViewSource sourceOf(std::shared_ptr<Bytes> bytes, bool follows) {
    MessageViewSource source;
    source.size = [bytes] { return bytes->size(); };
    source.read = [bytes](std::size_t offset, std::size_t length) {
        // The offset is limited first, so the subtraction on the next line cannot wrap below zero.
        // With 8 bytes, a read of 16 from offset 6 gives 2, and one from offset 10 gives none.
        offset = std::min(offset, bytes->size());
        length = std::min(length, bytes->size() - offset);
        return Bytes(bytes->begin() + static_cast<std::ptrdiff_t>(offset),
                     bytes->begin() + static_cast<std::ptrdiff_t>(offset + length));
    };
    // True for bytes that may still grow: an unfinished last entry then counts as arriving, not as
    // missing its end.
    source.follows = follows;
    return source;
}

TEST(ShellMessageRows, GrowingBytesListEndedEntriesOnceAndTheOneArrivingAgainAndClearedOnesStartAgain) {
    // One complete message of 6 bytes and the first 2 of another, F0 and F7 being the MIDI start
    // and end of system exclusive.
    auto bytes = std::make_shared<Bytes>(Bytes{0xF0, 0x42, 0x30, 0x19, 0x10, 0xF7, 0xF0, 0x43});
    const MessageViewSource source = sourceOf(bytes, true);
    shell::MessageRows rows;
    std::optional<shell::MessageRows::Change> change = rows.refresh(source);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->kept, 0u);
    ASSERT_EQ(change->added.size(), 2u);
    rows.apply(std::move(*change));
    // Still arriving: not yet missing its end.
    EXPECT_TRUE(rows.rows()[1].whole());
    EXPECT_EQ(rows.totalsText(source), "2 messages, 8 bytes, 0 problems");
    EXPECT_FALSE(rows.refresh(source));  // nothing new

    bytes->insert(bytes->end(), {0x10, 0xF7});
    change = rows.refresh(source);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->kept, 1u);  // the first has ended and stays; the second is listed again
    ASSERT_EQ(change->added.size(), 1u);
    EXPECT_EQ(change->added[0].offset, 6u);
    EXPECT_EQ(change->added[0].length, 4u);
    rows.apply(std::move(*change));
    EXPECT_EQ(rows.rows().size(), 2u);
    EXPECT_EQ(rows.hexText(source, 1), "00000006  F0 43 10 F7                                      .C..\n");
    EXPECT_EQ(rows.hexText(source, 2), "");

    // Fewer bytes than the 10 already listed, so the old rows cannot be kept and the list starts
    // again.
    bytes->assign({0xF0, 0x7E});
    change = rows.refresh(source);
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->restarted);
    EXPECT_EQ(change->kept, 0u);
    rows.apply(std::move(*change));
    EXPECT_EQ(rows.rows().size(), 1u);
    EXPECT_EQ(rows.totalsText(source), "1 message, 2 bytes, 0 problems");
}

TEST(ShellMessageRows, AFileMissingItsEndSaysSoAndALongEntrysHexLinesStopAtTheLimit) {
    // 40 bytes above the limit and no F7 at the end, which gives both the cut hex text and the one
    // problem.
    Bytes file(shell::MessageRows::kHexLimit + 40, 0x01);
    file.front() = 0xF0;
    auto bytes = std::make_shared<Bytes>(std::move(file));
    MessageViewSource source = sourceOf(bytes, false);
    source.midiFile = true;
    source.ignoredEvents = 1;
    shell::MessageRows rows;
    rows.apply(*rows.refresh(source));
    ASSERT_EQ(rows.rows().size(), 1u);
    EXPECT_FALSE(rows.rows()[0].whole());
    EXPECT_EQ(rows.totalsText(source),
              "1 message, " + std::to_string(bytes->size()) + " bytes, 1 problem; 1 other event of the MIDI file ignored");
    const std::string hex = rows.hexText(source, 0);
    // Only the closing notice is compared, from the last opening bracket on. Without one, rfind
    // returns npos and substr throws, which fails the test.
    EXPECT_EQ(hex.substr(hex.rfind('(')), "(40 more bytes not shown)\n");
}

}  // namespace
}  // namespace pelk
