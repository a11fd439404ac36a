#pragma once
// The wait for a request's answer: a request that goes out starts it, the first byte that
// arrives ends it, and when it runs out the status bar says that no answer came.

#include "core/Messages.h"

namespace pelk {

struct App;

// The id of the timer that waits for an answer.
inline constexpr unsigned kReplyTimerId = 3;

// A request went out: the wait (re)starts for the stored reply timeout.
void awaitReply(App& app, WindowHandle window);
// MM_MIM_LONGDATA and MM_MIM_LONGERROR, before the capture takes the buffer: bytes in it are an
// answer, and the wait ends.
void noteInputBuffer(App& app, WindowHandle window, LParam lParam);
// WM_TIMER: the wait ran out with nothing received; the status bar says so.
void onReplyTimer(App& app, WindowHandle window, unsigned id);

}  // namespace pelk
