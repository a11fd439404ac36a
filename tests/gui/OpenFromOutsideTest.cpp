// `pelk FILE`, as a file manager or a shell runs it: the first start opens the window and shows
// FILE; a second start hands its file to that window and ends with what became of it.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "HandOver.h"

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

    // name is the file system's bytes, which need not be UTF-8.
    QString writeDump(const QByteArray& name, qsizetype size = 6) {
        const QString path = folder.filePath(QFile::decodeName(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray bytes(size, '\x01');
        bytes[0] = '\xF0';
        bytes[size - 1] = '\xF7';
        file.write(bytes);
        return path;
    }

    // Starts the first window, a demo, and waits until it listens for files.
    void startFirstWindow() {
        start(first, {"--demo"});
        const QString socket = folder.filePath("pelk-demo-tester");
        ASSERT_TRUE(QTest::qWaitFor([&] { return gui::windowListens(socket); }, 20000))
            << "the first window listens for files";
    }

    struct Ended {
        int exitCode = -1;
        std::string errors;
    };
    // A second start, to its end.
    Ended runSecond(const QStringList& arguments) {
        QProcess second;
        start(second, arguments);
        EXPECT_TRUE(second.waitForFinished(30000)) << "the second start ends by itself";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.readAllStandardOutput(), "");
        return {second.exitCode(), second.readAllStandardError().toStdString()};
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

TEST_F(GuiOpenFromOutside, TheSecondStartEndsWithWhatTheFirstWindowDidWithItsFile) {
    struct Case {
        const char* what;
        std::function<QStringList()> arguments;
        int exitCode;
        const char* said;  // in what the second start writes; "" for nothing at all
    };
    const std::vector<Case> cases = {
        {"a file shown, its name not UTF-8", [&] { return QStringList{"--demo", writeDump("bad\xFF\xFE.syx")}; }, 0, ""},
        {"a file sent at once", [&] { return QStringList{"--demo", "--send", writeDump("send.syx")}; }, 0, ""},
        {"a file that is not there", [&] { return QStringList{"--demo", folder.filePath("missing.syx")}; }, 1,
         "did not take the file: File Error: The file"},
        {"two files", [&] { return QStringList{"--demo", writeDump("a.syx"), writeDump("b.syx")}; }, 1,
         "one file at a time"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        // Each case has a window of its own: a refusal leaves its box open there.
        startFirstWindow();
        const Ended second = runSecond(row.arguments());
        EXPECT_EQ(second.exitCode, row.exitCode) << second.errors;
        if (std::string_view(row.said).empty()) {
            EXPECT_EQ(second.errors, "");
        } else {
            EXPECT_NE(second.errors.find(row.said), std::string::npos) << second.errors;
        }
        EXPECT_EQ(first.state(), QProcess::Running) << "the first window goes on";
        TearDown();
    }
}

TEST_F(GuiOpenFromOutside, AFileSentWhileTheWindowStillSendsIsRefusedWithItsBusyBox) {
    startFirstWindow();
    // 64 000 bytes at the pace of a MIDI cable take about 20 s.
    ASSERT_EQ(runSecond({"--demo", "--send", writeDump("long.syx", 64000)}).exitCode, 0);
    const Ended busy = runSecond({"--demo", "--send", writeDump("next.syx")});
    EXPECT_EQ(busy.exitCode, 1);
    EXPECT_NE(busy.errors.find("MIDI Output Busy"), std::string::npos) << busy.errors;

    // Its box is still open: a file handed now waits for it, and its start says so.
    QProcess waits;
    start(waits, {"--demo", writeDump("later.syx")});
    QByteArray said;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            said += waits.readAllStandardError();
            return said.contains("waits for an answer to a box");
        },
        20000))
        << said.toStdString();
    EXPECT_EQ(waits.state(), QProcess::Running);
    waits.kill();
    waits.waitForFinished(5000);
}

TEST_F(GuiOpenFromOutside, HelpPrintsTheOptionsAndOpensNoWindow) {
    QProcess help;
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    start(help, {"--help"});
    ASSERT_TRUE(help.waitForFinished(10000)) << "it ends by itself";
    EXPECT_EQ(help.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(help.exitCode(), 0);
    const QByteArray text = help.readAllStandardOutput();
    for (const char* option : {"--send", "--demo", "--probe-midi", "--version", "--help"})
        EXPECT_TRUE(text.contains(option)) << option << " in " << text.toStdString();
    EXPECT_EQ(help.readAllStandardError(), "");

    // The manual page has every option the help lists.
    QFile manual(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../data/pelk.1"));
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly)) << manual.fileName().toStdString();
    const QByteArray page = manual.readAll();
    int listed = 0;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.startsWith("--")) continue;
        ++listed;
        QByteArray option = trimmed.left(trimmed.indexOf(' '));
        EXPECT_TRUE(page.contains(".B " + option.replace("-", "\\-"))) << option.toStdString() << " in pelk(1)";
    }
    EXPECT_EQ(listed, 5);
}

TEST_F(GuiOpenFromOutside, AFileNamedWhileOnlyADemoRunsSaysSo) {
    startFirstWindow();
    QProcess real;
    real.setProcessChannelMode(QProcess::SeparateChannels);
    start(real, {writeDump("real.syx")});
    QByteArray said;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            said += real.readAllStandardError();
            return said.contains("only a Pelk demo runs");
        },
        20000))
        << said.toStdString();
    real.kill();
    real.waitForFinished(5000);
}
}  // namespace
}  // namespace pelk::guitest

#endif
