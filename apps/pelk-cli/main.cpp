// pelk-cli: Pelk's core and MIDI drivers on the command line.

#include "Commands.h"
#include "Files.h"
#include "platform/demo/SimRack.h"
#include "platform/desktop/InstrumentFolders.h"
#include "platform/registry/FileRegistry.h"

#if PELK_WITH_DRIVERS
#include "platform/choose/ChooseMidi.h"
#endif

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

int main(int argc, char** argv) {
    using namespace pelk;
    // Includes the program's own name as the first element.
    std::vector<std::string> arguments(argv, argv + argc);
    registry::FileRegistry store(registry::defaultConfigFolder());
    const char* home = std::getenv("HOME");
    const char* simulated = std::getenv("PELK_CLI_SIM");

    cli::Platform platform;
#if PELK_WITH_DRIVERS
    // Shared by the two lambdas through a reference, so it must outlive their use. realMidi
    // overwrites it on each call, and midiProblem gives the text of the latest call, or an empty
    // one before the first.
    std::string problem;
    platform.realMidi = [&problem](MessageQueue& queue) {
        driver::MidiChoice choice = driver::chooseMidiWithReason(queue);
        problem = std::move(choice.problem);
        // A member of a local is not moved on return by itself, so the move is spelled out.
        return std::move(choice.driver);
    };
    platform.midiProblem = [&problem] { return problem; };
#else
    platform.realMidi = [](MessageQueue&) { return std::unique_ptr<midi::MidiInterface>(); };
#endif
    platform.simMidi = [](MessageQueue& queue) { return demo::makeSimRack(queue, demo::Pace::Fast); };
    platform.store = &store;
    platform.home = home != nullptr ? home : "/";
    // Only the exact value "1" turns this on; "true" or an empty value does not.
    platform.simByDefault = simulated != nullptr && std::string_view(simulated) == "1";
    platform.instrumentPlaces = desktop::xdgInstrumentFolders([](const char* name) { return std::getenv(name); });

    cli::Console console{std::cout, std::cerr, cli::standardErrorIsTerminal(), &std::cin};
    const int status = cli::runCli(arguments, console, platform);
    std::cout.flush();
    return status;
}
