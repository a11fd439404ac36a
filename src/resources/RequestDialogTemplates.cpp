/*
 * Builds the dialogs that ask which preset, bank or channel a request is about. Small helpers turn
 * ids, texts and positions into controls, arrays of these form the body of each dialog, and one
 * table joins each array to a name, a caption and a size. The table goes out as a span over
 * constant arrays with static storage, so nothing needs freeing and the result stays valid for the
 * whole run.
 */
#include "resources/DialogTemplates.h"
#include "resources/DialogNames.h"

namespace pelk::resources {

namespace {

// Shared geometry: labels on the left, fields on the right, OK and Cancel along the bottom.
constexpr int kLabelX = 6;
constexpr int kLabelWidth = 84;
constexpr int kFieldX = 92;
constexpr int kFieldWidth = 28;
constexpr int kFieldHeight = 12;
constexpr int kButtonWidth = 48;
constexpr int kButtonHeight = 14;

// Members not set here keep their defaults. A true startsGroup opens a new group at this control
// and thereby closes the one before it.
constexpr DialogControl control(ControlKind kind, int id, std::string_view text, DialogRect rect,
                                bool startsGroup = false) {
    DialogControl made;
    made.kind = kind;
    made.id = id;
    made.text = text;
    made.rect = rect;
    made.group = startsGroup;
    return made;
}

// Takes the y of the edit field beside it, not its own: adding 2 centres the 8 unit high text on
// the 12 unit high field, so fieldY 28 puts the label at 30.
constexpr DialogControl label(std::string_view text, int fieldY, bool startsGroup = false,
                              int width = kLabelWidth) {
    return control(ControlKind::Label, kStaticId, text, {kLabelX, fieldY + 2, width, 8}, startsGroup);
}

// At the default x the field ends at 92 + 28 = 120, leaving 6 units to the edge of a 126 wide
// dialog, as kLabelX does on the left.
constexpr DialogControl field(int id, int y, int x = kFieldX) {
    return control(ControlKind::Edit, id, {}, {x, y, kFieldWidth, kFieldHeight});
}

// OK left of the middle, Cancel right of it.
constexpr DialogControl okButton(int y, int dialogWidth) {
    // Ids 1 and 2 are the Windows IDOK and IDCANCEL. In a 126 wide dialog OK spans 11 to 59 and
    // Cancel 67 to 115, so both keep 11 units from the edge.
    return control(ControlKind::DefaultPushButton, 1, "OK",
                   {dialogWidth / 2 - kButtonWidth - 4, y, kButtonWidth, kButtonHeight}, true);
}

constexpr DialogControl cancelButton(int y, int dialogWidth) {
    return control(ControlKind::PushButton, 2, "Cancel",
                   {dialogWidth / 2 + 4, y, kButtonWidth, kButtonHeight});
}

constexpr DialogControl radio(int id, std::string_view text, int x, int y, bool startsGroup) {
    return control(ControlKind::AutoRadioButton, id, text, {x, y, 48, 10}, startsGroup);
}

constexpr int kChannel = 1017;
constexpr int kNumber = 1018;
constexpr int kS3Number = 1048;

// This dialog is 122 wide, so the field moves 4 to the left to keep its margin of 6, and the label
// is narrowed to end before it: 6 + 78 = 84, with the field at 88.
constexpr DialogControl kSystemChannel[] = {
    label("System Ch / ID (1 - 16)", 12, false, kLabelWidth - 6),
    field(kChannel, 12, kFieldX - 4),
    okButton(32, 122),
    cancelButton(32, 122),
};

constexpr DialogControl kSinglePreset[] = {
    label("Which Preset (0 - 127)", 10),
    field(kNumber, 10),
    label("MIDI Ch / ID (1 - 16)", 28),
    field(kChannel, 28),
    okButton(48, 126),
    cancelButton(48, 126),
};

constexpr DialogControl kFb01VoiceBank[] = {
    label("Which Preset Bank (1 - 7)", 10),
    field(kNumber, 10),
    label("System Ch (1 - 16)", 28),
    field(kChannel, 28),
    okButton(48, 126),
    cancelButton(48, 126),
};

constexpr DialogControl kFb01Config[] = {
    label("Which Config (1 - 16)", 10),
    field(kNumber, 10),
    label("System Ch (1 - 16)", 28),
    field(kChannel, 28),
    okButton(48, 126),
    cancelButton(48, 126),
};

constexpr DialogControl kMatrix6Voice[] = {
    label("Which Preset (0 - 99)", 12),
    field(kNumber, 12),
    okButton(33, 126),
    cancelButton(33, 126),
};

constexpr DialogControl kMatrix6Split[] = {
    label("Which Split (0 - 49)", 12),
    field(kNumber, 12),
    okButton(32, 126),
    cancelButton(32, 126),
};

constexpr DialogControl kS3Song[] = {
    label("Song (0 - 29)", 9), field(kS3Number, 9), label("Device ID (1 - 16)", 27),
    field(kChannel, 27),       okButton(46, 126),   cancelButton(46, 126),
};

constexpr DialogControl kS3Pattern[] = {
    label("Pattern (0 - 99)", 8), field(kS3Number, 8), label("Device ID (1 - 16)", 25),
    field(kChannel, 25),          okButton(43, 126),   cancelButton(43, 126),
};

// Auto radio buttons clear the others in their group. Bank A opens the group, and the label's
// group flag ends it after Bank B.
constexpr DialogControl kProphecyVoice[] = {
    radio(1019, "Bank A", 12, 6, true),
    radio(1020, "Bank B", 12, 18, false),
    label("Voice (0 - 63)", 34, true),
    field(kNumber, 34),
    label("System Ch (1 - 16)", 52),
    field(kChannel, 52),
    okButton(70, 126),
    cancelButton(70, 126),
};

constexpr DialogControl kArpeggioPattern[] = {
    label("Which Pattern (0 - 9)", 8),
    field(kNumber, 8),
    label("System Ch (1 - 16)", 26),
    field(kChannel, 26),
    control(ControlKind::AutoCheckBox, 1031, "All Patterns", {kLabelX, 44, 60, 10}),
    okButton(64, 126),
    cancelButton(64, 126),
};

// Two independent choices: 1034 and 1035 form one group, 1038 to 1040 the next. Without the flag
// on 1038, picking a unit would clear the bank.
constexpr DialogControl kDp2Single[] = {
    radio(1034, "Bank 1", 10, 8, true),
    radio(1035, "Bank 2", 10, 20, false),
    radio(1038, "1 Unit", 68, 8, true),
    radio(1039, "2 Unit", 68, 20, false),
    radio(1040, "Config", 68, 32, false),
    label("Preset (0 - 99)", 50, true),
    field(kNumber, 50),
    label("Device ID (1 - 16)", 68),
    field(kChannel, 68),
    okButton(88, 126),
    cancelButton(88, 126),
};

constexpr DialogControl kDp2PresetBank[] = {
    radio(1034, "Bank 1", 10, 8, true),
    radio(1035, "Bank 2", 10, 20, false),
    radio(1038, "1 Unit", 68, 8, true),
    radio(1039, "2 Unit", 68, 20, false),
    radio(1040, "Config", 68, 32, false),
    label("Device ID (1 - 16)", 50, true),
    field(kChannel, 50),
    okButton(68, 126),
    cancelButton(68, 126),
};

constexpr DialogTemplate dialog(std::string_view name, std::string_view caption, int width, int height,
                                std::span<const DialogControl> controls, bool systemMenu = false) {
    DialogTemplate made;
    made.name = name;
    made.caption = caption;
    made.width = width;
    made.height = height;
    made.fontPointSize = 8;
    made.fontName = "MS Sans Serif";
    made.systemMenu = systemMenu;
    made.controls = controls;
    return made;
}

// Each width must equal the dialogWidth given to okButton and cancelButton in the array, or the
// buttons sit off centre. Heights leave 5 to 7 units below the buttons: 48 + 14 + 7 = 69 for the
// single preset.
constexpr DialogTemplate kTemplates[] = {
    dialog(kSystemChannelDialog, "System Channel / ID", 122, 53, kSystemChannel),
    dialog(kSinglePresetDialog, "Select Single Preset", 126, 69, kSinglePreset),
    dialog(kFb01VoiceBankDialog, "Select FB-01 Voice Bank", 126, 69, kFb01VoiceBank),
    dialog(kFb01ConfigDialog, "Select FB-01 Configuration", 126, 69, kFb01Config),
    dialog(kMatrix6PresetDialog, "Select Matrix 6 Preset", 126, 54, kMatrix6Voice),
    dialog(kMatrix6SplitDialog, "Select Matrix6 Split", 126, 53, kMatrix6Split),
    dialog(kS3SongDialog, "Select Song", 126, 67, kS3Song, true),
    dialog(kS3PatternDialog, "Select Pattern", 126, 63, kS3Pattern, true),
    dialog(kProphecyVoiceDialog, "Select Prophecy Voice", 126, 89, kProphecyVoice),
    dialog(kArpeggioPatternDialog, "Select Arpeggio Pattern", 126, 85, kArpeggioPattern),
    dialog(kDp2SinglePresetDialog, "Select DP/2 Single Preset", 126, 109, kDp2Single),
    dialog(kDp2PresetBankDialog, "Select DP/2 Preset Bank", 126, 89, kDp2PresetBank),
};

}  // namespace

std::span<const DialogTemplate> requestDialogTemplates() { return kTemplates; }

}  // namespace pelk::resources
