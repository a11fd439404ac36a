#pragma once
// What the window runs on besides Qt: the MIDI driver (the real ones, or the demo rack when
// asked for), the settings store, and the flags that choose between them.

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "app/App.h"
#include "core/Registry.h"
#include "core/WindowSystem.h"
#include "instrument/VirtualInstrument.h"
#include "core/MidiInterface.h"
#include "platform/choose/ChooseMidi.h"

namespace pelk::gui {

// How the window was asked to start.
struct Options {
    bool demo = false;       // --demo, or PELK_DEMO=1: the virtual instrument, not real MIDI
    bool probeMidi = false;  // --probe-midi: say whether there is a MIDI system, then exit
    bool version = false;    // --version: print the program's name and version, then exit
    bool help = false;       // --help: print the options, then exit
    bool send = false;       // --send: the files named are sent at once, not shown first
};

// What --help prints.
std::string_view helpText();

// The line --version prints: "Pelk" and the version.
std::string versionLine();

// The desktop's name for the program: its desktop entry, metainfo and MIME type are named after it.
inline constexpr std::string_view kApplicationId = "org.pelk.Pelk";

// Takes Pelk's own flags out of the arguments, leaving the others (Qt's among them) in their
// order for QApplication; demoVariable is PELK_DEMO's value, nullptr when it is not set.
Options takeOptions(int& argc, char** argv, const char* demoVariable);

// The real MIDI drivers, or why there are none.
using RealMidi = std::function<driver::MidiChoice(MessageQueue&)>;

struct PlatformChoice {
    std::unique_ptr<midi::MidiInterface> midi;
    bool demo = false;
    std::string problem;  // why the MIDI system cannot be used; empty when it can or is absent
};

// The notice line of the client text in the demo.
inline constexpr std::string_view kDemoNotice = "Demo: a virtual instrument answers, not real MIDI";
// The box shown before the start-up when a MIDI system is there but cannot be used.
inline constexpr std::string_view kProblemCaption = "Not Installed?";
std::string problemText(std::string_view problem);

// The demo rack when asked for (the real drivers are then not tried); otherwise the real
// drivers, or without them an interface with no devices, so that the start-up says so and ends.
PlatformChoice choosePlatform(const Options& options, MessageQueue& queue, const RealMidi& realMidi,
                              instrument::Pace pace = instrument::Pace::Wire);
// Before the start-up: the box that says why the MIDI system cannot be used, when it cannot, and
// the demo's notice line in the client text.
void prepareStart(App& app, const PlatformChoice& choice);

// --probe-midi: writes one line on what MIDI there is; 0 when there is a MIDI system (working or
// not), kNoMidiSystem when there is none.
inline constexpr int kNoMidiSystem = 3;
int probeMidi(std::ostream& out, const RealMidi& realMidi);

// The real drivers of this build.
driver::MidiChoice realMidi(MessageQueue& queue);
// Where the settings are kept between runs. The demo keeps them for its run only, so its
// virtual devices never take the place of the real ones a user chose.
std::unique_ptr<Registry> makeSettingsStore(const Options& options);

}  // namespace pelk::gui
