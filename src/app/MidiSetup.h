#pragma once
// The MIDI Setup dialog over the settings, and the devices the settings name found again.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/Messages.h"

namespace pelk {

struct App;

inline constexpr std::string_view kMidiSetupDialogName = "IDD_MIDIDEVICES_DIALOG";

// Control ids of the MIDI Setup dialog.
inline constexpr int kSetupInDeviceList = 1005;
inline constexpr int kSetupOutDeviceList = 1006;
inline constexpr int kSetupBufferCount = 1015;
inline constexpr int kSetupSpeedSlider = 1028;
inline constexpr int kSetupMessagePause = 1031;
inline constexpr int kSetupReplyTimeout = 1032;
inline constexpr int kSetupSpeedMaximum = 6;

struct BufferSizeButton {
    int id = 0;
    std::uint32_t bytes = 0;
};

// The size buttons and the inputBufferSize each stands for; a size matching none checks the last.
inline constexpr std::array<BufferSizeButton, 6> kBufferSizeButtons = {{
    {1007, 256},
    {1008, 512},
    {1009, 1024},
    {1010, 4096},
    {1011, 8192},
    {1012, 16384},
}};

// At start and after MIDI Setup, before the ports open: moves each stored number to where its
// named device is now. While a stored device is gone, a box names it and MIDI Setup runs again.
// False when MIDI Setup was cancelled then; the caller ends the program.
bool settleStoredDevices(App& app, WindowHandle window);

// Runs the MIDI Setup dialog over the settings (both ports closed); 1 after OK, 0 otherwise.
// Cancel leaves every setting as it was when the dialog opened.
std::intptr_t showMidiSetupDialog(App& app, WindowHandle window);

}  // namespace pelk
