#pragma once
// The dump-request catalogue and the request procedure that every row follows.

#include "core/Messages.h"
#include "dialogs/SelectionDialogs.h"
#include "requests/Requests.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelk {

// How a row's reply size is chosen: fixed, or from the bytes its dialog has just written.
enum class ReplyRule : std::uint8_t {
    Fixed,        // sizes[0]
    AllPatterns,  // sizes[1] when bit 4 of byte 5 is set, else sizes[0]
    UnitType,     // sizes[unit type in bits 0-1 of byte 6], types above 2 as 2
};

struct Reply {
    ReplyRule rule = ReplyRule::Fixed;
    std::array<std::int32_t, 3> sizes{};
};

// One instrument of the Dump Request menu.
struct RequestModel {
    std::string_view maker;          // "Korg"
    std::string_view name;           // "Prophecy"
    std::string_view makerMenuText;  // "&Korg"
    std::string_view menuText;       // "&Prophecy"
};

// What the menu, the status bar's help and the command-line tool read of a row. The row's
// behaviour (clearing step, dialog, patched bytes, reply size) is data beside it in the catalogue.
struct RequestRowInfo {
    unsigned command = 0;
    std::string_view maker;     // "Korg"
    std::string_view model;     // "Prophecy"
    std::string_view menuText;  // "&All Data..."
    std::string_view helpText;  // empty when the command has none
    std::string_view dialog{};  // the template of the row's dialog; empty when it shows none
    Reply reply{};              // the reply size it arms
    const RequestModel* instrument = nullptr;  // its entry in requestModels()
    // The fields its dialog checks, each with the range its label gives; empty without a dialog.
    std::span<const FieldRange> ranges{};
};

// Every instrument, in menu order; the rows of each follow one another in that order.
std::span<const RequestModel* const> requestModels();
// Every row, grouped by instrument in menu order.
std::span<const RequestRowInfo> requestRows();
// The row of a command number; nullptr when it is not a dump request.
const RequestRowInfo* findRequestRow(unsigned command);
// The name a dump the command requested is saved under: maker, model and the menu text without
// its '&', "..." and key name ("Korg Prophecy All Data"); empty when it is not a dump request.
std::string requestDumpName(unsigned command);
// The same followed by the number or bank its dialog took, the number as the dialog shows it and
// with three digits at least ("Alesis MIDIVerb 4 Single program 005", "Korg Prophecy Single
// Voice Bank A 005", "Korg Prophecy Voice Bank B"), so that presets saved on one day differ; the
// name alone when the row's dialog asks for neither.
std::string requestDumpName(unsigned command, const Selection& selection, const RequestState& state);
// The title of the request's dialog: maker and model, then the menu text ("Korg M1: Current
// Program"); empty for a command that is no request.
std::string requestDialogTitle(unsigned command);
// True for the command numbers of the Dump Request menu.
bool isDumpRequestCommand(unsigned command);
// Runs the request procedure of the command's row: clearing step, dialog, patch, send; the
// reply size to arm once the request was sent, nothing otherwise.
std::optional<std::int32_t> sendDumpRequest(const Requests& requests, WindowHandle owner, unsigned command);

}  // namespace pelk
