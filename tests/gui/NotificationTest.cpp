// Notifications posted from a driver's own thread reach the window procedure on the GUI
// thread, also while a modal dialog, message box or file dialog is open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <thread>

#include "GuiSupport.h"
#include "platform/qt/DialogWindow.h"

namespace pelk::guitest {
namespace {

// The test parameter: each value names one call that blocks in a modal loop of its own, and the
// posted message has to get through that loop.
enum class Modal { Dialog, MessageBox, OpenFileDialog };

class GuiNotification : public ::testing::TestWithParam<Modal> {};

// The order of events is the test: the step opens the modal and blocks, the watcher starts the
// driver thread, its message reaches onDefault on the GUI thread, and onDefault closes the modal.
// Only then does the step go on and quit.
TEST_P(GuiNotification, PostedFromAnotherThreadArrivesWhileTheModalIsOpen) {
    QtProgram program;
    const std::thread::id guiThread = std::this_thread::get_id();
    std::thread driver;
    bool openWhenDelivered = false;
    std::intptr_t dialogResult = 0;

    auto postFromDriverThread = [&] {
        // Started from the watcher's callback, so the message cannot be posted before the modal is
        // open.
        driver = std::thread(
            [&program] { program.windows.postMessage(program.window(), MM_MIM_DATA, 0x1234, 0x90); });
    };
    // Other messages arrive here too, so all but the one under test are passed over.
    program.windows.onDefault = [&](const Message& message) {
        if (message.message != MM_MIM_DATA) return;
        QWidget* modal = QApplication::activeModalWidget();
        // Recorded before the modal is closed below, since closing it would change the answer.
        openWhenDelivered = modal != nullptr && modal->isVisible();
        if (auto* dialog = dynamic_cast<qt::DialogWindow*>(modal)) {
            // A dialog from dialogBox is ended through its handle with 42, and that number must
            // come back as dialogBox's return value. The message box and the file dialog are plain
            // QDialogs here and are rejected.
            program.windows.endDialog(program.windows.handleOf(dialog), 42);
        } else if (auto* other = qobject_cast<QDialog*>(modal)) {
            other->reject();
        }
    };

    ModalWatcher watcher;
    watcher.then([&](QWidget*) { postFromDriverThread(); });
    program.run({[&] {
        const WindowHandle window = program.window();
        OpenFileName record;
        char file[512] = "";
        record.file = file;
        record.fileCapacity = sizeof file;
        switch (GetParam()) {
        case Modal::Dialog:
            // The dialog procedure returns 0 for everything and closes nothing, so the 42 can only
            // come from the notification.
            dialogResult = program.windows.dialogBox(
                "IDD_MIDIDEVICES_DIALOG", window, [](WindowHandle, unsigned, WParam, LParam) { return 0; });
            break;
        case Modal::MessageBox: program.windows.messageBox(window, "Waiting", "Test", MB_OK); break;
        case Modal::OpenFileDialog: program.windows.getOpenFileName(record); break;
        }
        program.windows.postQuitMessage(0);
    }});
    // The thread is joined before the assertions because a failed ASSERT leaves the test, and
    // destroying a joinable std::thread terminates the process. If the modal never opened, no
    // thread was started and there is nothing to join.
    if (driver.joinable()) driver.join();

    std::vector<DefaultedMessage> delivered;
    for (const DefaultedMessage& entry : program.windows.defaulted) {
        if (entry.message.message == MM_MIM_DATA) delivered.push_back(entry);
    }
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].thread, guiThread);
    // Shows that the message was handled inside the modal loop and not after it had ended.
    EXPECT_EQ(delivered[0].modalDepth, 1);
    EXPECT_EQ(delivered[0].message.window, program.window());
    EXPECT_EQ(delivered[0].message.wParam, 0x1234u);
    EXPECT_EQ(delivered[0].message.lParam, 0x90);
    EXPECT_TRUE(openWhenDelivered);
    if (GetParam() == Modal::Dialog) {
        EXPECT_EQ(dialogResult, 42);
    }
}

// Gives each instance a readable name in the test list. GoogleTest accepts only letters, digits
// and underscores there, and no duplicates.
std::string modalName(const ::testing::TestParamInfo<Modal>& info) {
    switch (info.param) {
    case Modal::Dialog: return "Dialog";
    case Modal::MessageBox: return "MessageBox";
    case Modal::OpenFileDialog: return "OpenFileDialog";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(EveryModalLoop, GuiNotification,
                         ::testing::Values(Modal::Dialog, Modal::MessageBox, Modal::OpenFileDialog),
                         modalName);

TEST(GuiNotificationOrder, ManyThreadsPostAndEveryMessageArrivesOnceInOrderPerThread) {
    QtProgram program;
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::vector<WParam>> received(kThreads);
    program.windows.onDefault = [&](const Message& message) {
        if (message.message != MM_MIM_DATA) return;
        // lParam carries the thread's number and wParam its running count, so message 5 of thread
        // 2 is appended as 5 to received[2]. The lists need no lock because they are filled on the
        // GUI thread alone.
        received[static_cast<std::size_t>(message.lParam)].push_back(message.wParam);
        std::size_t total = 0;
        for (const auto& list : received) total += list.size();
        // The program ends once 4 * 200 = 800 messages have arrived, in whatever order the threads
        // took turns.
        if (total == kThreads * kEach) program.windows.postQuitMessage(0);
    };
    std::vector<std::thread> threads;
    program.run({[&] {
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value, since the loop changes t while the threads
            // run.
            threads.emplace_back([&program, t] {
                for (int i = 0; i < kEach; ++i) {
                    program.windows.postMessage(program.window(), MM_MIM_DATA, static_cast<WParam>(i), t);
                }
            });
        }
    }});
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(received[static_cast<std::size_t>(t)].size(), static_cast<std::size_t>(kEach));
        // With exactly 200 entries and entry i equal to i, nothing was lost, doubled or overtaken
        // within a thread. The order between threads is left open.
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(received[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)],
                      static_cast<WParam>(i));
    }
}

}  // namespace
}  // namespace pelk::guitest
