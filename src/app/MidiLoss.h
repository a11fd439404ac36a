#pragma once
// The MIDI system going away under the open ports (a sound server stopped, a device unplugged)
// and coming back: the status bar's second part says so each time, what was captured is offered
// for saving, and the driver reconnects the same ports when their devices return.

#include "core/Messages.h"
#include "core/MidiInterface.h"

#include <cstdint>
#include <string>

namespace pelk {

struct App;

inline constexpr std::string_view kMidiLostCaption = "MIDI System Lost";
// The status bar's part for news of the ports.
inline constexpr int kPortNewsPart = 1;

// MM_MIDI_LOST: the first report of a loss names the ports gone on the status bar's second part;
// a later report of another port adds it to the ports gone, and one of a port gone already
// changes nothing. When the input is among the ports newly gone the capture is offered for
// saving (WM_OFFER_CAPTURE), with a box in the driver's words when there is a capture to offer
// and no such box is up already. ports: kMidiLostOutput, kMidiLostInput, or 0 for both.
void onMidiLost(App& app, WindowHandle window, midi::MidiStatus status, LParam ports);
// MM_MIDI_BACK: the ports named carry MIDI again; the status bar's second part says so, naming
// every port back since the loss began. The loss is over once every port lost is back. ports as
// MM_MIDI_LOST's.
void onMidiBack(App& app, WindowHandle window, LParam ports);
// The status bar's words for the ports gone ("MIDI Out: <name> is gone; Pelk reconnects when it
// returns") or back ("MIDI Out: <name> is back").
std::string portsGoneText(const App& app, LParam ports);
std::string portsBackText(const App& app, LParam ports);
// True when the done notification now handled ends a transmission short because the MIDI system
// went away (a chunk left out, or the one in flight possibly damaged); asked before it is handled.
bool transmissionCutByLoss(const App& app);
// The box that tells, in the driver's words, how far a transmission cut short by the loss came.
void reportTransmissionCut(App& app, WindowHandle window, std::int32_t handedOver, std::int32_t size);
// The first sentence of the driver's text for the loss, without its full stop; "" while the MIDI
// system is there.
std::string midiLossSummary(App& app);
// Puts the ports gone on the status bar's second part while the MIDI system is gone.
void showMidiLossOnStatusBar(App& app);
// Empties the status bar's second part (the ports were opened afresh).
void clearPortNews(App& app);
// WM_OFFER_CAPTURE: after the loss of the MIDI system, the running capture ends where it stands
// and is offered for saving like a completed dump, whatever the save mode (a cancelled dialog
// asks before anything is discarded). The status bar goes on telling of the loss. A capture a
// loss box promised (wParam 1) is offered even when the system is back meanwhile.
void offerCaptureAfterDeviceLoss(App& app, WindowHandle window, WParam wParam);

}  // namespace pelk
