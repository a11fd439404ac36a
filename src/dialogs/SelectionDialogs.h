#pragma once
// The selection dialogs that ask for a channel or device ID and a number, and the rule by
// which every dialog of the program is shown: one description per dialog, one function that runs any.

#include "core/Messages.h"
#include "core/WindowSystem.h"

#include "resources/DialogNames.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace pelk {

// The two values the selection dialogs show and take, kept for the whole run.
struct Selection {
    std::int32_t number = 0;   // preset, bank, configuration, split, voice, pattern
    std::int32_t channel = 0;  // channel or device ID, 0-based
};

// What a dialog runs with: the window system and the selection. A floor above whose dialogs have
// hooks derives its own with what those hooks edit, and runs its dialogs with that.
struct DialogRun {
    WindowSystem& windows;
    Selection& selection;
};

// Field ids shared by the dialogs.
inline constexpr int kChannelField = 1017;   // channel or device ID, shown 1-based
inline constexpr int kNumberField = 1018;    // preset, bank, configuration, split, voice, pattern
inline constexpr int kS3NumberField = 1048;  // song or pattern in the two S3 dialogs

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

using RadioGroup = std::span<const int>;

// How one dialog shows and takes its values. A field id of 0 means the dialog has no such field;
// the hooks, where set, read and write what the fields do not (a template's own bytes).
struct DialogDescription {
    std::string_view templateName;
    int numberField = 0;
    std::int32_t numberOffset = 0;  // shown = selection.number + offset; stored = value - offset
    int channelField = 0;
    std::span<const RadioGroup> radioGroups{};  // a click selects within its group
    void (*load)(const DialogRun& run, WindowHandle dialog) = nullptr;
    void (*store)(const DialogRun& run, WindowHandle dialog) = nullptr;
};

// Shows the described dialog preloaded from the selection and its load hook,
// stores the fields and runs its store hook on OK and returns 1; returns 0 after Cancel or when
// the dialog cannot be shown, storing nothing.
std::intptr_t runDialog(const DialogRun& run, WindowHandle owner, const DialogDescription& dialog);
// Checks chosen and clears the other buttons of its group.
void selectRadio(WindowSystem& windows, WindowHandle dialog, RadioGroup group, int chosen);

// The selection dialogs, which read and write only the selection.
inline constexpr DialogDescription kSystemChannelSelection{resources::kSystemChannelDialog, 0, 0, kChannelField};
inline constexpr DialogDescription kSinglePresetSelection{resources::kSinglePresetDialog, kNumberField, 0,
                                                          kChannelField};
inline constexpr DialogDescription kFb01VoiceBankSelection{resources::kFb01VoiceBankDialog, kNumberField, 1,
                                                           kChannelField};
inline constexpr DialogDescription kFb01ConfigSelection{resources::kFb01ConfigDialog, kNumberField, 0,
                                                        kChannelField};
inline constexpr DialogDescription kMatrix6PresetSelection{resources::kMatrix6PresetDialog, kNumberField};
inline constexpr DialogDescription kMatrix6SplitSelection{resources::kMatrix6SplitDialog, kNumberField};
inline constexpr DialogDescription kS3SongSelection{resources::kS3SongDialog, kS3NumberField, 0, kChannelField};
inline constexpr DialogDescription kS3PatternSelection{resources::kS3PatternDialog, kS3NumberField, 0,
                                                       kChannelField};

}  // namespace pelk
