#pragma once
// The subcommands of pelk-cli over a Session.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Options.h"
#include "Session.h"
#include "requests/Catalogue.h"

namespace pelk::cli {

struct Platform {
    MidiFactory realMidi;  // may make nothing: no MIDI system answers
    // After realMidi made nothing: why a MIDI system that is there cannot be used, with the
    // system's reason; empty when there is none.
    std::function<std::string()> midiProblem;
    MidiFactory simMidi;   // the simulated driver with the instrument stand-in
    Registry* store = nullptr;
    std::string home;
    bool simByDefault = false;  // PELK_CLI_SIM=1
    batch::RunClock clock = batch::RunClock::Steady;  // the run's timers and time limits
    // Where a user's and the packages' instrument descriptions are read from, the first first.
    std::vector<std::string> instrumentPlaces;
};

// Parses the arguments and runs the subcommand; returns the exit status.
int runCli(const std::vector<std::string>& arguments, Console console, const Platform& platform);

// A request's menu text without its mnemonic, dots and key name: "All Data".
std::string requestName(const RequestRowInfo& row);
// The answer controls the row's dialog leaves disabled when it opens (learnt by running the
// row's request on a simulated core of its own and cancelling the dialog).
std::vector<int> disabledControls(const RequestRowInfo& row);
// The values a number field takes, as the dialog shows them.
struct FieldRange {
    int lowest = 0;
    int highest = 0;
};
// One option that answers the row's dialog: its name, the values it takes ("A|B"), or the label of
// its field with the range the request's description gives it.
struct RequestField {
    std::string_view option;
    std::string_view values;
    std::string_view label;
    std::optional<FieldRange> range;
};
// The options that answer the row's dialog, in the dialog's order: the ones `request` accepts for
// the row, so none for a field the dialog disables.
std::vector<RequestField> requestFieldList(const RequestRowInfo& row);
// The same, each as `requests` prints it: the option, its values or its field's label.
std::vector<std::string> requestFields(const RequestRowInfo& row);
// The reply size, or the rule that picks it.
std::string replyText(const RequestRowInfo& row);
// The row the options name; nullptr with a message in error when none or several do.
const RequestRowInfo* findRequest(const Options& options, std::string& error);
// The answers a row's dialog has no control for, or disables (as option names): the user gave
// them in vain.
std::vector<std::string> unusedAnswers(const RequestRowInfo& row, const batch::DialogAnswers& answers);

}  // namespace pelk::cli
