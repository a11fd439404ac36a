// Files dropped on the main window: one is shown in a message view whose button sends it as after
// the open dialog, several are refused, and the recent files appear at the foot of the Transmit
// File menu.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <vector>

#include "GuiSupport.h"
#include "core/Commands.h"
#include "platform/qt/DialogWindow.h"
#include "platform/qt/MessageView.h"

namespace pelk::guitest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Google Test builds a new fixture for every test, so each one starts with its own empty folder
// and its own program, and no recent file or held hand-over carries over from another test.
class GuiDrop : public ::testing::Test {
protected:
    // A fatal failure here makes Google Test skip the test body, so no test runs without a folder
    // to write in.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // The check is EXPECT because ASSERT needs a function returning void; the path comes back even
    // when the open failed. The QFile closes as it goes out of scope, so the bytes are on disk
    // before the caller hands the path on.
    QString writeFile(const QString& name, const Bytes& bytes) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }

    // Drags the files over the client area and drops them there; whether the drag was taken.
    bool drop(const QStringList& paths) {
        // The events only point at the mime data. It can live on the stack because sendEvent
        // returns after the target has handled the event.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        QWidget* target = program.frame();
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // A drag that was not accepted gets no drop, as with a real drag, so false can mean that
        // either the drag or the drop was turned down.
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }

    // Declared before the program and so destroyed after it: the files still exist while the
    // program is torn down.
    QTemporaryDir folder;
    QtProgram program;
};

