// Pelk, the window on Windows: the core on user32, comctl32 and comdlg32, with the settings in
// the registry and MIDI through winmm, or the demo's virtual instrument with --demo. `pelk.exe
// FILE` shows FILE in a message view once the window is up (`--send`: sends it), or hands it to
// the window of this user that already runs and ends with its answer.

#include "Platform.h"
#include "PipeHandOver.h"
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

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// How long a second start waits for the running window to say what it did with the file.
constexpr int kAnswerTimeoutMs = 10000;
// How long a second start waits for a window that is closing to be gone.
constexpr int kClosingWaitMs = 30000;

struct Options {
    bool demo = false;          // --demo or PELK_DEMO=1: the virtual instrument, not real MIDI
    bool keepSettings = false;  // --keep-settings: the demo keeps its settings in the registry
    bool send = false;          // --send: the files named are sent at once, not shown first
    std::vector<std::string> files;  // every other argument, as UTF-8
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
        if (argument == L"--keep-settings") {
            options.keepSettings = true;
        } else if (argument == L"--send") {
            options.send = true;
        } else if (argument != L"--demo") {
            options.files.push_back(pelk::win32::narrow(argument));
        }
    }
    ::LocalFree(arguments);
    return options;
}

std::string documentsFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) return {};
    return pelk::win32::narrow(folder);
}

// Says on the standard error what became of files handed to a running window; nothing when none runs.
std::optional<int> handOverToRunning(const std::wstring& name, pelk::win32::HandOverAction action,
                                     const std::vector<std::string>& files) {
    using pelk::win32::HandOverResult;
    const pelk::win32::HandOverAnswer answer =
        pelk::win32::handToRunningWindow(name, action, files, kAnswerTimeoutMs, [] {
            std::fputs("pelk: the Pelk window already open waits for an answer to a box of its own; "
                       "the file is dealt with once it is answered.\n",
                       stderr);
            // The standard error of a program without a console is a file or a pipe, which the C
            // library buffers: the starter's own user reads this while it waits.
            std::fflush(stderr);
        });
    switch (answer.result) {
    case HandOverResult::NoneRunning: return std::nullopt;
    case HandOverResult::Closing:
        // The file goes to a window of this start's own once that one has gone.
        if (pelk::win32::waitUntilNoWindowListens(name, kClosingWaitMs)) return std::nullopt;
        std::fprintf(stderr,
                     "pelk: the Pelk window already open is closing and has not gone within %d s; the file was "
                     "not taken.\n",
                     kClosingWaitMs / 1000);
        return 1;
    case HandOverResult::Done: return 0;
    case HandOverResult::Refused:
        std::fprintf(stderr, "pelk: the Pelk window already open did not take the file%s%s\n",
                     answer.said.empty() ? "" : ": ", answer.said.c_str());
        return 1;
    case HandOverResult::Dropped: std::fputs("pelk: the Pelk window already open did not take the file.\n", stderr); return 1;
    case HandOverResult::NoAnswer:
        std::fprintf(stderr,
                     "pelk: the Pelk window already open has not answered within %d s; the file may not have "
                     "been taken.\n",
                     kAnswerTimeoutMs / 1000);
        return 1;
    }
    return 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
    const Options options = takeOptions();
    const bool demo = options.demo;
    const pelk::win32::HandOverAction action =
        options.send ? pelk::win32::HandOverAction::Send : pelk::win32::HandOverAction::Show;
    const std::wstring pipeName = pelk::win32::handOverPipeName(demo);
    if (!options.files.empty()) {
        if (const std::optional<int> exitCode = handOverToRunning(pipeName, action, options.files)) return *exitCode;
        if (!demo && pelk::win32::windowListens(pelk::win32::handOverPipeName(true)))
            std::fputs("pelk: only a Pelk demo runs, and a demo takes no files but its own (start with --demo to "
                       "hand it the file); a window of its own opens.\n",
                       stderr);
    }
    pelk::win32::Win32Windows windows;

    using pelk::win32::PipeHandOverServer;
    struct Waiting {
        pelk::win32::HandOverAction action;
        std::vector<std::string> paths;
        PipeHandOverServer::Reply reply;
    };
    // Files handed over before the window is up wait for it.
    pelk::WindowHandle shownWindow = 0;
    std::vector<Waiting> waiting;
    if (!options.files.empty()) waiting.push_back(Waiting{action, options.files, PipeHandOverServer::Reply{}});
    const auto handFiles = [&windows](pelk::WindowHandle window, Waiting handed) {
        pelk::win32::Win32Windows::HandOverTalk talk;
        talk.waiting = [reply = handed.reply] { reply.waiting(); };
        talk.done = [reply = handed.reply](pelk::LResult result, std::string_view said) {
            if (result == pelk::kHandOverClosing) {
                reply.closing();
                return;
            }
            reply.done(result == 1, said);
        };
        const pelk::LParam how = handed.action == pelk::win32::HandOverAction::Send ? pelk::kHandOverSend : 0;
        windows.handFiles(window, std::move(handed.paths), how, std::move(talk));
    };
    PipeHandOverServer server([&](pelk::win32::HandOverAction handedAction, std::vector<std::string> paths,
                                  PipeHandOverServer::Reply reply) {
        // On the server's thread: the window takes the files on its own.
        auto handed = std::make_shared<Waiting>(Waiting{handedAction, std::move(paths), std::move(reply)});
        windows.runOnLoop([&, handed] {
            if (shownWindow == 0) {
                waiting.push_back(std::move(*handed));
                return;
            }
            handFiles(shownWindow, std::move(*handed));
        });
    });
    std::string reason;
    if (!server.listen(pipeName, reason))
        std::fprintf(stderr, "pelk: files named to another start of Pelk do not reach this window: %s\n",
                     reason.c_str());
    windows.afterMainWindowShown([&](pelk::WindowHandle window) {
        shownWindow = window;
        for (Waiting& handed : std::exchange(waiting, {})) handFiles(window, std::move(handed));
    });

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
    // What came too late for this window goes to the next one.
    server.close();
    windows.runQueuedWork();
    windows.answerHeldHandOvers(pelk::kHandOverClosing);
    for (Waiting& handed : std::exchange(waiting, {})) handed.reply.closing();
    // The ports are closed with the program; Wine's MIDI driver may then end its thread in order.
    midi.reset();
    pelk::winmm::endWineMidiDriver();
    return status;
}
