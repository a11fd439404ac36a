/*
 * Runs the message side of the window model: messages wait in a queue, and the dispatching thread
 * takes them out one at a time and hands them to the window procedure. Queue and quit code share
 * one mutex and one condition variable, so another thread can post or wait. The lock is released
 * before a handler runs, so the handler may post again. A pending paint is a flag, not a queue
 * entry, and is served once the queue is empty.
 */
#include "platform/model/ModelState.h"

namespace pelk::model {

WindowModel::State::State(ShellHooks* shellHooks, TimeSource timeSource)
    : hooks(shellHooks != nullptr ? *shellHooks : defaultHooks), time(std::move(timeSource)) {
    if (!time) time = [] { return Clock::now().time_since_epoch(); };
}

WindowModel::WindowModel(ShellHooks* hooks, TimeSource time)
    : state_(std::make_unique<State>(hooks, std::move(time))) {
    state_->resetMenu();
}

// Defined here, where State is complete, because the unique_ptr in the class needs the full type
// to delete it.
WindowModel::~WindowModel() = default;

const Screen& WindowModel::screen() const { return state_->screen; }

// Call this with no dialog open: an open dialog keeps an index into dialogs, through which
// setWindowText writes its title. The counters of unscripted and stray calls stay as they are.
void WindowModel::clearRecords() {
    Screen& screen = state_->screen;
    screen.boxes.clear();
    screen.dialogs.clear();
    screen.fileDialogs.clear();
    screen.defaults.clear();
    screen.messageViews.clear();
}

int WindowModel::unscriptedCalls() const { return state_->unscripted; }
int WindowModel::strayControlCalls() const { return state_->stray; }

LResult WindowModel::State::send(const Message& message) {
    if (!screen.exists || message.window != kMainWindow || !procedure) return 0;
    // The handler may change procedure while it runs, so the call goes through a copy.
    const WindowProcedure call = procedure;
    return call(message.window, message.message, message.wParam, message.lParam);
}

std::optional<Message> WindowModel::State::nextQueued() {
    std::lock_guard lock(queueMutex);
    if (queue.empty()) return std::nullopt;
    Message message = queue.front();
    queue.pop_front();
    return message;
}

bool WindowModel::State::takePaint() {
    if (!paintPending || !screen.exists || !screen.shown) return false;
    // Cleared before WM_PAINT is handled, so that a paint requested by the handler stays pending
    // for the next round.
    paintPending = false;
    return true;
}

void WindowModel::postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    {
        std::lock_guard lock(state_->queueMutex);
        state_->queue.push_back(Message{window, message, wParam, lParam});
    }
    state_->queued.notify_all();
}

std::size_t WindowModel::pump() {
    State& model = *state_;
    std::size_t count = 0;
    for (;;) {
        if (std::optional<Message> message = model.nextQueued()) {
            model.send(*message);
            // Counts messages that send drops as well: two queued messages and a pending paint
            // give 3 if the handlers add nothing.
            ++count;
            continue;
        }
        if (!model.takePaint()) return count;
        model.send(Message{kMainWindow, WM_PAINT, 0, 0});
        ++count;
    }
}

std::size_t WindowModel::queuedMessages() const {
    std::lock_guard lock(state_->queueMutex);
    return state_->queue.size();
}

bool WindowModel::waitForMessage(Clock::time_point deadline) const {
    std::unique_lock lock(state_->queueMutex);
    // A pending paint does not end the wait, since the test looks at the queue and the quit code.
    return state_->queued.wait_until(lock, deadline,
                                     [this] { return !state_->queue.empty() || state_->quit.has_value(); });
}

bool WindowModel::getMessage(Message& message) {
    State& model = *state_;
    if (std::optional<Message> next = model.nextQueued()) {
        message = *next;
        return true;
    }
    // Quit comes after the queued messages and before a paint. The code is not cleared, so later
    // calls on an empty queue report WM_QUIT again.
    if (const std::optional<int> quit = quitCode()) {
        message = Message{0, WM_QUIT, static_cast<WParam>(*quit), 0};
        return false;
    }
    if (model.takePaint()) {
        message = Message{kMainWindow, WM_PAINT, 0, 0};
        return true;
    }
    message = Message{};
    return false;
}

LResult WindowModel::dispatchMessage(const Message& message) { return state_->send(message); }

void WindowModel::postQuitMessage(int exitCode) {
    {
        std::lock_guard lock(state_->queueMutex);
        state_->quit = exitCode;
    }
    state_->queued.notify_all();
}

std::optional<int> WindowModel::quitCode() const {
    std::lock_guard lock(state_->queueMutex);
    return state_->quit;
}

}  // namespace pelk::model
