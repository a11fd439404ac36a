/*
 * Keeps each set of files in a map under a running number and queues that number, which later
 * travels as the wParam of WM_FILES_HANDED. hand fills both, takeHeld turns the front of the queue
 * into a message, and dispatch runs the procedure on it, answers and erases the entry. Meanwhile
 * inHand_ tells modalOpens whose starter a modal window concerns.
 */
#include "platform/shell/HandOvers.h"

#include <utility>

namespace pelk::shell {

void HandOvers::hand(WindowHandle window, std::vector<std::string> paths, LParam how, Talk talk, bool modalOpen) {
    const WParam handOver = next_++;
    HandOver& kept = handOvers_[handOver] = HandOver{window, std::move(paths), how, std::move(talk)};
    held_.push_back(handOver);
    if (modalOpen && kept.talk.waiting) kept.talk.waiting();
}

bool HandOvers::takeHeld(Message& message, const std::function<bool(WindowHandle)>& alive) {
    while (!held_.empty()) {
        const WParam handOver = held_.front();
        held_.pop_front();
        const auto found = handOvers_.find(handOver);
        if (found == handOvers_.end()) continue;
        if (!alive(found->second.window)) {
            answer(handOver, kHandOverClosing, {});
            handOvers_.erase(found);
            continue;
        }
        message = Message{found->second.window, WM_FILES_HANDED, handOver, found->second.how};
        return true;
    }
    return false;
}

void HandOvers::answerHeld(LResult result) {
    // The queue is emptied before the first answer, so files handed over from within a done
    // callback stay held.
    for (const WParam handOver : std::exchange(held_, {})) {
        answer(handOver, result, {});
        handOvers_.erase(handOver);
    }
}

bool HandOvers::isHandOver(const Message& message) const {
    return message.message == WM_FILES_HANDED && handOvers_.find(message.wParam) != handOvers_.end();
}

LResult HandOvers::dispatch(const Message& message, const std::function<LResult()>& call) {
    // Put back after the call, so a nested dispatch leaves the outer hand-over in hand.
    const WParam outer = std::exchange(inHand_, message.wParam);
    const LResult result = call();
    inHand_ = outer;
    answer(message.wParam, result, {});
    handOvers_.erase(message.wParam);
    return result;
}

void HandOvers::answer(WParam handOver, LResult result, std::string_view said) {
    const auto found = handOvers_.find(handOver);
    if (found == handOvers_.end()) return;
    Talk& talk = found->second.talk;
    talk.waiting = nullptr;
    // done is taken out before it runs, so a second answer is silent; dispatch relies on this
    // after a box has refused the files.
    if (const auto done = std::exchange(talk.done, nullptr)) done(result, said);
}

void HandOvers::modalOpens(const std::string* boxWords, bool insideModal) {
    // Inside a modal window the starter already waits (a box there answers that window).
    if (inHand_ == 0 || insideModal) return;
    const auto found = handOvers_.find(inHand_);
    if (found == handOvers_.end()) return;
    if (boxWords != nullptr) {
        // The entry stays until dispatch erases it, so its paths can still be taken.
        answer(inHand_, 0, *boxWords);
        return;
    }
    if (const auto waiting = std::exchange(found->second.talk.waiting, nullptr)) waiting();
}

std::vector<std::string> HandOvers::take(WParam handOver) {
    const auto found = handOvers_.find(handOver);
    if (found == handOvers_.end()) return {};
    return std::exchange(found->second.paths, {});
}

}  // namespace pelk::shell
