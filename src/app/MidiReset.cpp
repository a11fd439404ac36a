/*
 * Sends MIDI Reset only after two gates: the check for a gone output and a confirmation that names
 * the output. The status bar tells of it only when sendMidiReset reports success.
 */
#include "app/MidiReset.h"

#include "app/App.h"
#include "app/StatusBar.h"
#include "midi/OutputPort.h"

#include <string>

namespace pelk {

namespace {

constexpr std::string_view kResetCaption = "MIDI Reset";

std::string resetQuestion(const std::string& output) {
    return "MIDI Reset sends System Reset (FF) to \"" + output +
           "\". Every instrument on that cable that answers it returns to its power-up state, and "
           "edits not yet stored there may be lost.\n\nSend MIDI Reset?";
}

}  // namespace

void onMidiResetCommand(App& app, WindowHandle window) {
    if (refuseWhileGone(app.ports(), window, MidiDirection::Output)) return;
    const int answer = app.windows.messageBox(window, resetQuestion(app.state.ports.outputName), kResetCaption,
                                              MB_YESNO | MB_ICONWARNING);
    // Any answer but Yes ends the command with nothing sent and nothing on the status bar.
    if (answer != IDYES) return;
    if (sendMidiReset(app.ports(), window)) showOutcome(app, "Sent MIDI Reset to " + app.state.ports.outputName);
}

}  // namespace pelk
