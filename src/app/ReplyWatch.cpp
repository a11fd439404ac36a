/*
 * Pairs one timer with the awaitingReply flag: a request sets both, and received bytes or the
 * timeout clear both.
 */
#include "app/ReplyWatch.h"

#include "app/App.h"
#include "app/StatusBar.h"
#include "core/MidiInterface.h"

#include <cstdint>

namespace pelk {

namespace {

constexpr std::uint32_t kMillisecondsPerSecond = 1000;

void stopWaiting(App& app, WindowHandle window) {
    if (!app.state.awaitingReply) return;
    app.state.awaitingReply = false;
    app.windows.killTimer(window, kReplyTimerId);
}

}  // namespace

void awaitReply(App& app, WindowHandle window) {
    app.state.awaitingReply = true;
    app.windows.setTimer(window, kReplyTimerId, app.state.settings.replyTimeout * kMillisecondsPerSecond);
}

void noteInputBuffer(App& app, WindowHandle window, LParam lParam) {
    const midi::MidiHeader* header = midi::headerFromLParam(lParam);
    // A buffer that comes back empty, as on a port reset, is no answer.
    if (header == nullptr || header->dwBytesRecorded == 0) return;
    stopWaiting(app, window);
}

void onReplyTimer(App& app, WindowHandle window, unsigned id) {
    if (id != kReplyTimerId) return;
    // Read before stopWaiting clears it; a timer message arriving after the answer finds it false
    // and reports nothing.
    const bool waited = app.state.awaitingReply;
    stopWaiting(app, window);
    if (waited) showOutcome(app, noAnswerText(app.state.settings.replyTimeout));
}

}  // namespace pelk
