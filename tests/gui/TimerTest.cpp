// Timers of the Qt shell: WM_TIMER in the queue at its period, also while a modal loop runs,
// until killed; a restarted or killed timer leaves none of its messages queued. The tests wait
// for what the timers post, never for a length of time.

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <optional>

#include "GuiSupport.h"

namespace pelk::guitest {
namespace {

// Runs timers of the Qt shell against one real window, whose procedure hands each WM_TIMER to a
// hook that a test may set. The first test lets a message box's modal loop deliver the messages
// and kills the timer from inside the hook. The second stays outside any modal loop, so the
// messages pile up and can be counted before and after a kill, a restart and the window's
// destruction.
constexpr unsigned kTimer = 7;

class GuiTimer : public ::testing::Test {
protected:
    void SetUp() override {
        WindowClass windowClass;
        windowClass.className = "TimerTest";
        windowClass.procedure = [this](WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
            // The hook is empty unless a test sets it; the message goes on to the default
            // procedure either way.
            if (message == WM_TIMER && onTimer) onTimer(wParam);
            return windows.defWindowProc(window, message, wParam, lParam);
        };
        ASSERT_TRUE(windows.registerClass(windowClass));
        MainWindowParams params;
        params.className = "TimerTest";
        params.title = "Timer";
        window = windows.createMainWindow(params);
        ASSERT_NE(window, 0u);
    }

    qt::QtWindows windows;
    WindowHandle window = 0;
    std::function<void(WParam)> onTimer;
};

TEST_F(GuiTimer, FiresAtItsPeriodWhileAModalRunsUntilKilled) {
    int fired = 0;
    int depthSeen = 0;
    onTimer = [&](WParam id) {
        EXPECT_EQ(id, kTimer);
        depthSeen = windows.modalDepth();
        if (++fired < 3) return;
        windows.killTimer(window, kTimer);
        closeModals();
    };
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { closeModals(); });
    guard.start(10000);

    windows.setTimer(window, kTimer, 20);
    EXPECT_EQ(windows.timerPeriod(window, kTimer), std::optional<unsigned>(20));
    windows.messageBox(window, "Waiting for the timer", "Timer", MB_OK);
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(depthSeen, 1) << "delivered inside the box's modal loop";
    EXPECT_EQ(windows.runningTimers(), 0u);
    EXPECT_EQ(windows.timerPeriod(window, kTimer), std::nullopt);

    // Outside a modal loop posted messages stay queued. A timer of three periods comes due:
    // by then the killed one would have posted again.
    windows.setTimer(window, kTimer + 1, 60);
    ASSERT_TRUE(QTest::qWaitFor([this] { return windows.queuedMessages() > 0; }, 10000));
    Message message;
    ASSERT_TRUE(windows.getMessage(message));
    EXPECT_EQ(message.message, static_cast<unsigned>(WM_TIMER));
    EXPECT_EQ(message.wParam, kTimer + 1) << "a killed timer posts nothing more";
    EXPECT_EQ(windows.queuedMessages(), 0u) << "a killed timer posts nothing more";
    windows.killTimer(window, kTimer + 1);
}

TEST_F(GuiTimer, RestartingOrKillingTakesBackItsQueuedMessages) {
    windows.setTimer(window, kTimer, 5);
    windows.setTimer(window, kTimer + 1, 5);
    ASSERT_TRUE(QTest::qWaitFor([this] { return windows.queuedMessages() >= 2; }, 10000));

    windows.killTimer(window, kTimer + 1);
    windows.setTimer(window, kTimer, 10000);
    EXPECT_EQ(windows.queuedMessages(), 0u);
    EXPECT_EQ(windows.runningTimers(), 1u);
    EXPECT_EQ(windows.timerPeriod(window, kTimer), std::optional<unsigned>(10000));

    windows.destroyWindow(window);
    EXPECT_EQ(windows.runningTimers(), 0u) << "a destroyed window's timers stop";
}

}  // namespace
}  // namespace pelk::guitest
