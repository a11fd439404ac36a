// Files named to a second start of Pelk reach the window that runs, over the user's local socket.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "HandOver.h"

namespace pelk::guitest {
namespace {

using gui::HandOverAction;
using gui::HandOverAnswer;
using gui::HandOverResult;
using gui::HandOverServer;

// One call of a server's handler, kept so that a test can compare successive hand-overs.
struct Delivered {
    HandOverAction action;
    std::vector<std::string> paths;
};

// A raw connection to name from the test's own thread; -1 when it could not be made.
int rawConnection(const QString& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    // Zeroed, so the path copied in below is followed by its terminator.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    std::copy(path.begin(), path.end(), address.sun_path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class GuiHandOver : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, so no test goes on without its folder.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Runs the starter's side on a thread of its own while this thread's loop serves the window's;
    // between runs the loop goes on while between() says so.
    HandOverAnswer handOver(const std::vector<std::string>& paths, int answerTimeoutMs = 5000,
                            HandOverAction action = HandOverAction::Show) {
        // The async policy forces a real thread. A deferred task would never report ready, and the
        // wait loop below would not end. Capturing by reference works because this function does
        // not return before the task has finished.
        std::future<HandOverAnswer> result = std::async(std::launch::async, [&] {
            return gui::handToRunningWindow(name, action, paths, answerTimeoutMs);
        });
        while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) QTest::qWait(5);
        return result.get();
    }

    // Declared before name, whose initialiser uses it. Each test gets a fresh folder and so a
    // socket path of its own.
    QTemporaryDir folder;
    QString name = folder.filePath("pelk-test");
};

TEST_F(GuiHandOver, ThePathsReachTheWindowByteForByteMadeAbsoluteAndItsAnswerComesBack) {
    std::vector<Delivered> delivered;
    // The handler reads this at each delivery, so one server accepts the first run and refuses the
    // second. The text is passed both times, but the starter gets it only with the refusal.
    bool taken = true;
    HandOverServer server([&](HandOverAction action, std::vector<std::string> paths, HandOverServer::Reply reply) {
        delivered.push_back({action, std::move(paths)});
        reply.done(taken, "File Error: The file was not loaded:\nit has gone.");
    });
    QString reason;
    ASSERT_TRUE(server.listen(name, reason)) << reason.toStdString();

    // A name that is not UTF-8 keeps its bytes.
    const std::string relative = "bad\xFF\xFE.syx";
    // Already absolute, so it must arrive unchanged. The line break shows that a path stays whole:
    // split there, the two paths sent would arrive as three.
    const std::string odd = "/tmp/a file\nwith a line break.syx";
    const HandOverAnswer shown = handOver({relative, odd});
    EXPECT_EQ(shown.result, HandOverResult::Done);
    EXPECT_EQ(shown.said, "");
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].action, HandOverAction::Show);
    // Joined as bytes, since a round trip of the relative name through QString could alter 0xFF
    // and 0xFE.
    const std::string expected = QFile::encodeName(QDir::currentPath()).toStdString() + "/" + relative;
    EXPECT_EQ(delivered[0].paths, (std::vector<std::string>{expected, odd}));

    // The refusal also shows the line break in the text turned into a space: "loaded:\nit" arrives
    // as "loaded: it".
    taken = false;
    const HandOverAnswer refused = handOver({odd}, 5000, HandOverAction::Send);
    EXPECT_EQ(refused.result, HandOverResult::Refused);
    EXPECT_EQ(refused.said, "File Error: The file was not loaded: it has gone.") << "on one line";
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].action, HandOverAction::Send);
}

TEST_F(GuiHandOver, AWindowThatHasNotAnsweredInTimeStillHasTheFile) {
    HandOverServer::Reply held;
    bool got = false;
    HandOverServer server([&](HandOverAction, std::vector<std::string>, HandOverServer::Reply reply) {
        // Keeping the Reply leaves the request unanswered after the handler returns. The starter
        // gives up after 200 ms with NoAnswer, while got shows that the delivery did take place.
        held = std::move(reply);
        got = true;
    });
    QString reason;
    ASSERT_TRUE(server.listen(name, reason));
    EXPECT_EQ(handOver({"/tmp/x.syx"}, 200).result, HandOverResult::NoAnswer);
    ASSERT_TRUE(got);
    held.done(true);  // the starter has gone: the answer is dropped
}

