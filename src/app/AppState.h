#pragma once
// The program's one state record. One instance per running program, owned by the App.

#include "app/ClientText.h"
#include "core/Messages.h"
#include "app/Settings.h"
#include "capture/DumpCompletion.h"
#include "capture/ReceiveChain.h"
#include "midi/InputPort.h"
#include "core/MidiInterface.h"
#include "midi/OutputPort.h"
#include "midi/PortLifecycle.h"
#include "requests/RequestTemplates.h"
#include "transmit/SyxFile.h"

#include <array>
#include <cstdint>

namespace pelk {

inline constexpr std::size_t kStatusTextCapacity = 32;

struct AppState {
    Settings settings;

    std::int32_t bytesReceived = 0;
    std::int32_t expectedBytes = 0;
    std::int32_t bytesSent = 0;
    std::int16_t inputBuffersQueued = 0;
    std::int32_t selectedNumber = 0;
    std::int32_t selectedChannel = 0;
    std::int32_t remapOnSend = 0;
    SaveMode saveMode = SaveMode::AtEndOfDump;
    std::int32_t prophecyBankMode = 0;
    PortState portState = PortState::Running;

    WindowHandle mainWindow = 0;
    WindowHandle statusBar = 0;
    WindowHandle progressBar = 0;
    midi::MidiOutHandle midiOut = 0;
    midi::MidiInHandle midiIn = 0;

    ClientText clientText;
    std::array<char, kStatusTextCapacity> statusText{};

    OutputPort output;
    InputBufferPool inputPool;
    ReceiveChain receiveChain;
    LoadedFile loadedFile;
    FileDialogBuffers fileDialogs;
    RequestTemplates templates;

    bool receiveViewOffered = false;  // View Receive Buffer is enabled
    bool recentFilesShown = false;    // the Transmit File menu lists recent files

    CaptureState capture;
    LifecycleState lifecycle;
};

}  // namespace pelk
