/*
 * Holds posted messages in a deque and the exit code beside it, both under one mutex. The exit
 * code never enters the deque, so takeQuit checks that the deque is empty before giving it out.
 */
#include "platform/qt/PostedQueue.h"

#include <utility>

namespace pelk::qt {

void PostedQueue::post(const Message& message) {
    const std::lock_guard lock(mutex_);
    messages_.push_back(message);
}

bool PostedQueue::take(Message& message) {
    const std::lock_guard lock(mutex_);
    if (messages_.empty()) return false;
    message = messages_.front();
    messages_.pop_front();
    return true;
}

void PostedQueue::postQuit(int exitCode) {
    const std::lock_guard lock(mutex_);
    quitCode_ = exitCode;
}

std::optional<int> PostedQueue::takeQuit() {
    const std::lock_guard lock(mutex_);
    if (!messages_.empty() || !quitCode_) return std::nullopt;
    return std::exchange(quitCode_, std::nullopt);
}

// The test runs with the mutex held, so it must not call this queue: std::mutex cannot be locked
// twice by one thread.
void PostedQueue::removeIf(const std::function<bool(const Message&)>& drop) {
    const std::lock_guard lock(mutex_);
    std::erase_if(messages_, drop);
}

bool PostedQueue::empty() const {
    const std::lock_guard lock(mutex_);
    return messages_.empty();
}

std::size_t PostedQueue::size() const {
    const std::lock_guard lock(mutex_);
    return messages_.size();
}

}  // namespace pelk::qt
