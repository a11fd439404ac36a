#pragma once
// One window per user: `pelk FILE` while a window runs hands FILE to it over a local socket and
// ends, and the running window sends it as it would a file dropped on it.
//
// The exchange: the starter writes each absolute path (its bytes as the file system has them)
// ended by a NUL, then one more NUL; the window answers one line, "sent" or "not sent", once it
// has dealt with the files.

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelk::gui {

// The socket's full path: "pelk-" (or "pelk-demo-" for the demo, so that a demo never sends to
// real instruments) and the user's name, in the user's runtime folder.
QString handOverName(bool demo);

// What became of files handed to a running window.
enum class HandOverResult {
    NoneRunning,  // nobody listens: start a window of our own
    Sent,         // the window is sending the file
    NotSent,      // the window did not send it (it tells the user why)
    NoAnswer,     // the window took the files but has not answered in time (a box may be up)
    Dropped,      // the window ended the connection without taking the files
};

// Hands paths (made absolute) to the window listening on name.
HandOverResult handToRunningWindow(const QString& name, const std::vector<std::string>& paths, int answerTimeoutMs);

// The listening end, in the window. Each hand-over goes to deliver with a reply to call once;
// the reply is dropped if the starter has gone meanwhile.
class HandOverServer final : public QObject {
public:
    using Reply = std::function<void(bool sent)>;
    using Deliver = std::function<void(std::vector<std::string> paths, Reply reply)>;

    explicit HandOverServer(Deliver deliver);
    ~HandOverServer() override;

    // Starts listening on name, taking over a socket left by a window that has ended; false with
    // the reason when it cannot (another window listens, the folder cannot be written).
    bool listen(const QString& name, QString& reason);

private:
    void onConnection();

    Deliver deliver_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace pelk::gui