// 300 bytes: F0, data bytes, F7.
Bytes dump() {
    Bytes bytes(300);
    // The remainder stays within 0x00 to 0x7E, so no status byte can cut the message short: index
    // 126 gives 0x7E and index 127 starts again at 0. The two ends are then overwritten.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 0x7F);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

TEST_F(GuiDrop, ADroppedFileIsShownAndReachesTheInstrumentByteExactFromItsViewAndIsListedAsRecent) {
    const Bytes file = dump();
    const QString path = writeFile("voices.syx", file);
    program.run({[&] { EXPECT_TRUE(drop({path})); },
                 [&] {
                     EXPECT_TRUE(program.midi.longMessages().empty()) << "a drop sends nothing by itself";
                     // The count is asserted before views[0] is used; a failed ASSERT leaves only
                     // this lambda, not the whole test.
                     const std::vector<qt::MessageView*> views = program.windows.messageViews();
                     ASSERT_EQ(views.size(), 1u);
                     EXPECT_EQ(views[0]->windowTitle(), "voices.syx");
                     QPushButton* send = views[0]->sendButton();
                     ASSERT_NE(send, nullptr);
                     // The expected text is built from the program's current output name, so the
                     // test depends on no particular port.
                     EXPECT_EQ(send->text().toStdString(),
                               "Send to " + std::string(program.app.state.clientText.outputName()));
                     send->click();
                 },
                 [&] {
                     Bytes sent;
                     // The long messages are joined before comparing, so the test fixes the bytes
                     // and their order but not how many messages carry them.
                     for (const Bytes& message : program.midi.longMessages())
                         sent.insert(sent.end(), message.begin(), message.end());
                     EXPECT_EQ(sent, file);
                     QAction* recent = program.frame()->commandAction(kCommandRecentFile);
                     ASSERT_NE(recent, nullptr) << "the file is listed at the foot of the menu";
                     // The ampersand makes 1 the entry's shortcut key in the menu; the full path
                     // follows, not just the file name.
                     EXPECT_EQ(recent->text(), "&1 " + path);
                     QMenu* transmit = topMenu(program.frame()->menuBar(), "Transmit &File       ");
                     ASSERT_NE(transmit, nullptr);
                     EXPECT_EQ(transmit->actions().back(), recent);
                     program.windows.postQuitMessage(0);
                 }});
}

TEST_F(GuiDrop, FilesHandedWhileABoxIsOpenWaitAndAreHandledOneAtATimeAfterIt) {
    const QString first = writeFile("a.syx", dump());
    const QString second = writeFile("b.syx", dump());
    const QString missing = folder.filePath("gone.syx");
    int waitingTold = 0;
    std::vector<std::pair<LResult, std::string>> answers;
    // Makes a fresh pair of callbacks for each hand-over, all writing to the same counter and
    // list. They hold references to these locals, which therefore have to outlive the run. The
    // text is copied out of its view so that it can be compared later.
    const auto talk = [&] {
        qt::QtWindows::HandOverTalk made;
        made.waiting = [&] { ++waitingTold; };
        made.done = [&](LResult result, std::string_view said) { answers.emplace_back(result, std::string(said)); };
        return made;
    };
    // Starts at a value that is no real depth, so the check for 1 below also fails if the second
    // box never opens.
    int depthAtSecondBox = -1;
    ModalWatcher watcher;
    watcher.then([&](QWidget* modal) {
        // The About box is open: three hand-overs come meanwhile.
        program.windows.handFiles(program.window(), {missing.toStdString()}, 0, talk());
        program.windows.handFiles(program.window(), {first.toStdString()}, 0, talk());
        program.windows.handFiles(program.window(), {second.toStdString()}, 0, talk());
        // Gives the event loop a chance to handle the files too early; without it, finding no view
        // here would prove little.
        processEvents();
        EXPECT_EQ(program.windows.messageViews().size(), 0u) << "nothing is handled inside the box";
        EXPECT_EQ(program.windows.heldHandOvers(), 3u);
        qobject_cast<QMessageBox*>(modal)->accept();
    });
    watcher.then([&](QWidget* modal) {
        // Kept for the last step. A depth of 1 means this box stands alone, while 2 would mean it
        // had opened inside the About box.
        depthAtSecondBox = program.windows.modalDepth();
        // One answer means the missing file has been refused while the other two still wait their
        // turn: the starter hears of the refusal before the user closes the box.
        EXPECT_EQ(answers.size(), 1u) << "the refusal is told as its box opens";
        modal->close();
    });
    program.run({[&] { program.app.windows.postMessage(program.window(), WM_COMMAND, makeWParam(kCommandAbout, 0), 0); },
                 [&] {
                     EXPECT_EQ(waitingTold, 3);
                     EXPECT_EQ(depthAtSecondBox, 1) << "the file box opened alone, not over the About box";
                     ASSERT_EQ(answers.size(), 3u);
                     EXPECT_EQ(answers[0].first, 0);
                     // Searching backwards from position 0 can match only at the start, so this
                     // checks a prefix and leaves the rest of the message free.
                     EXPECT_EQ(answers[0].second.rfind("File Error: The file \"" + missing.toStdString() +
                                                           "\" was not loaded",
                                                       0),
                               0u)
                         << answers[0].second;
                     EXPECT_EQ(answers[1], (std::pair<LResult, std::string>{1, ""}));
                     EXPECT_EQ(answers[2], (std::pair<LResult, std::string>{1, ""}));
                     // Three hand-overs give two views, because the missing file gets none.
                     EXPECT_EQ(program.windows.messageViews().size(), 2u);
                     EXPECT_TRUE(program.midi.longMessages().empty());
                     program.windows.postQuitMessage(0);
                 }});
}

TEST_F(GuiDrop, AFileHandedToSendWaitsForItsRemapDialogAndABoxInsideThatDialogRefusesNothing) {
    // An FB-01 voice bank dump, sent with Remap On Send: its dialog asks for the bank.
    const QString path = writeFile("fb01.syx", {0xF0, 0x43, 0x75, 0x00, 0x00, 0x00, 0x02, 0x11, 0xF7});
    int waitingTold = 0;
    std::vector<std::pair<LResult, std::string>> answers;
    qt::QtWindows::HandOverTalk talk;
    talk.waiting = [&] { ++waitingTold; };
    talk.done = [&](LResult result, std::string_view said) { answers.emplace_back(result, std::string(said)); };
    QString boxText;
    ModalWatcher watcher;
    watcher.then([&](QWidget* modal) {
        auto* dialog = dynamic_cast<qt::DialogWindow*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Remap On Send: where the file will go");
        // No box was open when the file was handed over, so this one call comes from the file's
        // own dialog.
        EXPECT_EQ(waitingTold, 1) << "the starter is told to wait for the dialog";
        // 9 lies outside the 1 to 7 the field takes, so OK opens a box and leaves the dialog open
        // for a second try.
        qobject_cast<QLineEdit*>(dialog->control(1018))->setText("9");
        qobject_cast<QPushButton*>(dialog->control(IDOK))->click();  // the box comes and goes
        EXPECT_TRUE(answers.empty()) << "a box inside the dialog is no refusal of the file";
        qobject_cast<QLineEdit*>(dialog->control(1018))->setText("3");
        qobject_cast<QPushButton*>(dialog->control(IDOK))->click();
    });
    // Runs nested inside the handler above: the first click on OK does not return until this box
    // has been closed.
    watcher.then([&](QWidget* modal) {
        boxText = qobject_cast<QMessageBox*>(modal)->text();
        modal->close();
    });
    // Remap On Send is switched on in a step of its own, ahead of the hand-over, since the dialog
    // depends on it.
    program.run({[&] {
                     program.app.windows.postMessage(program.window(), WM_COMMAND, makeWParam(40009, 0), 0);
                 },
                 [&] { program.windows.handFiles(program.window(), {path.toStdString()}, kHandOverSend, talk); },
                 [&] {
                     EXPECT_EQ(boxText, "\"Which Preset Bank\" takes a whole number from 1 to 7.");
                     // Exactly one answer, and it is 1: the box for the 9 neither counted as a
                     // refusal nor produced an answer of its own.
                     EXPECT_EQ(answers, (std::vector<std::pair<LResult, std::string>>{{1, ""}}));
                     ASSERT_EQ(program.midi.longMessages().size(), 1u);
                     EXPECT_EQ(program.midi.longMessages()[0].at(6), 0x02) << "bank 3";
                     program.windows.postQuitMessage(0);
                 }});
}

TEST_F(GuiDrop, AWindowOnItsWayOutTellsTheStarterItIsClosingAndLeavesNoHandOverUnanswered) {
    const QString path = writeFile("a.syx", dump());
    std::vector<LResult> answers;
    const auto talk = [&] {
        qt::QtWindows::HandOverTalk made;
        made.done = [&](LResult result, std::string_view) { answers.push_back(result); };
        return made;
    };
    program.run({[&] {
                     // Set by hand while the main loop still runs, so the hand-over meets a window
                     // that exists but is already closing.
                     program.app.state.ports.portState = PortState::Quitting;
                     program.windows.handFiles(program.window(), {path.toStdString()}, 0, talk());
                 },
                 [&] {
                     EXPECT_EQ(answers, std::vector<LResult>{kHandOverClosing});
                     EXPECT_TRUE(program.windows.messageViews().empty());
                     program.app.state.ports.portState = PortState::Running;
                     program.windows.postQuitMessage(0);
                 }});
    // One that comes after the main loop has ended is answered the same way.
    program.windows.handFiles(program.window(), {path.toStdString()}, 0, talk());
    // With the main loop over, nothing else would take up a hand-over that is still held, so this
    // call answers what is left. The list must grow from one answer to two; a third would mean one
    // hand-over was answered twice.
    program.windows.answerHeldHandOvers(kHandOverClosing);
    EXPECT_EQ(answers, (std::vector<LResult>{kHandOverClosing, kHandOverClosing}));
    EXPECT_EQ(program.windows.heldHandOvers(), 0u);
}

TEST_F(GuiDrop, TwoFilesDroppedAtOnceAreRefusedWithABoxAndNothingIsSent) {
    const QString first = writeFile("a.syx", dump());
    const QString second = writeFile("b.syx", dump());
    QString boxText;
    ModalWatcher watcher;
    watcher.then([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        // Copied while the box is open, because the check comes in a later step when the box may
        // be gone.
        boxText = box->text();
        box->accept();
    });
    // The drop itself is accepted even with two files; the refusal comes afterwards, as the box.
    program.run({[&] { EXPECT_TRUE(drop({first, second})); },
                 [&] {
                     EXPECT_EQ(boxText, "Pelk sends one file at a time: drop a single file to send it.");
                     EXPECT_TRUE(program.midi.longMessages().empty());
                     // No action for the first recent entry means that refused files are not
                     // listed.
                     EXPECT_EQ(program.frame()->commandAction(kCommandRecentFile), nullptr);
                     program.windows.postQuitMessage(0);
                 }});
}

TEST_F(GuiDrop, ADragOfSomethingOtherThanLocalFilesIsNotTaken) {
    program.run({[&] {
        QMimeData data;
        // The name ends in .syx like a file that would be taken, so what sets it apart is that the
        // URL is not local.
        data.setUrls({QUrl("https://example.org/voices.syx")});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(program.frame(), &enter);
        EXPECT_FALSE(enter.isAccepted());
        program.windows.postQuitMessage(0);
    }});
}

}  // namespace
}  // namespace pelk::guitest
