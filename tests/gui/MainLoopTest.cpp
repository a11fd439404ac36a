// The program on the Qt window system: start-up, the frame, painting, the loop and its
// accelerators, and the About box.

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest/QTest>

#include "GuiSupport.h"
#include "app/MainWindow.h"
#include "app/StatusBar.h"
#include "resources/Resources.h"

namespace pelk::guitest {
namespace {

TEST(GuiMainLoop, StartsAsAFixedFrameWithItsTitleIconAndPosition) {
    QtProgram program;
    const int exitCode = program.run({[&] {
        qt::MainFrame* frame = program.frame();
        // A failed ASSERT leaves only this lambda. The quit at its end is then not posted, and the
        // guard in QtProgram::run ends the program after 20 s.
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->isVisible());
        EXPECT_EQ(frame->windowTitle(), "Pelk");
        EXPECT_EQ(frame->frameGeometry().topLeft(), QPoint(96, 64));
        EXPECT_EQ(frame->frameGeometry().size(), QSize(416, 176));
        // Equal minimum and maximum sizes are what fix the frame, whatever the window manager
        // offers.
        EXPECT_EQ(frame->minimumSize(), frame->maximumSize()) << "the frame must not be resizable";
        const Qt::WindowFlags flags = frame->windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
        const QList<QSize> sizes = frame->windowIcon().availableSizes();
        for (const int size : {16, 32, 48, 64, 128, 256})
            EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
        program.windows.postQuitMessage(7);
    }});
    EXPECT_EQ(exitCode, 7);  // the loop returns the quit message's code
    EXPECT_EQ(program.windows.shows, 1);
}

TEST(GuiMainLoop, StatusBarReadsTheCountAndTheSecondPartIsEmpty) {
    QtProgram program;
    program.run({[&] {
                     qt::StatusBarWidget* bar = program.statusBar();
                     ASSERT_NE(bar, nullptr);
                     EXPECT_TRUE(bar->isVisible());
                     // Each number is the right edge of a part; -1 runs the last part to the end
                     // of the bar, as the checks on partRect show.
                     EXPECT_EQ(bar->parts(), (std::vector<int>{262, -1}));
                     // QRect::right() is the last pixel inside the rectangle, so a part that ends
                     // at 262 reports 261.
                     EXPECT_EQ(bar->partRect(0).right() + 1, 262);
                     EXPECT_EQ(bar->partRect(1).right() + 1, bar->width());
                     EXPECT_FALSE(bar->isSimple());
                     EXPECT_EQ(bar->partText(0), "Bytes Received 0");
                     EXPECT_EQ(bar->partText(1), "");
                     EXPECT_EQ(bar->y() + bar->height(), program.frame()->height())
                         << "the bar sits at the bottom";

                     // 512 bytes of a dump still going on: two full buffers, no end yet.
                     std::vector<std::uint8_t> bytes(512, 0x10);
                     bytes.front() = 0xF0;
                     program.midi.receive(bytes);
                 },
                 [&] {
                     // Looked at in a step of its own: getMessage starts it only once the queue is
                     // empty, so the messages caused by the received bytes have been handled by
                     // then.
                     EXPECT_EQ(program.app.state.capture.bytesReceived, 512);
                     EXPECT_EQ(program.statusBar()->partText(0), "Bytes Received 512");
                     EXPECT_EQ(program.statusBar()->partText(1), "");
                     program.windows.postQuitMessage(0);
                 }});
}

TEST(GuiMainLoop, PaintsTheClientTextCentredFromTheTopOnTheWindowColour) {
    QtProgram program;
    program.run({[&] {
        QWidget* client = program.frame()->clientArea();
        // Start-up may have painted already, so the log is emptied to leave just the drawing done
        // by grab().
        program.windows.drawn.clear();
        // grab() renders the widget before it returns, so the call to drawText can be checked on
        // the next line.
        const QImage image = client->grab().toImage();
        ASSERT_EQ(program.windows.drawn.size(), 1u);
        const DrawnText& drawn = program.windows.drawn.front();
        EXPECT_EQ(drawn.text, program.app.state.clientText.text());
        EXPECT_NE(drawn.text.find("Out Device = Pelk Virtual Out"), std::string::npos);
        // Masked, so other format flags may be set as well.
        EXPECT_EQ(drawn.format & DT_CENTER, DT_CENTER);
        EXPECT_EQ(drawn.rect.left, 0);
        EXPECT_EQ(drawn.rect.top, 0);
        EXPECT_EQ(drawn.rect.right, client->width());

        // Ink lies in the upper part of the area and is balanced about the middle.
        const QRgb background = client->palette().color(QPalette::Base).rgb();
        int inkRows = 0;
        // Starting values outside the image: the first ink pixel found replaces both, and without
        // ink right stays at -1.
        int left = image.width();
        int right = -1;
        for (int y = 0; y < image.height(); ++y) {
            bool ink = false;
            for (int x = 0; x < image.width(); ++x) {
                // Whatever differs from the background counts as ink, the blended edges of letters
                // included.
                if (image.pixel(x, y) == background) continue;
                ink = true;
                left = std::min(left, x);
                right = std::max(right, x);
            }
            inkRows += ink ? 1 : 0;
        }
        EXPECT_GT(inkRows, 0);
        // Background at the middle of the last row means the text does not fill the area down to
        // the bottom, which fits text laid out from the top.
        EXPECT_EQ(image.pixel(image.width() / 2, image.height() - 1), background);
        // The middle of the ink may be off by a twentieth of the width. In an image 400 wide, ink
        // from 110 to 300 has its middle at 205, 5 from 200 and within the 20 allowed.
        EXPECT_LE(std::abs((left + right) / 2 - image.width() / 2), image.width() / 20);
        program.windows.postQuitMessage(0);
    }});
}

TEST(GuiMainLoop, TheCloseBoxAsksTheCoreWhichSavesTheSettingsAndEndsTheProgram) {
    QtProgram program;
    const int exitCode = program.run({[&] {
        // Closing only queues a message. Both checks below have to be made in this step, before
        // the loop gets to take it.
        program.frame()->close();
        EXPECT_TRUE(program.frame()->isVisible()) << "the window stays until the core ends the program";
        EXPECT_EQ(program.windows.queuedMessages(), 1u);
    }});
    // No step posts a quit here, so a result of 0 means the core ended the program itself; the
    // guard would have given -1.
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(program.windows.dispatchedCount(WM_CLOSE), 1u);
    EXPECT_TRUE(program.registry.hasKey(std::string(kSettingsKey)));
}

TEST(GuiMainLoop, WithoutMidiOutputOneBoxShowsAndTheWindowNeverAppears) {
    QtProgram program;
    // Replaces the devices set by the QtProgram constructor, and has to be done before run, since
    // the program looks for them as it starts.
    program.midi.setOutputDevices({});
    program.midi.setInputDevices({});
    ModalWatcher watcher;
    watcher.then([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "No MIDI output device found.");
        EXPECT_EQ(box->windowTitle(), "Not Installed?");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        // Ends the box's own loop; without it run would be stuck until the guard stepped in.
        box->button(QMessageBox::Ok)->click();
    });
    // No steps are needed, as the program is expected to end before its main loop would play them.
    EXPECT_EQ(program.run({}), 0);
    EXPECT_EQ(watcher.seen(), 1);
    EXPECT_EQ(program.windows.shows, 0);
    EXPECT_EQ(program.windows.mainFrame(program.window()), nullptr);
}

