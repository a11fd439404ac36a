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

}  // namespace

int main() {
    using namespace pelk;
    // A capture written to standard output keeps its bytes, as does a file read from standard
    // input; the console shows UTF-8 names.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::SetConsoleOutputCP(CP_UTF8);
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

    cli::Console console{std::cout, std::cerr, cli::standardErrorIsTerminal(), &std::cin};
    const int status = cli::runCli(arguments, console, platform);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Every port is closed and every file written by now. Wine's MIDI driver ends its own thread
    // first; ending here, before the libraries' detach, keeps that thread from faulting in a
    // detached winmm and turning the exit status into a crash.
    winmm::endWineMidiDriver();
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    return status;
}
