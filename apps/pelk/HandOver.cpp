/*
 * Passes file paths from a newly started process to the window that already runs, over a local
 * socket of the user's own, and brings the window's answer back. The starter connects, writes one
 * request and blocks, reading answer lines until a final one comes or the wait ends. The window's
 * side is driven by Qt's events: it gathers each connection's bytes until they parse as a whole
 * request, then calls deliver with a Reply that writes to that same socket. Before it listens, it
 * probes the name, because the leftover socket it removes could otherwise belong to a live window.
 */
#include "HandOver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <filesystem>
#include <optional>
#include <system_error>

#include <unistd.h>

namespace pelk::gui {

namespace {

constexpr int kConnectTimeoutMs = 2000;
// A request longer than this is not a list of paths: the connection is dropped.
constexpr qsizetype kRequestLimit = 256 * 1024;
const QByteArray kShow = QByteArrayLiteral("show");
const QByteArray kSend = QByteArrayLiteral("send");
const QByteArray kWaiting = QByteArrayLiteral("waiting");
const QByteArray kDone = QByteArrayLiteral("done");
const QByteArray kRefused = QByteArrayLiteral("refused");
const QByteArray kClosing = QByteArrayLiteral("closing");
constexpr int kGonePollMs = 100;

QString userName() {
    const QString user = qEnvironmentVariable("USER");
    // The name becomes part of a file path, where a slash would lead into another folder; the
    // numeric user id serves instead.
    if (!user.isEmpty() && !user.contains(QLatin1Char('/'))) return user;
    return QString::number(::getuid());
}

struct Request {
    HandOverAction action = HandOverAction::Show;
    std::vector<std::string> paths;
};

// A whole request (the action, then each path ended by a NUL, the list by an empty one); nothing
// while it is incomplete; an empty action when it is not a request.
std::optional<Request> parseRequest(const QByteArray& bytes, bool& malformed) {
    // Tells apart the two cases that return nothing: more bytes are needed, or these can never
    // become a request.
    malformed = false;
    const qsizetype actionEnd = bytes.indexOf('\0');
    if (actionEnd < 0) return std::nullopt;
    const QByteArray action = bytes.left(actionEnd);
    Request request;
    if (action == kSend) {
        request.action = HandOverAction::Send;
    } else if (action != kShow) {
        malformed = true;
        return std::nullopt;
    }
    qsizetype start = actionEnd + 1;
    // In "show", NUL, "/a", NUL, NUL the action ends at 4, the path runs from 5 to 7, and the NUL
    // at 8, where the next path would start, closes the list.
    for (;;) {
        const qsizetype end = bytes.indexOf('\0', start);
        if (end < 0) return std::nullopt;
        if (end == start) return request;
        request.paths.emplace_back(bytes.constData() + start, static_cast<std::size_t>(end - start));
        start = end + 1;
    }
}

// The path made absolute against the current folder, its bytes kept as they are.
std::string absolutePath(const std::string& path) {
    // The window may run in another folder, so a relative path would mean another file there.
    // Nothing is tidied: "../a.syx" in /home goes out as "/home/../a.syx".
    if (!path.empty() && path.front() == '/') return path;
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (error) return path;
    return current.native() + "/" + path;
}

// One line of the answer, with any line break in the window's words made a blank.
QByteArray answerLine(const QByteArray& word, std::string_view said) {
    QByteArray line = word;
    if (!said.empty()) {
        QByteArray words(said.data(), static_cast<qsizetype>(said.size()));
        // A line break left in would end the answer early and lose the rest of the words.
        words.replace('\n', ' ').replace('\r', ' ');
        line += ' ' + words;
    }
    return line + '\n';
}

}  // namespace

QString handOverName(bool demo) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder + (demo ? QStringLiteral("/pelk-demo-") : QStringLiteral("/pelk-")) + userName();
}

bool windowListens(const QString& name) {
    // This is a real connection, dropped on return, so the window sees one that ends without a
    // request. A socket file with no process behind it fails here.
    QLocalSocket probe;
    probe.connectToServer(name);
    return probe.waitForConnected(kConnectTimeoutMs);
}

bool waitUntilNoWindowListens(const QString& name, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (windowListens(name)) {
        // Checked after a probe, so even a timeout of 0 looks once.
        if (waited.elapsed() >= timeoutMs) return false;
        QThread::msleep(kGonePollMs);
    }
    return true;
}