// Presses a key in the main window as the user would: through the platform's input path,
// which a modal window blocks.
void press(QtProgram& program, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(program.frame()->windowHandle(), key, modifiers);
}

// Each accelerator starts its command from the main loop, seen by what the command does.
TEST(GuiMainLoop, EachAcceleratorStartsItsCommandFromTheMainLoop) {
    QtProgram program;
    ModalWatcher watcher;
    std::vector<QString> modals;
    // Closing each dialog as it appears lets the command return, so the main loop can reach the
    // next step. The titles are kept in order as evidence of which command ran.
    watcher.otherwise([&](QWidget* modal) {
        modals.push_back(modal->windowTitle());
        closeModals();
    });
    auto checked = [&](unsigned command) { return program.frame()->commandAction(command)->isChecked(); };
    // Each step checks the effect of the key before it and then presses the next. A key pressed in
    // a step is acted on only after the step returns, so its effect cannot be checked in the same
    // one.
    program.run({
        [&] { press(program, Qt::Key_N, Qt::ControlModifier); },
        [&] {
            EXPECT_TRUE(checked(kCommandRemapOn));
            EXPECT_FALSE(checked(kCommandRemapOff));
            press(program, Qt::Key_F, Qt::ControlModifier);
        },
        [&] {
            EXPECT_FALSE(checked(kCommandRemapOn));
            EXPECT_TRUE(checked(kCommandRemapOff));
            press(program, Qt::Key_O, Qt::ControlModifier);
        },
        [&] {
            EXPECT_EQ(modals, std::vector<QString>{"Transmit SysEx File"}) << "Transmit asks for a file";
            press(program, Qt::Key_C, Qt::ControlModifier);
        },
        [&] {
            EXPECT_EQ(modals, (std::vector<QString>{"Transmit SysEx File", "Korg Prophecy: Current Voice"}))
                << "the Prophecy request, its dialog titled with the instrument";
            press(program, Qt::Key_M, Qt::ControlModifier);
        },
        [&] { press(program, Qt::Key_Escape, Qt::NoModifier); },
        [&] {
            // Ctrl with N, F, O, C and M, then Escape, makes six keys with one menu fetch each.
            EXPECT_EQ(program.windows.menuFetches, 6) << "six commands were routed, Escape's Stop the last";
            EXPECT_EQ(program.windows.dispatchedCount(WM_KEYDOWN), 0u) << "an accelerator is not dispatched";
            EXPECT_EQ(program.midi.longMessages().size(), 0u) << "the cancelled request sent nothing";
            program.windows.postQuitMessage(0);
        },
    });
}

