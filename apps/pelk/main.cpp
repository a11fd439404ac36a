// Pelk, the window: the core's entry point on Qt 6 Widgets. `pelk FILE` sends FILE once the
// window is up, or hands it to the window of this user that already runs.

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

std::vector<std::string> namedFiles(const QStringList& arguments) {
    std::vector<std::string> files;
    for (qsizetype i = 1; i < arguments.size(); ++i) files.push_back(QFile::encodeName(arguments[i]).toStdString());
    return files;
}

// Tells what became of files handed to a running window; nothing when none runs.
std::optional<int> handOverToRunning(const QString& name, const std::vector<std::string>& files) {
    using pelk::gui::HandOverResult;
    switch (pelk::gui::handToRunningWindow(name, files, kAnswerTimeoutMs)) {
    case HandOverResult::NoneRunning: return std::nullopt;
    case HandOverResult::Sent: return 0;
    case HandOverResult::NotSent:
        std::cerr << "pelk: the Pelk window already open did not send the file; it says why.\n";
        return 1;
    case HandOverResult::Dropped:
        std::cerr << "pelk: the Pelk window already open did not take the file.\n";
        return 1;
    case HandOverResult::NoAnswer:
        std::cerr << "pelk: the file was handed to the Pelk window already open, which has not answered yet.\n";
        return 0;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const pelk::gui::Options options = pelk::gui::takeOptions(argc, argv, std::getenv("PELK_DEMO"));
    if (options.version) {
        std::cout << pelk::gui::versionLine() << '\n';
        return 0;
    }
    if (options.probeMidi) return pelk::gui::probeMidi(std::cout, pelk::gui::realMidi);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelk"));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(pelk::gui::kApplicationId.data(),
                                                          static_cast<qsizetype>(pelk::gui::kApplicationId.size())));

    const std::vector<std::string> files = namedFiles(QApplication::arguments());
    const QString handOverName = pelk::gui::handOverName(options.demo);
    if (!files.empty()) {
        if (const std::optional<int> exitCode = handOverToRunning(handOverName, files)) return *exitCode;
    }

    pelk::qt::QtWindows windows;
    const std::unique_ptr<pelk::Registry> settings = pelk::gui::makeSettingsStore(options);
    const pelk::gui::PlatformChoice platform =
        pelk::gui::choosePlatform(options, windows, pelk::gui::realMidi);
    pelk::UnlimitedMemory memory;
    pelk::App app(*platform.midi, windows, *settings, memory, QDir::homePath().toStdString());
    app.instrumentPlaces = pelk::desktop::xdgInstrumentFolders([](const char* name) { return std::getenv(name); });

    // Files handed over before the window is up wait for it.
    pelk::WindowHandle shownWindow = 0;
    std::vector<std::pair<std::vector<std::string>, pelk::gui::HandOverServer::Reply>> waiting;
    if (!files.empty()) waiting.emplace_back(files, pelk::gui::HandOverServer::Reply{});
    const auto handFiles = [&windows](pelk::WindowHandle window, std::vector<std::string> paths,
                                      pelk::gui::HandOverServer::Reply reply) {
        windows.handFiles(window, std::move(paths), [reply = std::move(reply)](pelk::LResult result) {
            if (reply) reply(result == 1);
        });
    };
    pelk::gui::HandOverServer server([&](std::vector<std::string> paths, pelk::gui::HandOverServer::Reply reply) {
        if (shownWindow == 0) {
            waiting.emplace_back(std::move(paths), std::move(reply));
            return;
        }
        handFiles(shownWindow, std::move(paths), std::move(reply));
    });
    QString reason;
    if (!server.listen(handOverName, reason))
        std::cerr << "pelk: files named to another start of Pelk will not reach this window: "
                  << reason.toStdString() << "\n";
    windows.afterMainWindowShown([&](pelk::WindowHandle window) {
        shownWindow = window;
        for (auto& [paths, reply] : std::exchange(waiting, {})) handFiles(window, std::move(paths), std::move(reply));
    });

    pelk::gui::prepareStart(app, platform);
    return pelk::winMain(app, SW_SHOWNORMAL);
}
