#pragma once
// Files handed to the main window from outside (a second start, a drop), as the Qt and Win32
// shells hold them: each hand-over waits while a modal window is open and goes to the window
// procedure as WM_FILES_HANDED from the main loop only, one at a time, so that their boxes never
// stack; the one who handed the files is told when they wait and what became of them.

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/WindowSystem.h"

namespace pelk::shell {

class HandOvers {
public:
    // What the shell tells the one who handed files over, each call when set.
    struct Talk {
        // The files wait until the modal window that is open has been answered.
        std::function<void()> waiting;
        // Once: the window procedure's answer when it has handled the files, or 0 with a box's
        // caption and text as soon as it shows a message box about them (a refusal).
        std::function<void(LResult result, std::string_view said)> done;
    };

    // Holds the files for window; modalOpen: a modal window is open, and the starter is told
    // the files wait for it.
    void hand(WindowHandle window, std::vector<std::string> paths, LParam how, Talk talk, bool modalOpen);
    // The next held hand-over as WM_FILES_HANDED to its window (wParam names it); one whose window
    // is no longer there (alive says) is answered kHandOverClosing instead, so that its starter
    // opens a window of its own. False when none is held.
    bool takeHeld(Message& message, const std::function<bool(WindowHandle)>& alive);
    // Whether message is a held hand-over's WM_FILES_HANDED.
    bool isHandOver(const Message& message) const;
    // Runs the procedure (call) on a hand-over's message and tells the starter its answer.
    LResult dispatch(const Message& message, const std::function<LResult()>& call);
    // A modal window opens; insideModal: inside another one, where the starter already waits.
    // While a hand-over is handled, a box (boxWords, its caption and text) refuses it with its
    // words, any other modal window makes its starter wait.
    void modalOpens(const std::string* boxWords, bool insideModal);
    // The hand-over's paths, in the order given; empty once taken.
    std::vector<std::string> take(WParam handOver);
    // Answers every hand-over still held with result, and forgets them: the program ends.
    void answerHeld(LResult result);
    // How many hand-overs wait to be handled.
    std::size_t held() const { return held_.size(); }

private:
    struct HandOver {
        WindowHandle window = 0;
        std::vector<std::string> paths;
        LParam how = 0;
        Talk talk;
    };
    void answer(WParam handOver, LResult result, std::string_view said);

    std::map<WParam, HandOver> handOvers_;
    std::deque<WParam> held_;
    WParam inHand_ = 0;  // the hand-over the procedure is handling; 0 for none
    WParam next_ = 1;
};

}  // namespace pelk::shell
