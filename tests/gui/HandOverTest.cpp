// Files named to a second start of Pelk reach the window that runs, over the user's local socket.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "HandOver.h"

namespace pelk::guitest {
namespace {

using gui::HandOverResult;
using gui::HandOverServer;

// Both ends of the connection live in one test process, on a socket inside the test's own
// temporary folder.
class GuiHandOver : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Runs the starter's side on a thread of its own while this thread's loop serves the window's.
    HandOverResult handOver(const std::vector<std::string>& paths, int answerTimeoutMs = 5000) {
        // The starter's call blocks until it has an answer or gives up, so it cannot share a
        // thread with the window's side.
        std::future<HandOverResult> result = std::async(std::launch::async, [&] {
            return gui::handToRunningWindow(name, paths, answerTimeoutMs);
        });
        // qWait runs this thread's event loop, which the server needs to accept, read and reply.
        // Blocking on the future here would leave the starter without an answer.
        while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QTest::qWait(5);
        return result.get();
    }

    QTemporaryDir folder;
    // Built from folder, which must therefore stay declared first.
    QString name = folder.filePath("pelk-test");
};

TEST_F(GuiHandOver, ThePathsReachTheWindowMadeAbsoluteAndItsAnswerComesBack) {
    std::vector<std::vector<std::string>> delivered;
    bool answer = true;
    HandOverServer server([&](std::vector<std::string> paths, HandOverServer::Reply reply) {
        delivered.push_back(std::move(paths));
        reply(answer);
    });
    QString reason;
    ASSERT_TRUE(server.listen(name, reason)) << reason.toStdString();

    const std::string relative = "voices.syx";
    // The line break must arrive intact, so paths cannot be split at line ends on the way.
    const std::string odd = "/tmp/a file\nwith a line break.syx";
    EXPECT_EQ(handOver({relative, odd}), HandOverResult::Sent);
    ASSERT_EQ(delivered.size(), 1u);
    const std::string expected = QDir::current().absoluteFilePath("voices.syx").toStdString();
    EXPECT_EQ(delivered[0], (std::vector<std::string>{expected, odd}));

    // The server's handler reads this by reference. The refusal comes back as NotSent even though
    // the paths were delivered, which the count of 2 confirms.
    answer = false;
    EXPECT_EQ(handOver({odd}), HandOverResult::NotSent);
    EXPECT_EQ(delivered.size(), 2u);
}

TEST_F(GuiHandOver, AWindowThatHasNotAnsweredInTimeStillHasTheFile) {
    // Keeps the reply alive past the handler, so the connection stays open and unanswered while
    // the starter's 200 ms run out.
    HandOverServer::Reply held;
    HandOverServer server([&](std::vector<std::string>, HandOverServer::Reply reply) { held = std::move(reply); });
    QString reason;
    ASSERT_TRUE(server.listen(name, reason));
    EXPECT_EQ(handOver({"/tmp/x.syx"}, 200), HandOverResult::NoAnswer);
    ASSERT_TRUE(held);
    held(true);  // the starter has gone: the answer is dropped
}

TEST_F(GuiHandOver, AWindowThatEndsTheConnectionWithoutAnAnswerTookNothing) {
    int deliveries = 0;
    HandOverServer server([&](std::vector<std::string>, HandOverServer::Reply reply) {
        ++deliveries;
        reply(true);
    });
    QString reason;
    ASSERT_TRUE(server.listen(name, reason));
    // More than the window reads: it drops the connection.
    const std::vector<std::string> many(100, "/tmp/" + std::string(4000, 'x') + ".syx");
    EXPECT_EQ(handOver(many), HandOverResult::Dropped);
    // The handler must not see part of an oversized request.
    EXPECT_EQ(deliveries, 0);
}

TEST_F(GuiHandOver, WithNobodyListeningTheStarterOpensAWindowOfItsOwn) {
    EXPECT_EQ(handOver({"/tmp/x.syx"}), HandOverResult::NoneRunning);
}

TEST_F(GuiHandOver, ASocketLeftByAWindowThatEndedIsTakenOverAndALiveOneIsNot) {
    // A socket bound and never unlinked, as a window that was killed leaves it.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(stale, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    // Strictly less, which leaves a NUL from the zeroed address after the path.
    ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    // bind creates the socket file, and closing the descriptor does not remove it, so the name
    // stays taken with nobody listening.
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(stale);

    int deliveries = 0;
    HandOverServer first([&](std::vector<std::string>, HandOverServer::Reply reply) {
        ++deliveries;
        reply(true);
    });
    QString reason;
    ASSERT_TRUE(first.listen(name, reason)) << reason.toStdString();

    HandOverServer second([](std::vector<std::string>, HandOverServer::Reply) {});
    EXPECT_FALSE(second.listen(name, reason));
    EXPECT_EQ(reason, "another Pelk window takes the files handed over");
    // The first server still answers, so the failed second listen did not take its socket away.
    EXPECT_EQ(handOver({"/tmp/x.syx"}), HandOverResult::Sent);
    EXPECT_EQ(deliveries, 1);
}

TEST(GuiHandOverName, OneSocketPerUserAndAnotherForTheDemo) {
    const QString real = gui::handOverName(false);
    const QString demo = gui::handOverName(true);
    EXPECT_TRUE(QFileInfo(real).fileName().startsWith("pelk-")) << real.toStdString();
    EXPECT_TRUE(QFileInfo(demo).fileName().startsWith("pelk-demo-")) << demo.toStdString();
    // The demo's prefix also begins with pelk-, so the first check alone would not tell the two
    // apart.
    EXPECT_NE(real, demo);
    EXPECT_TRUE(QFileInfo(real).isAbsolute());
}

}  // namespace
}  // namespace pelk::guitest
