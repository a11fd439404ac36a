/*
 * Passes file paths from a newly started process to a window that already runs, with both ends of
 * the socket exchange side by side. The starting side connects, writes the paths as one NUL-framed
 * request and blocks until an answer line, a closed connection or a timeout decides the result.
 * The window's side gathers bytes until the request is complete, gives the paths to its callback
 * and answers when the reply is called, which may be much later. Both ends meet by using the same
 * socket name, so their demo flags must match.
 */
#include "HandOver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <optional>

#include <unistd.h>

namespace pelk::gui {

namespace {

constexpr int kConnectTimeoutMs = 2000;
// A request longer than this is not a list of paths: the connection is dropped.
constexpr qsizetype kRequestLimit = 256 * 1024;
// The newline ends the answer: the starter keeps reading until it sees one.
const QByteArray kSent = QByteArrayLiteral("sent\n");
const QByteArray kNotSent = QByteArrayLiteral("not sent\n");

// The result becomes part of a socket path, so a USER holding a slash would lead into another
// folder; the numeric user id then stands in, as it does when USER is unset or empty.
QString userName() {
    const QString user = qEnvironmentVariable("USER");
    if (!user.isEmpty() && !user.contains(QLatin1Char('/'))) return user;
    return QString::number(::getuid());
}

// The paths of a whole request (each ended by a NUL, the list by an empty one); nothing while
// the request is incomplete.
std::optional<std::vector<std::string>> requestPaths(const QByteArray& request) {
    // For "/a", NUL, "/b", NUL, NUL the ends are found at 2, 5 and 6; the last equals start, so
    // both paths are returned. Without that final NUL the search from 6 finds nothing and the
    // request counts as incomplete.
    std::vector<std::string> paths;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = request.indexOf('\0', start);
        if (end < 0) return std::nullopt;
        if (end == start) return paths;
        paths.emplace_back(request.constData() + start, static_cast<std::size_t>(end - start));
        start = end + 1;
    }
}

}  // namespace

QString handOverName(bool demo) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder + (demo ? QStringLiteral("/pelk-demo-") : QStringLiteral("/pelk-")) + userName();
}

HandOverResult handToRunningWindow(const QString& name, const std::vector<std::string>& paths, int answerTimeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kConnectTimeoutMs)) return HandOverResult::NoneRunning;

    QByteArray request;
    for (const std::string& path : paths) {
        // Made absolute on this side, since the running window may have another working directory.
        const QString absolute = QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).absoluteFilePath();
        request += QFile::encodeName(absolute);
        request += '\0';
    }
    request += '\0';
    // Once connected, a window runs: a connection it ends without an answer took nothing.
    const auto unanswered = [&socket] {
        // A socket still connected means that only the time ran out: the window may yet deal with
        // the files.
        return socket.state() == QLocalSocket::UnconnectedState ? HandOverResult::Dropped : HandOverResult::NoAnswer;
    };
    socket.write(request);
    if (!socket.waitForBytesWritten(kConnectTimeoutMs)) return unanswered();

    QElapsedTimer waited;
    waited.start();
    QByteArray answer;
    while (!answer.contains('\n')) {
        // One time budget covers all the reads: of 10000 ms with 3000 gone, the next wait gets
        // 7000. The test for left <= 0 also keeps -1 from reaching Qt, which takes it as no
        // timeout.
        const qint64 left = answerTimeoutMs - waited.elapsed();
        if (left <= 0 || !socket.waitForReadyRead(static_cast<int>(left))) return unanswered();
        answer += socket.readAll();
    }
    if (answer.startsWith(kSent)) return HandOverResult::Sent;
    if (answer.startsWith(kNotSent)) return HandOverResult::NotSent;
    return HandOverResult::NoAnswer;
}

HandOverServer::HandOverServer(Deliver deliver)
    : deliver_(std::move(deliver)), server_(std::make_unique<QLocalServer>()) {
    // Has to be set before listen(), which creates the socket with these access rights.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, [this] { onConnection(); });
}

HandOverServer::~HandOverServer() = default;

bool HandOverServer::listen(const QString& name, QString& reason) {
    // Listening would take the name from a window that still runs: ask first.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(kConnectTimeoutMs)) {
        reason = QStringLiteral("another Pelk window takes the files handed over");
        return false;
    }
    // On Unix the socket file of an ended process stays behind and would make listen() fail.
    // Removing it does not check for a listener, so the probe has to come first.
    QLocalServer::removeServer(name);
    if (server_->listen(name)) return true;
    reason = server_->errorString();
    return false;
}

void HandOverServer::onConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Each connection has its own buffer, as a request may arrive in several pieces and two
        // starters may write at once.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, request] {
            *request += socket->readAll();
            if (request->size() > kRequestLimit) {
                socket->abort();
                return;
            }
            std::optional<std::vector<std::string>> paths = requestPaths(*request);
            if (!paths) return;
            // One request per connection: further bytes would otherwise parse the same buffer
            // again and deliver its paths twice.
            disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
            // The reply may come after the starter has gone and deleteLater has destroyed the
            // socket; the QPointer is null by then.
            QPointer<QLocalSocket> answerTo(socket);
            deliver_(std::move(*paths), [answerTo](bool sent) {
                if (answerTo.isNull() || answerTo->state() != QLocalSocket::ConnectedState) return;
                answerTo->write(sent ? kSent : kNotSent);
                answerTo->flush();
                // Closes once pending bytes are written. The state is then no longer
                // ConnectedState, so a second call of the reply writes nothing.
                answerTo->disconnectFromServer();
            });
        });
    }
}

}  // namespace pelk::gui