TEST_F(GuiHandOver, AWindowThatSaysItsFilesWaitForABoxIsWaitedForPastTheTimeout) {
    HandOverServer::Reply held;
    bool got = false;
    HandOverServer server([&](HandOverAction, std::vector<std::string>, HandOverServer::Reply reply) {
        // Sent at once from the handler, well inside the 200 ms, this is what keeps the starter
        // waiting; the preceding test leaves it out and gets NoAnswer.
        reply.waiting();
        held = std::move(reply);
        got = true;
    });
    QString reason;
    ASSERT_TRUE(server.listen(name, reason));
    // Atomic because the lambda that sets it is handed to a call running on another thread.
    std::atomic<bool> toldWaiting{false};
    // Started directly, not through handOver, which would return only after the answer; this test
    // has to look at the starter while it still waits and give the answer itself.
    std::future<HandOverAnswer> result = std::async(std::launch::async, [&] {
        return gui::handToRunningWindow(name, HandOverAction::Show, {"/tmp/x.syx"}, 200, [&] { toldWaiting = true; });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return got; }, 5000));
    QTest::qWait(600);  // longer than the starter's timeout: the box is still open
    EXPECT_NE(result.wait_for(std::chrono::milliseconds(0)), std::future_status::ready) << "it still waits";
    held.done(false, "MIDI Output Busy: A file is still being sent.");
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) QTest::qWait(5);
    const HandOverAnswer answer = result.get();
    EXPECT_EQ(answer.result, HandOverResult::Refused);
    EXPECT_TRUE(answer.waited);
    EXPECT_TRUE(toldWaiting);
    EXPECT_EQ(answer.said, "MIDI Output Busy: A file is still being sent.");
}

TEST_F(GuiHandOver, AWindowThatIsClosingSaysSo) {
    HandOverServer server([&](HandOverAction, std::vector<std::string>, HandOverServer::Reply reply) {
        // The first final answer counts: the starter reports Closing although done(true) follows.
        reply.closing();
        reply.done(true);  // nothing after the last answer
    });
    QString reason;
    ASSERT_TRUE(server.listen(name, reason));
    EXPECT_EQ(handOver({"/tmp/x.syx"}).result, HandOverResult::Closing);
    // Closed before the wait begins, as both calls are on this thread and nothing else in the test
    // would close the server.
    server.close();
    EXPECT_TRUE(gui::waitUntilNoWindowListens(name, 5000)) << "once it has gone, a start opens its own";
}

TEST_F(GuiHandOver, AWindowThatEndsTheConnectionWithoutAnAnswerTookNothing) {
    int deliveries = 0;
    HandOverServer server([&](HandOverAction, std::vector<std::string>, HandOverServer::Reply reply) {
        ++deliveries;
        reply.done(true);
    });
    QString reason;
    ASSERT_TRUE(server.listen(name, reason));
    // More than the window reads: it drops the connection.
    const std::vector<std::string> many(100, "/tmp/" + std::string(4000, 'x') + ".syx");
    // The request holds 100 paths of 4009 bytes, about 400 KB. The handler would have answered
    // Done, so Dropped with no delivery shows that the request never got that far.
    EXPECT_EQ(handOver(many).result, HandOverResult::Dropped);
    EXPECT_EQ(deliveries, 0);
}

TEST_F(GuiHandOver, WithNobodyListeningTheStarterOpensAWindowOfItsOwn) {
    // No server was created and the folder is fresh, so not even a socket file exists; a file left
    // behind with nobody listening is a separate case, tested further down.
    EXPECT_EQ(handOver({"/tmp/x.syx"}).result, HandOverResult::NoneRunning);
    EXPECT_FALSE(gui::windowListens(name));
}

