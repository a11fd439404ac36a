// Pelk, the window: the core's entry point on Qt 6 Widgets. `pelk FILE` shows FILE in a message
// view once the window is up (`pelk --send FILE` sends it), or hands it to the window of this user
// that already runs.

#include <QApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "HandOver.h"
#include "Platform.h"
#include "app/App.h"
#include "app/MainWindow.h"
#include "core/Memory.h"
#include "platform/desktop/InstrumentFolders.h"
#include "platform/qt/QtWindows.h"

namespace {

constexpr int SW_SHOWNORMAL = 1;
// How long a second start waits for the running window to say what it did with the file.
constexpr int kAnswerTimeoutMs = 10000;
// How long a second start waits for a window that is closing to be gone.
constexpr int kClosingWaitMs = 30000;

// The files named, byte for byte as given: what Qt took for itself is already gone from argv.
std::vector<std::string> namedFiles(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
    return files;
}

// Tells what became of files handed to a running window; nothing when none runs.
std::optional<int> handOverToRunning(const QString& name, pelk::gui::HandOverAction action,
                                     const std::vector<std::string>& files) {
    using pelk::gui::HandOverResult;
    const pelk::gui::HandOverAnswer answer = pelk::gui::handToRunningWindow(name, action, files, kAnswerTimeoutMs, [] {
        std::cerr << "pelk: the Pelk window already open waits for an answer to a box of its own; "
                     "the file is dealt with once it is answered.\n";
    });
    switch (answer.result) {
    case HandOverResult::NoneRunning: return std::nullopt;
    case HandOverResult::Closing:
        // The file goes to a window of this start's own once that one has gone.
        if (pelk::gui::waitUntilNoWindowListens(name, kClosingWaitMs)) return std::nullopt;
        std::cerr << "pelk: the Pelk window already open is closing and has not gone within "
                  << kClosingWaitMs / 1000 << " s; the file was not taken.\n";
        return 1;
    case HandOverResult::Done: return 0;
    case HandOverResult::Refused:
        std::cerr << "pelk: the Pelk window already open did not take the file"
                  << (answer.said.empty() ? "" : ": " + answer.said) << "\n";
        return 1;
    case HandOverResult::Dropped:
        std::cerr << "pelk: the Pelk window already open did not take the file.\n";
        return 1;
    case HandOverResult::NoAnswer:
        std::cerr << "pelk: the Pelk window already open has not answered within " << kAnswerTimeoutMs / 1000
                  << " s; the file may not have been taken.\n";
        return 1;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const pelk::gui::Options options = pelk::gui::takeOptions(argc, argv, std::getenv("PELK_DEMO"));
    if (options.help) {
        std::cout << pelk::gui::helpText();
        return 0;
    }
    if (options.version) {
        std::cout << pelk::gui::versionLine() << '\n';
        return 0;
    }
    if (options.probeMidi) return pelk::gui::probeMidi(std::cout, pelk::gui::realMidi);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelk"));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(pelk::gui::kApplicationId.data(),
                                                          static_cast<qsizetype>(pelk::gui::kApplicationId.size())));

    const std::vector<std::string> files = namedFiles(argc, argv);
    const pelk::gui::HandOverAction action =
        options.send ? pelk::gui::HandOverAction::Send : pelk::gui::HandOverAction::Show;
    const QString handOverName = pelk::gui::handOverName(options.demo);
    if (!files.empty()) {
        if (const std::optional<int> exitCode = handOverToRunning(handOverName, action, files)) return *exitCode;
        if (!options.demo && pelk::gui::windowListens(pelk::gui::handOverName(true)))
            std::cerr << "pelk: only a Pelk demo runs, and a demo takes no files but its own (start with --demo "
                         "to hand it the file); a window of its own opens.\n";
    }

    pelk::qt::QtWindows windows;
    const std::unique_ptr<pelk::Registry> settings = pelk::gui::makeSettingsStore(options);
    const pelk::gui::PlatformChoice platform =
        pelk::gui::choosePlatform(options, windows, pelk::gui::realMidi);
    pelk::UnlimitedMemory memory;
    pelk::App app(*platform.midi, windows, *settings, memory, QDir::homePath().toStdString());
    app.instrumentPlaces = pelk::desktop::xdgInstrumentFolders([](const char* name) { return std::getenv(name); });

    using pelk::gui::HandOverServer;
    struct Waiting {
        pelk::gui::HandOverAction action;
        std::vector<std::string> paths;
        HandOverServer::Reply reply;
    };
    // Files handed over before the window is up wait for it.
    pelk::WindowHandle shownWindow = 0;
    std::vector<Waiting> waiting;
    if (!files.empty()) waiting.push_back(Waiting{action, files, HandOverServer::Reply{}});
    const auto handFiles = [&windows](pelk::WindowHandle window, Waiting handed) {
        pelk::qt::QtWindows::HandOverTalk talk;
        talk.waiting = [reply = handed.reply] { reply.waiting(); };
        talk.done = [reply = handed.reply](pelk::LResult result, std::string_view said) {
            if (result == pelk::kHandOverClosing) {
                reply.closing();
                return;
            }
            reply.done(result == 1, said);
        };
        const pelk::LParam how = handed.action == pelk::gui::HandOverAction::Send ? pelk::kHandOverSend : 0;
        windows.handFiles(window, std::move(handed.paths), how, std::move(talk));
    };
    HandOverServer server([&](pelk::gui::HandOverAction handedAction, std::vector<std::string> paths,
                              HandOverServer::Reply reply) {
        Waiting handed{handedAction, std::move(paths), std::move(reply)};
        if (shownWindow == 0) {
            waiting.push_back(std::move(handed));
            return;
        }
        handFiles(shownWindow, std::move(handed));
    });
    QString reason;
    if (!server.listen(handOverName, reason))
        std::cerr << "pelk: files named to another start of Pelk do not reach this window yet: "
                  << reason.toStdString() << "\n";
    windows.afterMainWindowShown([&](pelk::WindowHandle window) {
        shownWindow = window;
        for (Waiting& handed : std::exchange(waiting, {})) handFiles(window, std::move(handed));
    });

    pelk::gui::prepareStart(app, platform);
    const int status = pelk::winMain(app, SW_SHOWNORMAL);
    // What came too late for this window goes to the next one.
    windows.answerHeldHandOvers(pelk::kHandOverClosing);
    for (Waiting& handed : std::exchange(waiting, {})) handed.reply.closing();
    server.close();
    return status;
}
