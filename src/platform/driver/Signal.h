#pragma once
// A wake-up that any thread may give without blocking (a real-time callback's too), waited on
// with a deadline on the steady clock: precise where the system has a semaphore with a clock of
// its own, the standard library's elsewhere.

#include <chrono>

#if defined(_WIN32)
#include <climits>
#include <semaphore>
#else
#include <semaphore.h>

#include <cerrno>
#include <ctime>
#endif

namespace pelk::driver {

#if defined(_WIN32)

class Signal {
public:
    // Wakes one wait, now or the next one to come.
    void post() { sem_.release(); }
    // Waits for a post.
    void wait() { sem_.acquire(); }
    // Waits for a post, or until the deadline has passed.
    void waitUntil(std::chrono::steady_clock::time_point deadline) { (void)sem_.try_acquire_until(deadline); }
    // Forgets the posts not yet waited for.
    void drain() {
        while (sem_.try_acquire()) {
        }
    }

private:
    std::counting_semaphore<INT_MAX> sem_{0};
};

#else

class Signal {
public:
    Signal() { sem_init(&sem_, 0, 0); }
    ~Signal() { sem_destroy(&sem_); }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // Wakes one wait, now or the next one to come.
    void post() { sem_post(&sem_); }
    // Waits for a post.
    void wait() {
        while (sem_wait(&sem_) != 0 && errno == EINTR) {
        }
    }
    // Waits for a post, or until the deadline has passed.
    void waitUntil(std::chrono::steady_clock::time_point deadline) {
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
        const timespec until{static_cast<time_t>(since / 1000000000), static_cast<long>(since % 1000000000)};
        while (sem_clockwait(&sem_, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
        }
    }
    // Forgets the posts not yet waited for.
    void drain() {
        while (sem_trywait(&sem_) == 0) {
        }
    }

private:
    sem_t sem_{};
};

#endif

}  // namespace pelk::driver
