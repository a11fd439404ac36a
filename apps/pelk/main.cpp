// Pelk, the window: the core's entry point on Qt 6 Widgets.

#include <QApplication>
#include <QDir>

#include <cstdlib>
#include <iostream>

#include "Platform.h"
#include "app/App.h"
#include "app/MainWindow.h"
#include "core/Memory.h"
#include "platform/qt/QtWindows.h"

namespace {
constexpr int SW_SHOWNORMAL = 1;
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

    pelk::qt::QtWindows windows;
    const std::unique_ptr<pelk::Registry> settings = pelk::gui::makeSettingsStore(options);
    const pelk::gui::PlatformChoice platform =
        pelk::gui::choosePlatform(options, windows, pelk::gui::realMidi);
    pelk::UnlimitedMemory memory;
    pelk::App app(*platform.midi, windows, *settings, memory, QDir::homePath().toStdString());
    pelk::gui::prepareStart(app, platform);
    return pelk::winMain(app, SW_SHOWNORMAL);
}
