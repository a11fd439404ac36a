// Files dropped on the main window: one is sent as after the open dialog, several are refused,
// and the recent files appear at the foot of the Transmit File menu.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <vector>

#include "GuiSupport.h"
#include "core/Commands.h"

namespace pelk::guitest {
namespace {

using Bytes = std::vector<std::uint8_t>;

class GuiDrop : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString writeFile(const QString& name, const Bytes& bytes) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }

    // Drags the files over the client area and drops them there; whether the drag was taken.
    bool drop(const QStringList& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        QWidget* target = program.frame();
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }

    QTemporaryDir folder;
    QtProgram program;
};

// 300 bytes: F0, data bytes, F7.
Bytes dump() {
    Bytes bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 0x7F);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

TEST_F(GuiDrop, ADroppedFileReachesTheInstrumentByteExactAndIsListedAsRecent) {
    const Bytes file = dump();
    const QString path = writeFile("voices.syx", file);
    program.run({[&] { EXPECT_TRUE(drop({path})); },
                 [&] {
                     Bytes sent;
                     for (const Bytes& message : program.midi.longMessages())
                         sent.insert(sent.end(), message.begin(), message.end());
                     EXPECT_EQ(sent, file);
                     QAction* recent = program.frame()->commandAction(kCommandRecentFile);
                     ASSERT_NE(recent, nullptr) << "the file is listed at the foot of the menu";
                     EXPECT_EQ(recent->text(), "&1 " + path);
                     QMenu* transmit = topMenu(program.frame()->menuBar(), "Transmit &File       ");
                     ASSERT_NE(transmit, nullptr);
                     const QAction* clear = program.frame()->commandAction(kCommandClearReceiveBuffer);
                     EXPECT_EQ(transmit->actions().indexOf(recent), transmit->actions().indexOf(clear) + 2)
                         << "after Clear Receive Buffer and a separator, ahead of Quit";
                     program.windows.postQuitMessage(0);
                 }});
}

TEST_F(GuiDrop, TwoFilesDroppedAtOnceAreRefusedWithABoxAndNothingIsSent) {
    const QString first = writeFile("a.syx", dump());
    const QString second = writeFile("b.syx", dump());
    QString boxText;
    ModalWatcher watcher;
    watcher.then([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        boxText = box->text();
        box->accept();
    });
    program.run({[&] { EXPECT_TRUE(drop({first, second})); },
                 [&] {
                     EXPECT_EQ(boxText, "Pelk sends one file at a time: drop a single file to send it.");
                     EXPECT_TRUE(program.midi.longMessages().empty());
                     EXPECT_EQ(program.frame()->commandAction(kCommandRecentFile), nullptr);
                     program.windows.postQuitMessage(0);
                 }});
}

TEST_F(GuiDrop, ADragOfSomethingOtherThanLocalFilesIsNotTaken) {
    program.run({[&] {
        QMimeData data;
        data.setUrls({QUrl("https://example.org/voices.syx")});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(program.frame(), &enter);
        EXPECT_FALSE(enter.isAccepted());
        program.windows.postQuitMessage(0);
    }});
}

}  // namespace
}  // namespace pelk::guitest
