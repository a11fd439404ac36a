// Pelk, the window: the core's entry point on Qt 6 Widgets.

#include <QApplication>
#include <QDir>

#include "Platform.h"
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/Memory.h"
#include "platform/qt/QtWindows.h"

namespace {
constexpr int SW_SHOWNORMAL = 1;
}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelk"));

    pelk::qt::QtWindows windows;
    const std::unique_ptr<pelk::Registry> settings = pelk::gui::makeSettingsStore();
    const std::unique_ptr<pelk::midi::MidiInterface> midi = pelk::gui::makeMidiDriver(windows);
    pelk::UnlimitedMemory memory;
    pelk::App app(*midi, windows, *settings, memory, QDir::homePath().toStdString());
    return pelk::winMain(app, SW_SHOWNORMAL);
}
