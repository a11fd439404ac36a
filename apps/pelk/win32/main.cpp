// Pelk, the window on Windows: the core on user32, comctl32 and comdlg32, with the settings in
// the registry and MIDI through winmm, or the demo's virtual instrument with --demo.

#include "Platform.h"
#include "app/App.h"
#include "app/MainWindow.h"
#include "core/Memory.h"
#include "platform/demo/SimRack.h"
#include "platform/sim/MemoryRegistry.h"
#include "platform/sim/SimMidi.h"
#include "platform/win32/Text.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32Windows.h"
#include "platform/winmm/WinMmMidi.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>
#include <string>

namespace {

bool askedForDemo() {
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr) return false;
    bool demo = false;
    for (int i = 1; i < count; ++i) {
        if (std::wstring_view(arguments[i]) == L"--demo") demo = true;
    }
    ::LocalFree(arguments);
    const char* variable = std::getenv("PELK_DEMO");
    return demo || (variable != nullptr && std::string_view(variable) == "1");
}

std::string documentsFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) return {};
    return pelk::win32::narrow(folder);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
    const bool demo = askedForDemo();
    pelk::win32::Win32Windows windows;
    std::unique_ptr<pelk::Registry> settings;
    if (demo) {
        settings = std::make_unique<pelk::sim::MemoryRegistry>();
    } else {
        settings = std::make_unique<pelk::win32::Win32Registry>();
    }
    std::unique_ptr<pelk::midi::MidiInterface> midi;
    if (demo) {
        midi = pelk::demo::makeSimRack(windows, pelk::instrument::Pace::Wire);
    } else {
        midi = std::make_unique<pelk::winmm::WinMmMidi>(windows);
    }
    pelk::UnlimitedMemory memory;
    pelk::App app(*midi, windows, *settings, memory, documentsFolder());
    if (demo) app.state.clientText.setNotice(pelk::gui::kDemoNotice);
    return pelk::winMain(app, showCommand);
}
