#pragma once
// The MIDI system going away under the open ports (a sound server stopped, a device unplugged):
// the user is told once, in the driver's words, and what was captured is offered for saving.

#include "core/Messages.h"
#include "core/MidiInterface.h"

#include <string>

namespace pelk {

struct App;

inline constexpr std::string_view kMidiLostCaption = "MIDI System Lost";

// MM_MIDI_LOST: the first report of a loss shows the driver's text for status in a box and its
// first sentence on the status bar, and has the capture offered for saving (WM_OFFER_CAPTURE);
// a transmission ends with the message in flight. Later reports of the same loss change nothing.
void onMidiLost(App& app, WindowHandle window, midi::MidiStatus status);
// The first sentence of the driver's text for the loss, without its full stop; "" while the MIDI
// system is there.
std::string midiLossSummary(App& app);
// Puts the loss summary on the status bar while the MIDI system is gone.
void showMidiLossOnStatusBar(App& app);
// WM_OFFER_CAPTURE: after the loss of the MIDI system, the running capture ends where it stands
// and is offered for saving like a completed dump, whatever the save mode (a cancelled dialog
// asks before anything is discarded). The status bar goes on telling of the loss.
void offerCaptureAfterDeviceLoss(App& app, WindowHandle window);

}  // namespace pelk
