// Pelk, the window on Windows: the core on user32, comctl32 and comdlg32, with the settings in
// the registry and MIDI through winmm, or the demo's virtual instrument with --demo.

#include "Platform.h"
#include "app/App.h"
#include "app/MainWindow.h"
#include "core/Memory.h"
#include "platform/choose/ChooseMidi.h"
#include "platform/demo/SimRack.h"
#include "platform/desktop/InstrumentFolders.h"
#include "platform/registry/MemoryRegistry.h"
#include "platform/sim/SimMidi.h"
#include "platform/win32/Text.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32Windows.h"
#include "platform/winmm/WinMmTransport.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>
#include <string>

namespace {

struct Options {
    bool demo = false;          // --demo or PELK_DEMO=1: the virtual instrument, not real MIDI
    bool keepSettings = false;  // --keep-settings: the demo keeps its settings in the registry
};

Options takeOptions() {
    Options options;
    const char* variable = std::getenv("PELK_DEMO");
    options.demo = variable != nullptr && std::string_view(variable) == "1";
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr) return options;
    for (int i = 1; i < count; ++i) {
        const std::wstring_view argument(arguments[i]);
        if (argument == L"--demo") options.demo = true;
        if (argument == L"--keep-settings") options.keepSettings = true;
    }
    ::LocalFree(arguments);
    return options;
}

std::string documentsFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) return {};
    return pelk::win32::narrow(folder);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
    const Options options = takeOptions();
    const bool demo = options.demo;
    pelk::win32::Win32Windows windows;
    std::unique_ptr<pelk::Registry> settings;
    // The demo's virtual devices must not take the place of the real ones a user chose.
    if (demo && !options.keepSettings) {
        settings = std::make_unique<pelk::registry::MemoryRegistry>();
    } else {
        settings = std::make_unique<pelk::win32::Win32Registry>();
    }
    std::unique_ptr<pelk::midi::MidiInterface> midi;
    if (demo) {
        midi = pelk::demo::makeSimRack(windows, pelk::instrument::Pace::Wire);
    } else {
        midi = pelk::driver::chooseMidi(windows);
    }
    int status = 0;
    {
        pelk::UnlimitedMemory memory;
        pelk::App app(*midi, windows, *settings, memory, documentsFolder());
        app.instrumentPlaces =
            pelk::desktop::windowsInstrumentFolders([](const char* name) { return std::getenv(name); });
        if (demo) app.state.clientText.setNotice(pelk::gui::kDemoNotice);
        status = pelk::winMain(app, showCommand);
    }
    // The ports are closed with the program; Wine's MIDI driver may then end its thread in order.
    midi.reset();
    pelk::winmm::endWineMidiDriver();
    return status;
}
