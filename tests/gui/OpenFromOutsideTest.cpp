// `pelk FILE`, as a file manager or a shell runs it: the first start opens the window and sends
// FILE; a second start hands its file to that window and ends.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifdef PELK_BINARY

namespace pelk::guitest {
namespace {

class GuiOpenFromOutside : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_RUNTIME_DIR", folder.path());
        environment.insert("HOME", folder.path());
        environment.insert("USER", "tester");
    }

    void TearDown() override {
        if (first.state() == QProcess::NotRunning) return;
        first.terminate();
        if (!first.waitForFinished(5000)) first.kill();
        first.waitForFinished(5000);
    }

    QString writeDump(const QString& name) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\xF0\x43\x10\x01\x02\xF7", 6));
        return path;
    }

    void start(QProcess& process, const QStringList& arguments) {
        process.setProcessEnvironment(environment);
        process.setProgram(QStringLiteral(PELK_BINARY));
        process.setArguments(arguments);
        process.start();
        ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
    }

    QTemporaryDir folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess first;
};

TEST_F(GuiOpenFromOutside, TheSecondStartHandsItsFileToTheFirstWindowWhichSendsItAndEnds) {
    const QString socket = folder.filePath("pelk-demo-tester");
    // The first window starts without a file of its own, so that nothing of its own is on the
    // way when the second file comes (that would get the busy box).
    start(first, {"--demo"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 20000))
        << "the first window listens for files";

    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    start(second, {"--demo", writeDump("second.syx")});
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second start ends by itself";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << "the first window answered that it sends the file: "
                                    << second.readAll().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running) << "the first window goes on";
    EXPECT_EQ(second.readAll(), "") << "nothing to report";
}

}  // namespace
}  // namespace pelk::guitest

#endif
