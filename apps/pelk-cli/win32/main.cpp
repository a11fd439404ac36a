// pelk-cli.exe: Pelk's core on the command line on Windows, with MIDI through winmm and the
// window's settings read from the registry.

#include "Commands.h"
#include "Files.h"
#include "platform/choose/ChooseMidi.h"
#include "platform/demo/SimRack.h"
#include "platform/desktop/InstrumentFolders.h"
#include "platform/win32/Text.h"
#include "platform/win32/Win32Registry.h"
#include "platform/winmm/WinMmTransport.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The command line in UTF-8, as the system holds it in UTF-16.
std::vector<std::string> commandLine() {
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (words == nullptr) return {"pelk-cli"};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(pelk::win32::narrow(words[i]));
    ::LocalFree(words);
    return arguments;
}

std::string documentsFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) return "C:\\";
    return pelk::win32::narrow(folder);
}

// The console as the tool found it, put back as it ends: the output code page (UTF-8 while the
// tool runs, so that names show as they are) and the error stream's mode (virtual-terminal
// processing switched on, where the console has it, for the progress line's escapes).
class ConsoleState {
public:
    ConsoleState() : codePage_(::GetConsoleOutputCP()), errors_(::GetStdHandle(STD_ERROR_HANDLE)) {
        if (codePage_ != 0) ::SetConsoleOutputCP(CP_UTF8);
        if (::GetConsoleMode(errors_, &mode_) == 0) return;
        modeKept_ = true;
        ::SetConsoleMode(errors_, mode_ | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    ~ConsoleState() { restore(); }
    ConsoleState(const ConsoleState&) = delete;
    ConsoleState& operator=(const ConsoleState&) = delete;
    void restore() {
        if (modeKept_) ::SetConsoleMode(errors_, mode_);
        if (codePage_ != 0) ::SetConsoleOutputCP(codePage_);
        modeKept_ = false;
        codePage_ = 0;
    }

private:
    UINT codePage_;  // 0: there is no console
    HANDLE errors_;
    DWORD mode_ = 0;
    bool modeKept_ = false;
};

}  // namespace

int main() {
    using namespace pelk;
    // A capture written to standard output keeps its bytes, as does a file read from standard
    // input; both output streams end their lines with LF alone.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    ConsoleState console;
    const std::vector<std::string> arguments = commandLine();
    win32::Win32Registry store;
    const char* simulated = std::getenv("PELK_CLI_SIM");

    cli::Platform platform;
    platform.realMidi = [](MessageQueue& queue) { return driver::chooseMidi(queue); };
    platform.simMidi = [](MessageQueue& queue) { return demo::makeSimRack(queue, demo::Pace::Fast); };
    platform.store = &store;
    platform.home = documentsFolder();
    platform.simByDefault = simulated != nullptr && std::string_view(simulated) == "1";
    platform.instrumentPlaces = desktop::windowsInstrumentFolders([](const char* name) { return std::getenv(name); });

    const int status =
        cli::runCli(arguments, cli::Console{std::cout, std::cerr, cli::standardErrorIsTerminal(), &std::cin}, platform);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Every port is closed and every file written by now. Wine's MIDI driver ends its own thread
    // first; ending here, before the libraries' detach, keeps that thread from faulting in a
    // detached winmm and turning the exit status into a crash.
    winmm::endWineMidiDriver();
    console.restore();
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    return status;
}
