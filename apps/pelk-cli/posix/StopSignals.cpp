/*
 * Turns SIGINT and SIGTERM into a Stop Transmission command on a message queue. The handler may do
 * very little, so it notes the first signal and writes its number to a pipe; a watcher thread
 * reads the pipe and posts the command. The constructor sets the pipe and the shared pointers
 * before it installs the handler, and the destructor restores the old handlers before it clears
 * them. Only one object can be armed at a time.
 */
#include "StopSignals.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "core/Commands.h"
#include "core/Messages.h"

namespace pelk::cli {

namespace {

// The pipe's write end for the handler; -1 while no StopSignals is armed.
volatile std::sig_atomic_t signalPipe = -1;
// Where the handler notes the first signal at once (a lock-free atomic, safe in a handler), so that
// a job that ends before the watcher has read the pipe still knows it was stopped.
std::atomic<int>* volatile signalCaught = nullptr;
struct sigaction formerInterrupt {};
struct sigaction formerTerminate {};

extern "C" void onStopSignal(int signal) {
    // The handler can interrupt code that is about to read errno, and write() may change it.
    const int saved = errno;
    if (std::atomic<int>* caught = signalCaught) {
        int none = 0;
        caught->compare_exchange_strong(none, signal);
    }
    const auto byte = static_cast<unsigned char>(signal);
    if (signalPipe >= 0) [[maybe_unused]] const ssize_t written = ::write(signalPipe, &byte, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals(MessageQueue& queue, WindowHandle window) {
    if (signalPipe >= 0 || ::pipe(pipe_) != 0) return;
    ::fcntl(pipe_[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(pipe_[1], F_SETFD, FD_CLOEXEC);
    ::fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
    // Set before the handlers go in, so that the first signal already finds its pipe.
    signalPipe = pipe_[1];
    signalCaught = &caught_;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &formerInterrupt);
    ::sigaction(SIGTERM, &action, &formerTerminate);
    watcher_ = std::thread([this, &queue, window] { watch(queue, window); });
    armed_ = true;
}

StopSignals::~StopSignals() {
    if (armed_) {
        ::sigaction(SIGINT, &formerInterrupt, nullptr);
        ::sigaction(SIGTERM, &formerTerminate, nullptr);
        signalPipe = -1;
        signalCaught = nullptr;
        // Zero is no signal's number, so it serves as the order to end; join() would otherwise
        // wait for ever.
        const unsigned char end = 0;
        [[maybe_unused]] const ssize_t written = ::write(pipe_[1], &end, 1);
        watcher_.join();
    }
    for (int& end : pipe_) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

void StopSignals::watch(MessageQueue& queue, WindowHandle window) {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t got = ::read(pipe_[0], &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || byte == 0) return;
        int none = 0;
        caught_.compare_exchange_strong(none, byte);
        // Posted for every byte read, though only the first signal is kept in caught_.
        queue.postMessage(window, WM_COMMAND, makeWParam(kCommandStopTransmission, 0), 0);
    }
}

// The shell convention: SIGINT, number 2, gives 130.
int signalExitStatus(int signal) { return 128 + signal; }

const char* signalName(int signal) {
    if (signal == SIGINT) return "SIGINT";
    if (signal == SIGTERM) return "SIGTERM";
    return "a signal";
}

}  // namespace pelk::cli
