#pragma once
// A queue in front of another that wakes a test waiting for a driver's notification: what is
// posted goes on to the target (the scripted window system), and the waiting thread wakes.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/WindowSystem.h"

namespace pelk::sim {

class WakingQueue final : public MessageQueue {
public:
    explicit WakingQueue(MessageQueue& target) : target_(target) {}

    void postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) override {
        target_.postMessage(window, message, wParam, lParam);
        {
            std::lock_guard lock(mutex_);
            posted_ = true;
        }
        posted_cv_.notify_all();
    }

    // Waits until something was posted or the deadline passed.
    void waitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        posted_cv_.wait_until(lock, deadline, [&] { return posted_; });
        posted_ = false;
    }

private:
    MessageQueue& target_;
    std::mutex mutex_;
    std::condition_variable posted_cv_;
    bool posted_ = false;
};

}  // namespace pelk::sim
