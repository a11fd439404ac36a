#pragma once
// The selection dialogs that ask for a channel or device ID and a number, and the rule by
// which every dialog of the program is shown: one description per dialog, one function that runs any.

#include "core/Messages.h"
#include "core/WindowSystem.h"

#include "resources/DialogNames.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelk {

// The two values the selection dialogs show and take, kept for the whole run.
struct Selection {
    std::int32_t number = 0;   // preset, bank, configuration, split, voice, pattern
    std::int32_t channel = 0;  // channel or device ID, 0-based
};

// What a dialog runs with: the window system and the selection, and the title that names what it
// is for ("Korg M1: Current Program"; empty: the template's caption). A floor above whose dialogs
// have hooks derives its own with what those hooks edit, and runs its dialogs with that.
struct DialogRun {
    WindowSystem& windows;
    Selection& selection;
    std::string_view title{};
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

// The whole numbers a field takes, as its label gives them: the label reads label, " (", low,
// " - ", high, ")".
struct FieldRange {
    int field = 0;  // 0: no field
    std::string_view label;
    std::int32_t low = 0;
    std::int32_t high = 0;
};

// A field's text as a whole decimal number (blanks around it and a sign allowed); nothing when
// anything else is there or it does not fit in 32 bits.
std::optional<std::int32_t> readWholeNumber(std::string_view text);
// What the box says of a field whose text is not a number in its range.
std::string fieldRangeText(const FieldRange& range);
// The first of the ranges whose field's text is not a whole number inside it; nothing when all
// are. text reads a field's text by its id.
template <typename ReadText>
std::optional<FieldRange> fieldOutOfRange(std::span<const FieldRange> ranges, ReadText&& text) {
    for (const FieldRange& range : ranges) {
        if (range.field == 0) continue;
        const std::optional<std::int32_t> value = readWholeNumber(text(range.field));
        if (!value || *value < range.low || *value > range.high) return range;
    }
    return std::nullopt;
}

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
    // The fields OK checks first; one outside its range keeps the dialog open with a box.
    std::array<FieldRange, 2> ranges{};
};

// Shows the described dialog preloaded from the selection and its load hook, titled run.title when
// given; on OK refuses a field outside its range with a box and stays open, otherwise stores the
// fields and runs its store hook and returns 1; returns 0 after Cancel or when the dialog cannot
// be shown, storing nothing.
std::intptr_t runDialog(const DialogRun& run, WindowHandle owner, const DialogDescription& dialog);
// Checks chosen and clears the other buttons of its group.
void selectRadio(WindowSystem& windows, WindowHandle dialog, RadioGroup group, int chosen);

// The ranges the selection dialogs' labels give.
inline constexpr FieldRange kChannelRange{kChannelField, "MIDI Ch / ID", 1, 16};
inline constexpr FieldRange kSystemChannelRange{kChannelField, "System Ch / ID", 1, 16};
inline constexpr FieldRange kSystemChRange{kChannelField, "System Ch", 1, 16};
inline constexpr FieldRange kDeviceIdRange{kChannelField, "Device ID", 1, 16};

// The selection dialogs, which read and write only the selection.
inline constexpr DialogDescription kSystemChannelSelection{
    .templateName = resources::kSystemChannelDialog, .channelField = kChannelField, .ranges = {kSystemChannelRange}};
inline constexpr DialogDescription kSinglePresetSelection{
    .templateName = resources::kSinglePresetDialog,
    .numberField = kNumberField,
    .channelField = kChannelField,
    .ranges = {FieldRange{kNumberField, "Which Preset", 0, 127}, kChannelRange}};
inline constexpr DialogDescription kFb01VoiceBankSelection{
    .templateName = resources::kFb01VoiceBankDialog,
    .numberField = kNumberField,
    .numberOffset = 1,
    .channelField = kChannelField,
    .ranges = {FieldRange{kNumberField, "Which Preset Bank", 1, 7}, kSystemChRange}};
inline constexpr DialogDescription kFb01ConfigSelection{
    .templateName = resources::kFb01ConfigDialog,
    .numberField = kNumberField,
    .channelField = kChannelField,
    .ranges = {FieldRange{kNumberField, "Which Config", 1, 16}, kSystemChRange}};
inline constexpr DialogDescription kMatrix6PresetSelection{
    .templateName = resources::kMatrix6PresetDialog,
    .numberField = kNumberField,
    .ranges = {FieldRange{kNumberField, "Which Preset", 0, 99}}};
inline constexpr DialogDescription kMatrix6SplitSelection{
    .templateName = resources::kMatrix6SplitDialog,
    .numberField = kNumberField,
    .ranges = {FieldRange{kNumberField, "Which Split", 0, 49}}};
inline constexpr DialogDescription kS3SongSelection{
    .templateName = resources::kS3SongDialog,
    .numberField = kS3NumberField,
    .channelField = kChannelField,
    .ranges = {FieldRange{kS3NumberField, "Song", 0, 29}, kDeviceIdRange}};
inline constexpr DialogDescription kS3PatternSelection{
    .templateName = resources::kS3PatternDialog,
    .numberField = kS3NumberField,
    .channelField = kChannelField,
    .ranges = {FieldRange{kS3NumberField, "Pattern", 0, 99}, kDeviceIdRange}};

}  // namespace pelk
