/*
 * Describes the MIDI setup dialog as constant data: an array of controls with their ids, texts and
 * positions, and one template that adds the caption, size and font and points at that array. Order
 * matters in the array: under the Windows group rule the size buttons run from the flagged "256"
 * button up to the next flagged control, the output device list, so they must stay together. The
 * array's length is written out as 23 and has to change with the number of controls, since a
 * length too large would leave default controls at the end.
 */
#include <array>

#include "resources/DialogNames.h"
#include "resources/DialogTemplates.h"

namespace pelk::resources {

namespace {

using Kind = ControlKind;

// The MIDI I/O Control dialog: both device lists, the number and size of the input buffers,
// the transmit speed, the pause after each message and how long a request waits for its answer. The six size buttons form one radio group.
constexpr std::array<DialogControl, 23> kMidiSetupControls = {{
    {.kind = Kind::DropDownList, .id = 1005, .text = "", .rect = {9, 12, 110, 68}, .group = true},
    {.kind = Kind::Edit, .id = 1015, .text = "", .rect = {85, 36, 30, 12}},
    {.kind = Kind::AutoRadioButton, .id = 1007, .text = "256", .rect = {13, 64, 27, 10}, .group = true},
    {.kind = Kind::AutoRadioButton, .id = 1008, .text = "512", .rect = {51, 64, 27, 10}},
    {.kind = Kind::AutoRadioButton, .id = 1009, .text = "1K", .rect = {89, 64, 24, 10}},
    {.kind = Kind::AutoRadioButton, .id = 1010, .text = "4K", .rect = {13, 76, 24, 10}},
    {.kind = Kind::AutoRadioButton, .id = 1011, .text = "8K", .rect = {52, 76, 24, 10}},
    {.kind = Kind::AutoRadioButton, .id = 1012, .text = "16K", .rect = {89, 76, 27, 10}},
    {.kind = Kind::DropDownList, .id = 1006, .text = "", .rect = {9, 104, 110, 62}, .group = true},
    {.kind = Kind::Trackbar, .id = 1028, .text = "Slider1", .rect = {8, 148, 112, 15}, .ticks = true},
    {.kind = Kind::DefaultPushButton, .id = 1, .text = "OK", .rect = {8, 172, 50, 14}},
    {.kind = Kind::PushButton, .id = 2, .text = "Cancel", .rect = {72, 172, 50, 14}},
    {.kind = Kind::Label, .id = kStaticId, .text = "MIDI In Device", .rect = {40, 4, 44, 8}},
    {.kind = Kind::Label, .id = kStaticId, .text = "Number of Input Buffers", .rect = {14, 38, 70, 8}},
    {.kind = Kind::Label, .id = kStaticId, .text = "Size Of Each Input Buffer", .rect = {28, 56, 73, 8}},
    {.kind = Kind::Label, .id = kStaticId, .text = "MIDI Out Device", .rect = {36, 96, 49, 8}},
    {.kind = Kind::Label, .id = kStaticId, .text = "Transmit File Speed", .rect = {33, 136, 62, 8}},
    {.kind = Kind::Label, .id = kStaticId, .text = "Slow", .rect = {8, 140, 16, 8}},
    {.kind = Kind::Label, .id = kStaticId, .text = "Fast", .rect = {108, 140, 14, 8}},
    {.kind = Kind::Label, .id = kStaticId, .text = "Pause after each message (ms):", .rect = {8, 194, 92, 8}},
    {.kind = Kind::Edit, .id = 1031, .text = "", .rect = {100, 192, 22, 12}, .group = true},
    {.kind = Kind::Label, .id = kStaticId, .text = "Wait for an answer (s):", .rect = {8, 210, 92, 8}},
    {.kind = Kind::Edit, .id = 1032, .text = "", .rect = {100, 208, 22, 12}, .group = true},
}};

}  // namespace

// Each edit has its label 2 units lower, so fieldLabel can pair them, but those labels contain no
// numbers; fieldRange therefore gives no range for the edits of this dialog.
const DialogTemplate& midiSetupDialogTemplate() {
    // Static, so the returned reference and the address kept in the template list stay valid. The
    // size has to enclose the controls: the lowest edit ends at 208 + 12 = 220 within the height
    // of 226, and the right edge of the buttons is 72 + 50 = 122 within the width of 129.
    static const DialogTemplate dialog{
        .name = kMidiSetupDialog,
        .caption = "MIDI I/O Control",
        .width = 129,
        .height = 226,
        .fontPointSize = 8,
        .fontName = "MS Sans Serif",
        .systemMenu = false,
        .centred = true,
        .systemModal = true,
        .controls = kMidiSetupControls,
    };
    return dialog;
}

}  // namespace pelk::resources