TEST_F(GuiHandOver, IdleConnectionsAreBoundedAndLeaveNothingOpenOnceClosed) {
    int deliveries = 0;
    HandOverServer server([&](HandOverAction, std::vector<std::string>, HandOverServer::Reply reply) {
        ++deliveries;
        reply.done(true);
    });
    QString reason;
    ASSERT_TRUE(server.listen(name, reason));
    std::vector<int> idle;
    for (std::size_t i = 0; i < 3 * HandOverServer::kMaxConnections; ++i) {
        const int fd = rawConnection(name);
        if (fd >= 0) idle.push_back(fd);
        QTest::qWait(1);
        // Checked after every attempt, so the limit has to hold throughout the flood and not just
        // at its end.
        EXPECT_LE(server.openConnections(), HandOverServer::kMaxConnections);
    }
    // Shows that the limit was really put under pressure. A connect can succeed while it still
    // sits in the listen backlog, so the test may hold more descriptors than the server counts as
    // open.
    EXPECT_GT(idle.size(), HandOverServer::kMaxConnections);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == HandOverServer::kMaxConnections; }, 5000))
        << server.openConnections();
    for (const int fd : idle) ::close(fd);
    // The server learns of the closed ends only as its events run, hence a wait and not an
    // immediate check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 0; }, 5000))
        << "closed connections are let go: " << server.openConnections();
    EXPECT_EQ(handOver({"/tmp/x.syx"}).result, HandOverResult::Done) << "and the next one is served";
    EXPECT_EQ(deliveries, 1);
}

TEST_F(GuiHandOver, ASocketLeftByAWindowThatEndedIsTakenOverAndALiveOneOnceItHasGone) {
    // A socket bound and never unlinked, as a window that was killed leaves it.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(stale, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    // Strictly less, which leaves room for the terminating zero in the fixed-size sun_path.
    ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    // Bind creates the socket file, and closing the descriptor does not remove it. A plain bind to
    // the same name would then fail, so listen has to recognise the leftover and replace it.
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(stale);

    int firstDeliveries = 0;
    // Held by pointer so that this window can be destroyed in mid-test while the second one lives
    // on.
    auto first = std::make_unique<HandOverServer>([&](HandOverAction, std::vector<std::string>, HandOverServer::Reply reply) {
        ++firstDeliveries;
        reply.done(true);
    });
    QString reason;
    ASSERT_TRUE(first->listen(name, reason)) << reason.toStdString();

    int secondDeliveries = 0;
    HandOverServer second([&](HandOverAction, std::vector<std::string>, HandOverServer::Reply reply) {
        ++secondDeliveries;
        reply.done(true);
    });
    // The refusal is not final. The test never calls listen again, yet second is listening once
    // first has gone, so it has to retry by itself while this thread's loop runs.
    EXPECT_FALSE(second.listen(name, reason));
    // A match at position 0 checks the beginning only; whatever detail follows in the reason is
    // left free.
    EXPECT_EQ(reason.toStdString().rfind("another Pelk window takes the files handed over", 0), 0u)
        << reason.toStdString();
    EXPECT_EQ(handOver({"/tmp/x.syx"}).result, HandOverResult::Done);
    EXPECT_EQ(firstDeliveries, 1);

    // The first window goes: the second, started while it was closing, takes the name.
    first.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.listening(); }, 10000));
    EXPECT_EQ(handOver({"/tmp/y.syx"}).result, HandOverResult::Done);
    EXPECT_EQ(secondDeliveries, 1);
}

TEST(GuiHandOverName, OneSocketPerUserAndAnotherForTheDemo) {
    const QString real = gui::handOverName(false);
    const QString demo = gui::handOverName(true);
    EXPECT_TRUE(QFileInfo(real).fileName().startsWith("pelk-")) << real.toStdString();
    // The demo name begins with "pelk-" too, so the check on the real name cannot tell them apart;
    // the inequality below does.
    EXPECT_TRUE(QFileInfo(demo).fileName().startsWith("pelk-demo-")) << demo.toStdString();
    EXPECT_NE(real, demo);
    EXPECT_TRUE(QFileInfo(real).isAbsolute());
}

}  // namespace
}  // namespace pelk::guitest
