// Ctrl+C and the console's close on Windows: the console's handler runs on a thread of its own,
// so it posts Stop Transmission itself; Ctrl+C counts as SIGINT, Ctrl+Break and close as SIGTERM.

#include "StopSignals.h"

#include <windows.h>

#include <csignal>

#include "core/Commands.h"
#include "core/Messages.h"

namespace pelk::cli {

namespace {

MessageQueue* stopQueue = nullptr;
WindowHandle stopWindow = 0;
std::atomic<int>* stopCaught = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (stopQueue == nullptr) return FALSE;
    const int signal = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    int none = 0;
    stopCaught->compare_exchange_strong(none, signal);
    stopQueue->postMessage(stopWindow, WM_COMMAND, makeWParam(kCommandStopTransmission, 0), 0);
    return TRUE;
}

}  // namespace

StopSignals::StopSignals(MessageQueue& queue, WindowHandle window) {
    if (stopQueue != nullptr) return;
    stopQueue = &queue;
    stopWindow = window;
    stopCaught = &caught_;
    armed_ = ::SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
    if (!armed_) stopQueue = nullptr;
}

StopSignals::~StopSignals() {
    if (!armed_) return;
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    stopQueue = nullptr;
}

void StopSignals::watch(MessageQueue&, WindowHandle) {}

int signalExitStatus(int signal) { return 128 + signal; }

const char* signalName(int signal) {
    if (signal == SIGINT) return "SIGINT";
    if (signal == SIGTERM) return "SIGTERM";
    return "a signal";
}

}  // namespace pelk::cli
