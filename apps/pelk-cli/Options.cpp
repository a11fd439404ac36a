#include "Options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <ostream>

namespace pelk::cli {

namespace {

constexpr const char* kDescription =
    "pelk-cli: Pelk's SysEx librarian on the command line. It runs the same core and the same MIDI "
    "drivers as the Pelk window and reads the window's settings (default devices and speed), but never "
    "changes them.";

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The options that answer the dialogs of requests and of the remap.
void addAnswerOptions(CLI::App& command, Options& options, std::string& bank, std::string& unit,
                      bool& allPatterns) {
    command.add_option("--channel", options.answers.channel, "Channel or device ID, 1-16")
        ->check(CLI::Range(1, 16));
    command.add_option("--number", options.answers.number,
                       "The number the dialog asks for (program, preset, bank, voice, pattern, song), "
                       "as the dialog counts it");
    command.add_option("--bank", bank, "Bank: A or B (Prophecy), 1 or 2 (DP/2)")
        ->check(CLI::IsMember({"A", "B", "1", "2"}, CLI::ignore_case));
    command.add_option("--unit", unit, "DP/2 unit type: 1, 2 or config")
        ->check(CLI::IsMember({"1", "2", "config"}, CLI::ignore_case));
    command.add_flag("--all-patterns", allPatterns, "Prophecy arpeggio: all patterns");
}

void addDeviceOptions(CLI::App& command, Options& options, bool input, bool output) {
    if (input) {
        command.add_option("--in-device", options.inDevice,
                           "MIDI input device: its number or name as `pelk-cli ports` lists it "
                           "(default: the one the window uses)");
    }
    if (output) {
        command.add_option("--out-device", options.outDevice,
                           "MIDI output device: its number or name as `pelk-cli ports` lists it "
                           "(default: the one the window uses)");
    }
}

void applyAnswers(Options& options, const std::string& bank, const std::string& unit, bool allPatterns) {
    if (!bank.empty()) {
        const bool second = bank == "B" || bank == "b" || bank == "2";
        options.answers.prophecyBank = second ? 'B' : 'A';
        options.answers.dp2Bank = second ? 2 : 1;
    }
    if (!unit.empty()) {
        const std::string text = lower(unit);
        options.answers.unit = text == "1"   ? batch::Dp2Unit::OneUnit
                               : text == "2" ? batch::Dp2Unit::TwoUnit
                                             : batch::Dp2Unit::Config;
    }
    if (allPatterns) options.answers.allPatterns = true;
}

}  // namespace

std::optional<int> parseCommandLine(const std::vector<std::string>& arguments, Options& options,
                                    std::ostream& out, std::ostream& err) {
    CLI::App app{kDescription, "pelk-cli"};
    app.require_subcommand(1);
    app.add_flag("--sim", options.sim,
                 "Use the simulated MIDI driver with Pelk's instrument stand-in attached "
                 "(also when PELK_CLI_SIM=1)");

    std::string bank;
    std::string unit;
    bool allPatterns = false;

    CLI::App* ports = app.add_subcommand(
        "ports", "List the MIDI input and output devices, numbered as MIDI Setup lists them");
    CLI::App* requests = app.add_subcommand(
        "requests", "List the dump requests Pelk knows, with their fields and reply sizes");

    CLI::App* request =
        app.add_subcommand("request", "Ask an instrument for a dump and save it when it has arrived");
    request->add_option("what", options.what,
                        "The request: its command number (see `requests`) or \"Maker/Model/Request\", "
                        "e.g. \"Korg/Prophecy/All Data\"");
    request->add_option("--command", options.command, "The request's command number");
    request->add_option("--maker", options.maker, "The instrument's maker, e.g. Korg");
    request->add_option("--model", options.model, "The instrument, e.g. Prophecy");
    request->add_option("--name", options.name, "The request, e.g. \"All Data\"");
    request->add_option("--out,-o", options.out, "The .syx file the dump is saved to")->required();
    request
        ->add_option("--timeout", options.timeout,
                     "Seconds to wait for the instrument, counted again from every byte that arrives "
                     "(default 10)")
        ->check(CLI::PositiveNumber);
    addAnswerOptions(*request, options, bank, unit, allPatterns);
    addDeviceOptions(*request, options, true, true);

    CLI::App* send =
        app.add_subcommand("send", "Send a .syx file to the MIDI output, paced as the window does");
    send->add_option("file", options.file, "The .syx file")->required()->check(CLI::ExistingFile);
    send->add_option(
            "--speed", options.speed,
            "Transmit speed 0 (slow, 8-byte chunks) to 6 (the whole file at once); default: the window's")
        ->check(CLI::Range(0, 6));
    send->add_flag("--remap", options.remap,
                   "Remap On Send: retarget a recognised dump first; the dialog's fields are answered by the "
                   "options below, and keep the file's values where no option is given");
    send->add_option("--timeout", options.timeout,
                     "Seconds the output port may take to finish a chunk beyond the time a MIDI cable needs "
                     "for it (default 10)")
        ->check(CLI::PositiveNumber);
    addAnswerOptions(*send, options, bank, unit, allPatterns);
    addDeviceOptions(*send, options, true, true);

    CLI::App* receive = app.add_subcommand("receive", "Capture SysEx from the MIDI input into a .syx file");
    receive->add_option("--out,-o", options.out, "The .syx file the capture is saved to")->required();
    receive
        ->add_option("--size", options.size,
                     "End the capture at the first message end once this many bytes have arrived")
        ->check(CLI::PositiveNumber);
    receive
        ->add_option("--silence", options.silence,
                     "End the capture after this many seconds without a byte (once something arrived)")
        ->check(CLI::PositiveNumber);
    receive
        ->add_option("--timeout", options.timeout,
                     "Give up when nothing arrives for this many seconds (default: wait as long as it takes)")
        ->check(CLI::PositiveNumber);
    addDeviceOptions(*receive, options, true, true);

    CLI::App* info = app.add_subcommand("info", "Describe the messages of a .syx file");
    info->add_option("file", options.file, "The .syx file")->required()->check(CLI::ExistingFile);

    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    if (!reversed.empty()) reversed.pop_back();  // the program's own name
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help, out, err);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help, out, err);
    } catch (const CLI::ParseError& error) {
        err << "pelk-cli: " << error.what()
            << "\nRun 'pelk-cli --help' for the commands and their options.\n";
        return kExitUsage;
    }

    if (ports->parsed()) options.subcommand = Subcommand::Ports;
    if (requests->parsed()) options.subcommand = Subcommand::Requests;
    if (request->parsed()) options.subcommand = Subcommand::Request;
    if (send->parsed()) options.subcommand = Subcommand::Send;
    if (receive->parsed()) options.subcommand = Subcommand::Receive;
    if (info->parsed()) options.subcommand = Subcommand::Info;
    applyAnswers(options, bank, unit, allPatterns);

    if (request->parsed()) {
        const bool byName = !options.maker.empty() || !options.model.empty() || !options.name.empty();
        const int ways = (options.what.empty() ? 0 : 1) + (options.command ? 1 : 0) + (byName ? 1 : 0);
        if (ways != 1) {
            err << "pelk-cli: name one request: a command number, \"Maker/Model/Request\", --command, or "
                   "--maker with --model and --name\n";
            return kExitUsage;
        }
    }
    if (send->parsed() && !options.remap &&
        (options.answers.channel || options.answers.number || options.answers.prophecyBank ||
         options.answers.unit || options.answers.allPatterns)) {
        err << "pelk-cli: --channel, --number, --bank, --unit and --all-patterns answer the remap; give "
               "--remap "
               "with them\n";
        return kExitUsage;
    }
    return std::nullopt;
}

}  // namespace pelk::cli
