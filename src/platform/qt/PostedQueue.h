#pragma once
// The main window's message queue: posted messages in order, and the quit request that is
// handed out once the posted messages are gone. Every operation is safe from any thread.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "core/Messages.h"

namespace pelk::qt {

class PostedQueue {
public:
    void post(const Message& message);
    // Takes the oldest posted message; false when there is none.
    bool take(Message& message);
    void postQuit(int exitCode);
    // The quit request's exit code, once, when no posted message is left.
    std::optional<int> takeQuit();
    // Drops every posted message for which drop returns true.
    void removeIf(const std::function<bool(const Message&)>& drop);
    bool empty() const;
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::deque<Message> messages_;
    std::optional<int> quitCode_;
};

}  // namespace pelk::qt
