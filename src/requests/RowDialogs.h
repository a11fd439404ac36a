#pragma once
// A built-in request's working template and dialog on their own, for a remap that retargets a dump
// through them.

#include "core/Messages.h"
#include "requests/Requests.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace pelk {

// The working template of the command's row; empty when the command is no dump request.
std::span<std::uint8_t> rowWorkingTemplate(RequestState& state, unsigned command);
// Runs the dialog of the command's row, titled title, without what the request does before and after it;
// 1 after OK, 0 otherwise (and for a command that is no dump request or shows no dialog).
std::intptr_t runRowDialog(const Requests& requests, WindowHandle owner, unsigned command, std::string_view title);

}  // namespace pelk
