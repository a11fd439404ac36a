#pragma once
// The descriptions of the dialogs that edit request templates directly.

#include "core/Messages.h"
#include "dialogs/SelectionDialogs.h"
#include "requests/Requests.h"

#include <cstdint>
#include <string>

namespace pelk {

// Control ids of the template-editing dialogs (fields 1017 and 1018 as in the selection dialogs).
inline constexpr int kBankAButton = 1019;
inline constexpr int kBankBButton = 1020;
inline constexpr int kAllPatternsBox = 1031;
inline constexpr int kDp2Bank1Button = 1034;
inline constexpr int kDp2Bank2Button = 1035;
inline constexpr int kDp2OneUnitButton = 1038;
inline constexpr int kDp2TwoUnitButton = 1039;
inline constexpr int kDp2ConfigButton = 1040;

// The dialogs that write their request's template themselves; each also sets selectedChannel on OK.
// Bytes 2, 5 (bit 0) and 6 of prophecyVoiceRequest; the voice field is disabled, and byte 6 kept,
// while prophecyBankMode is 1.
extern const DialogDescription kProphecyVoiceSelection;
// Bytes 2 and 5 (pattern in bits 0-3, All Patterns in bit 4) of prophecyArpeggioRequest.
extern const DialogDescription kArpeggioPatternSelection;
// Bytes 4 (device ID - 1), 6 (unit type, bank in bit 6) and 7 (preset) of dp2SinglePresetRequest.
extern const DialogDescription kDp2SinglePresetSelection;
// Bytes 4 and 6 of dp2PresetBankRequest.
extern const DialogDescription kDp2PresetBankSelection;

// What a template-editing dialog last chose, for a dump's file name: "Bank A 005" (a Prophecy
// voice), "A" (its voice bank), "007" (one arpeggio pattern), "Bank 2 012" and "2" (the DP/2's
// preset and bank); empty for every other dialog and for all arpeggio patterns.
std::string templateDialogChoice(const DialogDescription& dialog, const RequestState& state);

// What a request's dialog runs with: the selection and the request templates its hooks edit.
struct RequestDialogRun : DialogRun {
    RequestState& state;
};

// Runs any dialog of a request (a selection dialog or one of those above) over the selection and
// the request templates, titled title when given; 1 after OK, 0 otherwise.
std::intptr_t runRequestDialog(const Requests& requests, WindowHandle owner, const DialogDescription& dialog,
                               std::string_view title = {});

}  // namespace pelk
