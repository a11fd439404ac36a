#pragma once
// The dump-request catalogue and the request procedure that every row follows.

#include "app/Messages.h"

#include <span>
#include <string_view>

namespace pelk {

struct App;

// What the menu, the status bar's help and the command-line tool read of a row. The row's
// behaviour (clearing step, dialog, patched bytes, reply size) is data beside it in the catalogue.
struct RequestRowInfo {
    unsigned command = 0;
    std::string_view maker;     // "Korg"
    std::string_view model;     // "Prophecy"
    std::string_view menuText;  // "&All Data..."
    std::string_view helpText;  // empty when the command has none
};

// Every row, grouped by instrument in menu order.
std::span<const RequestRowInfo> requestRows();
// The row of a command number; nullptr when it is not a dump request.
const RequestRowInfo* findRequestRow(unsigned command);
// True for the 53 command numbers of the Dump Request menu.
bool isDumpRequestCommand(unsigned command);
// Runs the request procedure of the command's row: clearing step, dialog, patch, send, arm.
void sendDumpRequest(App& app, WindowHandle owner, unsigned command);

}  // namespace pelk
