/*
 * Keeps timers by window and id, each with its period and the time it next comes due on the
 * model's time source. Nothing fires by itself: the owner calls postDueTimers, which turns due
 * timers into queued WM_TIMER messages. Setting or killing a timer also removes its queued
 * message, so no tick from the earlier setting arrives afterwards.
 */
#include "platform/model/ModelState.h"

namespace pelk::model {

bool WindowModel::State::timerQueued(const TimerKey& key) const {
    std::lock_guard lock(queueMutex);
    return std::any_of(queue.begin(), queue.end(), [&key](const Message& message) {
        return message.window == key.first && message.message == WM_TIMER && message.wParam == key.second;
    });
}

void WindowModel::State::dropQueuedTimer(const TimerKey& key) {
    std::lock_guard lock(queueMutex);
    std::erase_if(queue, [&key](const Message& message) {
        return message.window == key.first && message.message == WM_TIMER && message.wParam == key.second;
    });
}

void WindowModel::setTimer(WindowHandle window, unsigned id, unsigned milliseconds) {
    State& model = *state_;
    // A period of 0 would come due again at the same moment for ever.
    const Clock::duration period = std::chrono::milliseconds(std::max(milliseconds, 1u));
    // Setting a timer that already runs replaces its period and starts the wait again from now.
    model.timers[{window, id}] = TimerState{period, now() + period};
    model.dropQueuedTimer({window, id});
}

void WindowModel::killTimer(WindowHandle window, unsigned id) {
    state_->timers.erase({window, id});
    state_->dropQueuedTimer({window, id});
}

bool WindowModel::postDueTimers() {
    State& model = *state_;
    // Read once, so time passing during the loop cannot make more timers due.
    const Clock::duration target = now();
    bool posted = false;
    for (;;) {
        auto next = model.timers.end();
        for (auto timer = model.timers.begin(); timer != model.timers.end(); ++timer) {
            if (timer->second.due <= target &&
                (next == model.timers.end() || timer->second.due < next->second.due))
                next = timer;
        }
        if (next == model.timers.end()) return posted;
        // Advances from the due time, not from now, which keeps the rhythm. With period 100, due
        // 100 and now 350, due moves to 200, 300 and 400; the first pass posts and the other two
        // find that message still queued.
        next->second.due += next->second.period;
        if (model.timerQueued(next->first)) continue;
        postMessage(next->first.first, WM_TIMER, next->first.second, 0);
        posted = true;
    }
}

// The result is a point on the same scale as now(), not a remaining wait, and may already be past.
std::optional<WindowModel::Clock::duration> WindowModel::nextTimerDue() const {
    std::optional<Clock::duration> next;
    for (const auto& [key, timer] : state_->timers) {
        if (!next || timer.due < *next) next = timer.due;
    }
    return next;
}

std::optional<WindowModel::TimerState> WindowModel::timer(WindowHandle window, unsigned id) const {
    const auto found = state_->timers.find({window, id});
    if (found == state_->timers.end()) return std::nullopt;
    return found->second;
}

WindowModel::Clock::duration WindowModel::now() const { return state_->time(); }

}  // namespace pelk::model
