#pragma once
// The running program: its platform and its one AppState. The program's own procedures take it;
// each subsystem is handed its view of it.

#include "app/AppState.h"
#include "capture/Capture.h"
#include "core/Memory.h"
#include "core/MidiInterface.h"
#include "core/Registry.h"
#include "core/WindowSystem.h"
#include "files/SaveName.h"
#include "midi/Ports.h"
#include "requests/Requests.h"
#include "transmit/Transmit.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelk {

struct App final : CaptureHost, RequestDialogs, TransmitHost {
    App(midi::MidiInterface& midiInterface, WindowSystem& windowSystem, Registry& settingsStore,
        MemoryGate& memoryGate, std::string_view homeFolder);

    midi::MidiInterface& midi;
    WindowSystem& windows;
    Registry& registry;
    MemoryGate& memory;
    AppState state;
    // The default folder, the home folder and the clock of the file dialogs.
    files::DialogPlaces places;
    // Where the user's instrument descriptions are read from, the first first: folders (or files)
    // the shell names before the main window is made.
    std::vector<std::string> instrumentPlaces;

    // Each subsystem's view: its state, the interfaces it calls and the settings it reads.
    Ports ports();
    Capture capture();
    Transmit transmit();
    Requests requests();

    // The status bar's count, for the capture.
    void showReceivedCount(std::int32_t bytes, bool show) override;
    // A close or MIDI Setup that waited for a dialog of the capture.
    void carryOut(PortRequest request, WindowHandle window) override;
    // A saved capture goes first among the recent files, and the status bar says it was saved.
    void fileSaved(std::string_view path, std::int32_t bytes) override;
    // The status bar says how the transmission went.
    void transmissionStarted() override;
    void transmissionSent(std::int32_t bytes, std::string_view path, bool damaged) override;
    void transmissionStopped(const StopReport& report) override;
    // The working templates and dialogs of the requests, for a remap.
    std::span<std::uint8_t> workingTemplate(const instruments::Instrument& instrument,
                                            const instruments::Request& request) override;
    std::intptr_t runRequestDialog(const instruments::Instrument& instrument, const instruments::Request& request,
                                   WindowHandle owner, std::string_view title) override;
};

}  // namespace pelk