HandOverAnswer handToRunningWindow(const QString& name, HandOverAction action, const std::vector<std::string>& paths,
                                   int answerTimeoutMs, const std::function<void()>& onWaiting) {
    HandOverAnswer answer;
    QLocalSocket socket;
    socket.connectToServer(name);
    // The untouched answer says NoneRunning.
    if (!socket.waitForConnected(kConnectTimeoutMs)) return answer;

    QByteArray request = action == HandOverAction::Send ? kSend : kShow;
    request += '\0';
    for (const std::string& path : paths) {
        const std::string absolute = absolutePath(path);
        request += QByteArray(absolute.data(), static_cast<qsizetype>(absolute.size()));
        request += '\0';
    }
    request += '\0';
    // Once connected, a window runs: a connection it ends without an answer took nothing.
    const auto unanswered = [&socket, &answer] {
        answer.result =
            socket.state() == QLocalSocket::UnconnectedState ? HandOverResult::Dropped : HandOverResult::NoAnswer;
        return answer;
    };
    socket.write(request);
    if (!socket.waitForBytesWritten(kConnectTimeoutMs)) return unanswered();

    QElapsedTimer waited;
    waited.start();
    QByteArray received;
    for (;;) {
        // One read may bring several lines or part of one; an unfinished line stays in received
        // until its break arrives.
        while (received.contains('\n')) {
            const qsizetype end = received.indexOf('\n');
            const QByteArray line = received.left(end);
            received.remove(0, end + 1);
            if (line == kWaiting) {
                answer.waited = true;
                if (onWaiting) onWaiting();
                continue;
            }
            if (line == kClosing) {
                answer.result = HandOverResult::Closing;
                return answer;
            }
            if (line == kDone) {
                answer.result = HandOverResult::Done;
                return answer;
            }
            // The words start after "refused" and one blank, at index 8; a bare "refused" leaves
            // them empty. Any unknown line is passed over.
            if (line == kRefused || line.startsWith(kRefused + ' ')) {
                answer.result = HandOverResult::Refused;
                answer.said = line.mid(kRefused.size() + 1).toStdString();
                return answer;
            }
        }
        // A window that says its files wait for its user is waited for as long as it runs.
        const qint64 left = answer.waited ? -1 : answerTimeoutMs - waited.elapsed();
        // The limit runs from the request, not from the last bytes read: with 5000 ms allowed and
        // 1200 gone, 3800 are left.
        if (!answer.waited && left <= 0) return unanswered();
        if (!socket.waitForReadyRead(static_cast<int>(left))) return unanswered();
        received += socket.readAll();
    }
}

void HandOverServer::Reply::waiting() const {
    // A default-made Reply has no write function, and its calls do nothing.
    if (write_) write_(answerLine(kWaiting, {}));
}

void HandOverServer::Reply::done(bool taken, std::string_view said) const {
    if (write_) write_(answerLine(taken ? kDone : kRefused, taken ? std::string_view{} : said));
}

void HandOverServer::Reply::closing() const {
    if (write_) write_(answerLine(kClosing, {}));
}

HandOverServer::HandOverServer(Deliver deliver)
    : deliver_(std::move(deliver)), server_(std::make_unique<QLocalServer>()) {
    // Must be set before listening; it lets only the same user connect to the socket.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, [this] { onConnection(); });
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, [this] {
        QString reason;
        if (takeName(reason)) retry_.stop();
    });
}

// The connections go first, while the count they keep is still there.
HandOverServer::~HandOverServer() { server_.reset(); }

bool HandOverServer::listen(const QString& name, QString& reason) {
    name_ = name;
    if (takeName(reason)) return true;
    // Only a name held by a live window is worth trying again; other failures are final. The
    // result is still false, and listening() turns true later, when the timer succeeds.
    if (!retry_.isActive() && windowListens(name)) {
        retry_.start();
        reason += QStringLiteral("; this window takes them once that one has gone");
    }
    return false;
}

void HandOverServer::close() {
    // A running timer would take the name again after the close.
    retry_.stop();
    server_->close();
}

bool HandOverServer::takeName(QString& reason) {
    // Listening would take the name from a window that still runs: ask first.
    if (windowListens(name_)) {
        reason = QStringLiteral("another Pelk window takes the files handed over");
        return false;
    }
    // A window that crashed leaves its socket file behind, and listening on that path would fail.
    QLocalServer::removeServer(name_);
    if (server_->listen(name_)) return true;
    reason = server_->errorString();
    return false;
}

void HandOverServer::onConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (open_ >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Counted only past the limit check and paired with the destroyed signal below, so a
        // connection turned away never lowers the count.
        ++open_;
        connect(socket, &QObject::destroyed, this, [this] { --open_; });
        auto request = std::make_shared<QByteArray>();
        auto taken = std::make_shared<bool>(false);
        // A connection that never hands a whole request over is not kept.
        QTimer::singleShot(kRequestTimeoutMs, socket, [socket, taken] {
            if (!*taken) socket->abort();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, request, taken] {
            *request += socket->readAll();
            bool malformed = false;
            std::optional<Request> whole = parseRequest(*request, malformed);
            // Incomplete requests are measured too, so a sender that never finishes cannot make
            // the buffer grow without end.
            if (malformed || request->size() > kRequestLimit) {
                socket->abort();
                return;
            }
            if (!whole) return;
            *taken = true;
            // One connection delivers once: bytes that follow the request no longer reach this
            // handler. With taken set, the timer also leaves the socket open while the user makes
            // up their mind.
            disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
            // deliver may keep the Reply longer than the socket lives; the guarded pointer then
            // turns null.
            QPointer<QLocalSocket> answerTo(socket);
            auto answered = std::make_shared<bool>(false);
            Reply reply([answerTo, answered](const QByteArray& line) {
                if (*answered || answerTo.isNull() || answerTo->state() != QLocalSocket::ConnectedState) return;
                answerTo->write(line);
                answerTo->flush();
                if (line.startsWith(kWaiting)) return;
                *answered = true;
                // Lets bytes still being written go out first, which abort() would not.
                answerTo->disconnectFromServer();
            });
            deliver_(whole->action, std::move(whole->paths), std::move(reply));
        });
    }
}

}  // namespace pelk::gui
