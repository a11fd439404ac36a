#pragma once
// The selection dialogs that ask for a channel or device ID and a number, and the rule by
// which every dialog of the program is shown. Each show returns 1 after OK, 0 otherwise.

#include "core/Messages.h"
#include "core/WindowSystem.h"

#include <cstdint>
#include <string_view>

namespace pelk {

// The two values the selection dialogs show and take, kept for the whole run.
struct Selection {
    std::int32_t number = 0;   // preset, bank, configuration, split, voice, pattern
    std::int32_t channel = 0;  // channel or device ID, 0-based
};

// Field ids shared by the dialogs.
inline constexpr int kChannelField = 1017;   // channel or device ID, shown 1-based
inline constexpr int kNumberField = 1018;    // preset, bank, configuration, split, voice, pattern
inline constexpr int kS3NumberField = 1048;  // song or pattern in the two S3 dialogs

inline constexpr std::string_view kS3SongDialog = "IDD_S3SONG_DIALOG";
inline constexpr std::string_view kS3PatternDialog = "IDD_S3PATTERN_DIALOG";

// Runs the named dialog; on failure shows "Unable to display dialog" / "System Error" and returns 0.
std::intptr_t showDialog(WindowSystem& windows, std::string_view templateName, WindowHandle owner,
                         DialogProcedure procedure);

// A field's text read as a signed decimal integer: leading blanks, an optional sign, digits up to
// the first other character; 0 when it does not begin with a number or does not fit in 32 bits.
std::int32_t readDialogInteger(std::string_view text);
// readDialogInteger of a dialog field.
std::int32_t getDlgItemInt(WindowSystem& windows, WindowHandle dialog, int id);
// Writes value into a dialog field as a signed decimal number.
void setDlgItemInt(WindowSystem& windows, WindowHandle dialog, int id, std::int32_t value);
// value + addend, wrapping around at 32 bits as the stored fields do.
std::int32_t wrappingAdd(std::int32_t value, std::int32_t addend);

// Each shows its dialog preloaded from the selection, stores the fields on
// OK and returns 1; returns 0 after Cancel or when the dialog cannot be shown, storing nothing.
std::intptr_t showSystemChannelDialog(WindowSystem& windows, Selection& selection, WindowHandle owner);
std::intptr_t showSinglePresetDialog(WindowSystem& windows, Selection& selection, WindowHandle owner);
std::intptr_t showFb01VoiceBankDialog(WindowSystem& windows, Selection& selection, WindowHandle owner);
std::intptr_t showFb01ConfigDialog(WindowSystem& windows, Selection& selection, WindowHandle owner);
std::intptr_t showMatrix6PresetDialog(WindowSystem& windows, Selection& selection, WindowHandle owner);
std::intptr_t showMatrix6SplitDialog(WindowSystem& windows, Selection& selection, WindowHandle owner);
// The S3 song or pattern dialog, whichever templateName names (kS3SongDialog, kS3PatternDialog).
std::intptr_t showS3NumberDialog(WindowSystem& windows, Selection& selection, WindowHandle owner,
                                 std::string_view templateName);

}  // namespace pelk
