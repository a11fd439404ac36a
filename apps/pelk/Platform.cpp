/*
 * Settles how a start of Pelk runs: the options it was given, the MIDI driver it uses and the
 * place its settings are kept. The Options steer both the choice of driver and the settings store,
 * and the PlatformChoice then tells prepareStart what the user must be told. The way to real MIDI
 * is passed in as a function, so a caller can put another in its place. The probe uses that same
 * function but only reports what it finds.
 */
#include "Platform.h"

#include <cstring>
#include <ostream>

#include "platform/demo/SimRack.h"
#include "platform/registry/FileRegistry.h"
#include "platform/registry/MemoryRegistry.h"
#include "platform/sim/SimMidi.h"

namespace pelk::gui {

namespace {

// A queue for the drivers of the probe, which opens no port.
class DiscardingQueue final : public MessageQueue {
public:
    void postMessage(WindowHandle, unsigned, WParam, LParam) override {}
};

}  // namespace

Options takeOptions(int& argc, char** argv, const char* demoVariable) {
    Options options;
    // Only the exact value "1" switches the demo on; an unset variable arrives as null.
    options.demo = demoVariable != nullptr && std::strcmp(demoVariable, "1") == 0;
    int kept = argc > 0 ? 1 : 0;
    for (int i = kept; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--demo") {
            options.demo = true;
            continue;
        }
        if (argument == "--probe-midi") {
            options.probeMidi = true;
            continue;
        }
        if (argument == "--version") {
            options.version = true;
            continue;
        }
        if (argument == "--help") {
            options.help = true;
            continue;
        }
        if (argument == "--send") {
            options.send = true;
            continue;
        }
        // Arguments not recognised move down over those taken out: "pelk --demo a.syx" becomes
        // "pelk a.syx" with argc 2. Unknown options stay in for whoever reads argv next.
        argv[kept++] = argv[i];
    }
    // Keeps argv ended by a null after it has shrunk; if nothing was taken out, it still has its
    // own.
    if (kept < argc) argv[kept] = nullptr;
    argc = kept;
    return options;
}

std::string_view helpText() {
    return "Usage: pelk [OPTION]... [FILE]\n"
           "Pelk, the System Exclusive librarian: requests dumps from instruments, saves what they\n"
           "send and sends .syx and .mid files to them.\n"
           "\n"
           "A FILE named is shown in a message view with a button that sends it; when a Pelk\n"
           "window already runs, the file is handed to it and this start ends.\n"
           "\n"
           "  --send        send the FILE named at once instead of showing it first\n"
           "  --demo        run with a virtual instrument instead of real MIDI (also PELK_DEMO=1)\n"
           "  --probe-midi  say whether there is a MIDI system, then exit\n"
           "  --version     print the version, then exit\n"
           "  --help        print this text, then exit\n"
           "\n"
           "Exit status of a start that hands its file to a running window: 0 when the window\n"
           "shows the file (with --send: is sending it), 1 when it did not take it.\n";
}

std::string versionLine() {
    return std::string("Pelk ") + PELK_VERSION;
}

std::string problemText(std::string_view problem) {
    return "The MIDI system cannot be used: " + std::string(problem) + ".";
}

PlatformChoice choosePlatform(const Options& options, MessageQueue& queue, const RealMidi& realMidi,
                              instrument::Pace pace) {
    PlatformChoice choice;
    // Returns before realMidi is called, so a demo never opens real MIDI.
    if (options.demo) {
        choice.midi = demo::makeSimRack(queue, pace);
        choice.demo = true;
        return choice;
    }
    driver::MidiChoice real = realMidi(queue);
    if (real.driver) {
        choice.midi = std::move(real.driver);
        return choice;
    }
    // The program still gets a driver, one without devices. An empty problem means there is simply
    // no MIDI system, and prepareStart then shows no box.
    auto none = std::make_unique<sim::SimMidi>(queue);
    none->setRecording(false);
    none->setOutputDevices({});
    none->setInputDevices({});
    choice.midi = std::move(none);
    choice.problem = std::move(real.problem);
    return choice;
}

void prepareStart(App& app, const PlatformChoice& choice) {
    if (choice.demo) app.state.clientText.setNotice(kDemoNotice);
    if (choice.problem.empty()) return;
    app.windows.messageBox(0, problemText(choice.problem), kProblemCaption, MB_OK | MB_ICONERROR);
}

int probeMidi(std::ostream& out, const RealMidi& realMidi) {
    DiscardingQueue queue;
    const driver::MidiChoice choice = realMidi(queue);
    if (choice.driver) {
        out << "MIDI: a sequencer or a JACK server answers\n";
        return 0;
    }
    // A MIDI system that is there but cannot be used still gives 0; only finding none gives the
    // other status.
    if (!choice.problem.empty()) {
        out << "MIDI: " << choice.problem << "\n";
        return 0;
    }
    out << "MIDI: none (no ALSA sequencer, no JACK server)\n";
    return kNoMidiSystem;
}

driver::MidiChoice realMidi(MessageQueue& queue) { return driver::chooseMidiWithReason(queue); }

std::unique_ptr<Registry> makeSettingsStore(const Options& options) {
    // A demo's settings end with the run and leave the stored ones untouched.
    if (options.demo) return std::make_unique<registry::MemoryRegistry>();
    std::filesystem::path folder = registry::defaultConfigFolder();
    // Without a home there is nowhere to keep them: the settings last for this run.
    if (folder.empty()) return std::make_unique<registry::MemoryRegistry>();
    return std::make_unique<registry::FileRegistry>(std::move(folder));
}

}  // namespace pelk::gui
