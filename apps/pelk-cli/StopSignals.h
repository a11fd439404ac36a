#pragma once
// SIGINT and SIGTERM while a file is sent. On POSIX systems the handler only writes the signal's
// number into a pipe; a watching thread reads it and posts Stop Transmission into the window
// system's queue. On Windows the console's own handler thread posts it (Ctrl+C as SIGINT).

#include <atomic>
#include <thread>

#include "core/WindowSystem.h"

namespace pelk::cli {

class StopSignals {
public:
    // Catches SIGINT and SIGTERM from now on; each one posts the Stop command to window on queue.
    StopSignals(MessageQueue& queue, WindowHandle window);
    // Puts the signals' former handlers back and ends the watcher.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // False when the pipe or the handlers could not be set up; the send then runs without them.
    bool armed() const { return armed_; }
    // The first signal caught, or 0.
    int caught() const { return caught_.load(); }

private:
    void watch(MessageQueue& queue, WindowHandle window);

    int pipe_[2] = {-1, -1};
    bool armed_ = false;
    std::atomic<int> caught_{0};
    std::thread watcher_;
};

// The exit status of a run a signal ended: 128 plus its number (130 for SIGINT, 143 for SIGTERM).
int signalExitStatus(int signal);
// "SIGINT", "SIGTERM" or "signal N".
const char* signalName(int signal);

}  // namespace pelk::cli
