#pragma once
// One window per user: `pelk FILE` while a window runs hands FILE to it over a local socket and
// ends, and the running window shows it as it would a file dropped on it (`pelk --send FILE`:
// sends it at once).
//
// The exchange: the starter writes "show" or "send" ended by a NUL, then each absolute path (its
// bytes as the file system has them) ended by a NUL, then one more NUL. The window answers in
// lines: "waiting" while the files wait for a box of its own to be answered, then one last line,
// "done" or "refused" followed by the window's words, once it has dealt with the files, or
// "closing" when the window is on its way out and takes no files.

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelk::gui {

// The socket's full path: "pelk-" (or "pelk-demo-" for the demo, so that a demo never sends to
// real instruments) and the user's name, in the user's runtime folder.
QString handOverName(bool demo);

// What the running window is asked to do with the files.
enum class HandOverAction { Show, Send };

// What became of files handed to a running window.
enum class HandOverResult {
    NoneRunning,  // nobody listens: start a window of our own
    Done,         // the window shows the file (or, asked to send it, is sending it)
    Refused,      // the window did not take it; why is in the words it said
    NoAnswer,     // the window took the files but has said nothing in time
    Dropped,      // the window ended the connection without an answer
    Closing,      // the window is closing: the files go to a window of our own once it has gone
};

struct HandOverAnswer {
    HandOverResult result = HandOverResult::NoneRunning;
    std::string said;      // the window's words with a refusal
    bool waited = false;   // the window said the files wait for a box of its own
};

// Hands paths (made absolute, byte for byte) to the window listening on name. answerTimeoutMs
// bounds the wait for a window that says nothing; once it says the files wait for a box, the
// starter waits until the box is answered. onWaiting, when set, is called when it says so.
HandOverAnswer handToRunningWindow(const QString& name, HandOverAction action, const std::vector<std::string>& paths,
                                   int answerTimeoutMs, const std::function<void()>& onWaiting = {});

// Whether a window listens on name.
bool windowListens(const QString& name);
// Waits, up to timeoutMs, until no window listens on name; whether none does.
bool waitUntilNoWindowListens(const QString& name, int timeoutMs);

// The listening end, in the window. Each hand-over goes to deliver with a reply; the reply's
// calls are dropped once the starter has gone or the last answer was given.
class HandOverServer final : public QObject {
public:
    // The most connections open at once (more are closed at once), and how long one may stay
    // open without handing a whole request over.
    static constexpr std::size_t kMaxConnections = 16;
    static constexpr int kRequestTimeoutMs = 10000;
    // How often a window whose name another window holds looks whether it has gone.
    static constexpr int kRetryMs = 500;

    class Reply {
    public:
        Reply() = default;
        explicit Reply(std::function<void(const QByteArray& line)> write) : write_(std::move(write)) {}
        // The files wait for a box of the window's own to be answered.
        void waiting() const;
        // The last answer: the files were taken (shown or sent), or refused with the window's words.
        void done(bool taken, std::string_view said = {}) const;
        // The last answer of a window that is closing and takes no files.
        void closing() const;

    private:
        std::function<void(const QByteArray& line)> write_;
    };
    using Deliver = std::function<void(HandOverAction action, std::vector<std::string> paths, Reply reply)>;

    explicit HandOverServer(Deliver deliver);
    ~HandOverServer() override;

    // Starts listening on name, taking over a socket left by a window that has ended; false with
    // the reason when it cannot. While another window holds the name, this one looks again every
    // kRetryMs and takes it once that window has gone.
    bool listen(const QString& name, QString& reason);
    bool listening() const { return server_->isListening(); }
    // Stops listening (and looking again): the window is closing.
    void close();
    // The connections open now.
    std::size_t openConnections() const { return open_; }

private:
    bool takeName(QString& reason);
    void onConnection();

    Deliver deliver_;
    std::unique_ptr<QLocalServer> server_;
    QString name_;
    QTimer retry_;
    std::size_t open_ = 0;
};

}  // namespace pelk::gui