TEST(GuiMainLoop, KeysWithoutAnAcceleratorAreDispatchedAsKeys) {
    QtProgram program;
    program.run({[&] {
                     // All three keys go in during one step and wait in the queue together, so the
                     // next step sees them in the order they were pressed.
                     press(program, Qt::Key_O, Qt::NoModifier);
                     // Ctrl+O alone is an accelerator. With Shift added it must stay a plain key,
                     // so the modifiers have to match exactly and not merely include Ctrl.
                     press(program, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
                     press(program, Qt::Key_Q, Qt::ControlModifier);
                 },
                 [&] {
                     EXPECT_EQ(program.windows.menuFetches, 0);
                     ASSERT_EQ(program.windows.dispatchedCount(WM_KEYDOWN), 3u);
                     std::vector<std::pair<WParam, LParam>> keys;
                     for (const Message& message : program.windows.dispatched) {
                         // The log holds every dispatched message, so other kinds are passed over.
                         if (message.message != WM_KEYDOWN) continue;
                         EXPECT_EQ(message.window, program.window());
                         keys.emplace_back(message.wParam, message.lParam);
                     }
                     EXPECT_EQ(keys, (std::vector<std::pair<WParam, LParam>>{
                                         {'O', 0}, {'O', kKeyControl | kKeyShift}, {'Q', kKeyControl}}));
                     program.windows.postQuitMessage(0);
                 }});
}

TEST(GuiMainLoop, AboutBoxAndNoAcceleratorWhileItIsOpen) {
    QtProgram program;
    ModalWatcher watcher;
    // Stays at -1 if the handler never reaches the count, which the check after run would then
    // report.
    int fetchesWhileOpen = -1;
    watcher.then([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "Pelk    SysEx Librarian");
        EXPECT_TRUE(box->text().startsWith("Version 4.16  ")) << box->text().toStdString();
        EXPECT_GT(box->text().size(), 14);
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->parentWidget(), program.frame());

        // Counted with the box open, so the About command's own fetch is included and later checks
        // look only for a change.
        fetchesWhileOpen = program.windows.menuFetches;
        press(program, Qt::Key_O, Qt::ControlModifier);  // the box blocks the main window
        EXPECT_EQ(program.windows.queuedMessages(), 0u);
        // A key press already queued is dispatched by the box's loop, untranslated.
        program.windows.postMessage(program.window(), WM_KEYDOWN, 'M', kKeyControl);
        // Put off to a later turn of the box's loop, so that loop can take the posted key first.
        // With the box as context, the call is dropped if the box is destroyed.
        QTimer::singleShot(0, box, [&, box] {
            EXPECT_EQ(program.windows.queuedMessages(), 0u);
            // An unchanged count together with one dispatched key shows that Ctrl+M went through
            // as a plain key and started no command.
            EXPECT_EQ(program.windows.menuFetches, fetchesWhileOpen);
            EXPECT_EQ(program.windows.dispatchedCount(WM_KEYDOWN), 1u);
            box->button(QMessageBox::Ok)->click();
        });
    });
    int fetchesAfter = -1;
    // The box opened by this command holds up the main loop, so the second step runs only after
    // the handler has clicked OK.
    program.run({[&] { program.frame()->commandAction(kCommandAbout)->trigger(); },
                 [&] {
                     EXPECT_EQ(watcher.seen(), 1);
                     fetchesAfter = program.windows.menuFetches;
                     press(program, Qt::Key_N, Qt::ControlModifier);
                 },
                 [&] {
                     EXPECT_EQ(program.windows.menuFetches, fetchesAfter + 1)
                         << "the accelerator works again";
                     program.windows.postQuitMessage(0);
                 }});
    EXPECT_EQ(fetchesWhileOpen, 1);  // the About command itself
}

}  // namespace
}  // namespace pelk::guitest
