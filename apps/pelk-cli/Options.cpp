/*
 * Turns the command line into an Options value with CLI11, or into an exit status when the run
 * should end there. parseCommandLine declares the subcommands, with helpers adding the option
 * groups several of them share, and lets CLI11 write straight into options or into a few local
 * variables. After the parse it notes which subcommand ran, translates the locals into dialog
 * answers and hex bytes, and then makes the checks that span several options. No device is opened
 * and nothing is sent here, so a refusal leaves everything as it was. The order matters: the
 * answers must be translated before the last check looks at them.
 */
#include "Options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "Files.h"
#include "SysExHex.h"

namespace pelk::cli {

namespace {

constexpr const char* kDescription =
    "pelk-cli: Pelk's SysEx librarian on the command line. It runs the same core and the same MIDI "
    "drivers as the Pelk window and reads the window's settings (default devices and speed), but never "
    "changes them.";

// Lowers one byte at a time, which is enough for the plain option words compared here. The lambda
// takes an unsigned char because std::tolower is undefined for a negative char, which a byte above
// 127 can be.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The options that answer the dialogs of requests and of the remap.
void addAnswerOptions(CLI::App& command, Options& options, std::string& bank, std::string& unit,
                      bool& allPatterns) {
    // The answers are optional values, so an option that is not given stays distinct from every
    // number that could be.
    command.add_option("--channel", options.answers.channel, "Channel or device ID, 1-16")
        ->check(CLI::Range(1, 16));
    // Unlike the channel, the number has no range check here: its limits depend on the request or
    // dump it is meant for, and that is not known while the options are read.
    command.add_option("--number", options.answers.number,
                       "The number the dialog asks for (program, preset, bank, voice, pattern, song), "
                       "as the dialog counts it, within its field's range (`requests --json` lists them)");
    // Bank and unit go into the caller's strings first, since one word has to be turned into typed
    // answers; applyAnswers does that once the parse is over.
    command.add_option("--bank", bank, "Bank: A or B (Prophecy), 1 or 2 (DP/2)")
        ->check(CLI::IsMember({"A", "B", "1", "2"}, CLI::ignore_case));
    command.add_option("--unit", unit, "DP/2 unit type: 1, 2 or config")
        ->check(CLI::IsMember({"1", "2", "config"}, CLI::ignore_case));
    command.add_flag("--all-patterns", allPatterns, "Prophecy arpeggio: all patterns");
}

// CLI11 keeps references to the bound fields and fills them during the parse, so options has to
// outlive the app. A number and a name both arrive as plain text; telling them apart is left to
// the code that opens the device.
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

// A number of seconds from kShortestTime to longest: anything else (nan, inf, 1e300, a negative
// number, words) is refused in plain words.
CLI::Validator seconds(double longest) {
    // Twelve digits keep the upper limit readable in the message: a year is 31536000 seconds,
    // which the default six digits would print as 3.1536e+07.
    std::ostringstream range;
    range << std::setprecision(12) << kShortestTime << " to " << longest;
    const std::string text = range.str();
    // The limit and the text are captured by value because the validator is called during the
    // parse, long after this function has returned.
    return CLI::Validator(
        [longest, text](std::string& value) -> std::string {
            char* end = nullptr;
            // strtod reports overflow only through errno and never clears it, so it is cleared
            // first; otherwise an older error would refuse a good number.
            errno = 0;
            const double number = std::strtod(value.c_str(), &end);
            // The whole word has to be used up: for "10s" strtod stops at the s and the word is
            // refused. The test for an empty value is needed because there the end pointer equals
            // the end of the text although nothing was read.
            const bool whole = !value.empty() && end == value.c_str() + value.size();
            // A zero is below the shortest time and so refused. That keeps the 0 that timeout and
            // silence start with free to mean that the option was not given.
            if (whole && errno == 0 && std::isfinite(number) && number >= kShortestTime && number <= longest)
                return {};
            return "\"" + printable(value) + "\" is not a number of seconds from " + text;
        },
        "SECONDS");
}

// The options of send and send-hex: how the bytes are paced and remapped, and where they go.
void addSendOptions(CLI::App& command, Options& options, std::string& bank, std::string& unit,
                    bool& allPatterns, bool replies = false) {
    // Speed is an optional value because 0 is a real speed, the slowest; only an empty one falls
    // back to the window's setting.
    command
        .add_option("--speed", options.speed,
                    "Transmit speed 0 (slow, 8-byte chunks) to 6 (the whole file at once); default: the window's")
        ->check(CLI::Range(0, 6));
    // Here too 0 is a real choice, back to back, so the field is optional rather than using 0 for
    // "not given" as the time limits do. The cast gives both ends of the range the one type that
    // CLI::Range needs.
    command
        .add_option("--pause", options.pause,
                    "Milliseconds to wait after each message's 0xF7 before the next one, 0 to 5000 "
                    "(0: back to back); default: the window's")
        ->check(CLI::Range(0, static_cast<int>(kMaxMessagePause)));
    command.add_flag("--remap", options.remap,
                     "Remap On Send: retarget a recognised dump first; the dialog's fields are answered by the "
                     "options below, and keep the file's values where no option is given");
    // Only send-hex passes replies, which adds a sentence to the help text. The value goes into
    // the same field either way; its second use, waiting for a reply, comes with --out.
    command
        .add_option("--timeout", options.timeout,
                    std::string("Seconds the output port may take to finish a chunk beyond the time a MIDI cable "
                                "needs for it") +
                        (replies ? "; with --out, also the seconds to wait for the reply, counted again from "
                                   "every byte that arrives"
                                 : "") +
                        " (default 10, at most a year)")
        ->check(seconds(kLongestTimeout));
    addAnswerOptions(command, options, bank, unit, allPatterns);
    addDeviceOptions(command, options, true, true);
}

// The word in what completes the help sentence, for example "the dump" or "the capture". The three
// file options are only stored here; whether they can be written to is tested by checkSavePlaces.
void addSaveOptions(CLI::App& command, Options& options, const char* what, bool required = true) {
#ifdef _WIN32
    constexpr const char* kStreams = "- for standard output, or a device such as NUL";
#else
    constexpr const char* kStreams = "- (or /dev/stdout) for standard output, or a device such as /dev/null";
#endif
    CLI::Option* out = command.add_option(
        "--out,-o", options.out,
        std::string("The .syx file ") + what +
            " is saved to (a Standard MIDI File when the name ends in .mid or .midi); " + kStreams +
            ". Over a file that is there: replaced, and said on standard error");
    // Only send-hex passes false: there --out is what turns plain sending into asking for a reply,
    // so leaving it out is a normal run.
    if (required) out->required();
    command.add_option("--keep-partial", options.keepPartial,
                       "Save a dump that stops short, or that a MIDI loss cuts, to this file (the run still "
                       "fails). Without it (or when it cannot be written) such a capture, and one that --out "
                       "cannot take, goes beside --out as FILE.partial, said on standard error");
    command.add_option("--fallback", options.fallback,
                       "Save the capture to this file when --out cannot be written (the run still fails)");
    command
        .add_option("--silence", options.silence,
                    "The quiet time: a dump of unknown size ends at a message end followed by this many "
                    "seconds without a byte, at most 60 (default: the window's setting, 1 second)")
        ->check(seconds(kLongestSilence));
}

// The message for a command line CLI11 refused. A word it could not place is named: an unknown
// subcommand, or an unknown option (which CLI11 would otherwise hide behind a missing argument).
std::string whatWentWrong(const CLI::App& app, const CLI::ParseError& error) {
    // remaining(true) also collects the words that subcommands left over, so a mistyped option
    // after the subcommand is found as well. The first leftover word is the one reported.
    const std::vector<std::string> left = app.remaining(true);
    const bool anySubcommand = !app.get_subcommands().empty();
    if (!left.empty()) {
        const std::string& word = left.front();
        // A lone "-" is not taken for an option, as it stands for a stream. The hint about file
        // names is given for a single dash only: "-dump.syx" gets it, "--dmup" does not, since a
        // double dash is more likely a misspelt option.
        if (!word.empty() && word.front() == '-' && word != "-")
            return "unknown option \"" + printable(word) + "\"" +
                   (word.size() > 1 && word[1] != '-' ? " (a file name that begins with - goes after --)"
                                                      : "");
        if (!anySubcommand) {
            return "unknown subcommand \"" + printable(word) +
                   "\"; the subcommands are ports, requests, request, send, send-hex, receive and info";
        }
    }
    // Reached with no leftover word that explains the failure. When a subcommand was named,
    // CLI11's own message is the most exact one, such as a missing argument or a value out of
    // range.
    if (!anySubcommand) return "a subcommand is required: ports, requests, request, send, send-hex, receive or info";
    return error.what();
}

// Where the options of the command line given are told: the subcommand's own help once one was
// named, the program's otherwise.
std::string helpHint(const CLI::App& app) {
    // Called without arguments, get_subcommands returns those found on the command line, not all
    // that were declared, so an empty list means that none was named.
    const std::vector<CLI::App*> named = app.get_subcommands();
    if (named.empty()) return "Run 'pelk-cli --help' for the commands and their options.\n";
    return "Run 'pelk-cli " + named.front()->get_name() + " --help' for its options.\n";
}

// Runs after the parse, when the words have passed their membership checks; an empty string means
// the option was not given and leaves its answer unset.
void applyAnswers(Options& options, const std::string& bank, const std::string& unit, bool allPatterns) {
    if (!bank.empty()) {
        // One word fills both bank answers, because which kind of dialog will ask is not known
        // yet. "--bank 2" gives 'B' and 2, and "--bank a" gives 'A' and 1; the dialog that comes
        // up uses the one it understands.
        const bool second = bank == "B" || bank == "b" || bank == "2";
        options.answers.prophecyBank = second ? 'B' : 'A';
        options.answers.dp2Bank = second ? 2 : 1;
    }
    if (!unit.empty()) {
        const std::string text = lower(unit);
        // The last case needs no test of its own: the option accepts only 1, 2 and config, so
        // whatever is left is config.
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
    // Exactly one subcommand per run. Several of them bind the same fields, such as file, timeout,
    // out and json, and this rule is what keeps them from overwriting each other.
    app.require_subcommand(1);
    // Options a subcommand does not know are looked for here, so --sim may follow the subcommand.
    app.fallthrough();
    app.set_version_flag("--version", std::string("Pelk ") + PELK_VERSION, "Print the version and exit");
    app.add_flag("--sim", options.sim,
                 "Use the simulated MIDI driver with Pelk's instrument stand-in attached "
                 "(also when PELK_CLI_SIM=1); may be given before or after the subcommand");

    // Shared by the subcommands that take answers. They are bound by reference, so they are
    // declared here, where they outlast the parse, and not inside the helper that adds the
    // options.
    std::string bank;
    std::string unit;
    bool allPatterns = false;

    // A subcommand copies the app's fallthrough setting when it is added, so that setting has to
    // be made before the first one is created.
    CLI::App* ports = app.add_subcommand(
        "ports", "List the MIDI input and output devices, numbered as MIDI Setup lists them");
    CLI::App* instruments = app.add_subcommand(
        "instruments",
        "List the instruments Pelk knows, each with its requests and where its description came from");
    CLI::Option* check = instruments->add_option(
        "--check", options.checkFiles,
        "Check these instrument description files instead, printing every problem with "
        "its line and column; ends with 1 when any has one");
    instruments
        ->add_option("--try", options.tryFile,
                     "Run each request of this description, its fields at their defaults, against the "
                     "simulated instrument, which answers as the description says: shows what would be sent "
                     "and saved; ends with 1 when a request cannot be sent or is not answered as declared")
        ->excludes(check);
    // Every --json flag sets the same field; the subcommand decides what is printed.
    instruments->add_flag("--json", options.json,
                          "Print the instruments as JSON, for scripts: each with its requests, their fields and "
                          "replies");
    CLI::App* requests = app.add_subcommand(
        "requests", "List the dump requests Pelk knows, with the options each accepts and its reply size");
    ports->add_flag("--json", options.json, "Print the devices and the defaults as JSON, for scripts");
    requests->add_flag("--json", options.json,
                       "Print the requests as JSON, for scripts: each with its fields' ranges and its reply");
    requests->add_option("--instrument", options.instrument,
                         "Only the requests of the instrument with this id (see `instruments`)");

    CLI::App* request =
        app.add_subcommand("request", "Ask an instrument for a dump and save it when it has arrived");
    // The positional word is not required by CLI11, because the request can also be named by
    // --command or by its parts; the count after the parse insists on exactly one way.
    request->add_option("what", options.what,
                        "The request: its command number (see `requests`) or \"Maker/Model/Request\", "
                        "e.g. \"Korg/Prophecy/All Data\"");
    request->add_option("--command", options.command, "The request's command number");
    request->add_option("--maker", options.maker, "The instrument's maker, e.g. Korg");
    request->add_option("--model", options.model, "The instrument, e.g. Prophecy");
    request->add_option("--name", options.name, "The request, e.g. \"All Data\"");
    addSaveOptions(*request, options, "the dump");
    request
        ->add_option("--timeout", options.timeout,
                     "Seconds to wait for the instrument, counted again from every byte that arrives "
                     "(default 10, at most a year)")
        ->check(seconds(kLongestTimeout));
    addAnswerOptions(*request, options, bank, unit, allPatterns);
    addDeviceOptions(*request, options, true, true);

    CLI::App* send =
        app.add_subcommand("send", "Send a .syx or .mid file to the MIDI output, paced as the window does");
    send->add_option("file", options.file,
                     "The .syx file, or a Standard MIDI File (.mid, .midi) whose SysEx events are sent")
        ->required();
    addSendOptions(*send, options, bank, unit, allPatterns);

    // The hex may come as one quoted argument or as many bare words, so it is collected as a list
    // and joined after the parse.
    std::vector<std::string> hexWords;
    CLI::App* sendHex = app.add_subcommand(
        "send-hex", "Send SysEx messages written as hex, e.g. \"F0 43 20 04 F7\", as `send` sends a file; with "
                    "--out, a request typed in hex: its reply is saved as `request` saves a dump");
    sendHex
        ->add_option("hex", hexWords,
                     "Whole SysEx messages as hex pairs, in either case, spaces optional; checked before "
                     "anything is sent")
        ->required();
    addSendOptions(*sendHex, options, bank, unit, allPatterns, true);
    addSaveOptions(*sendHex, options, "the reply", false);

    CLI::App* receive = app.add_subcommand("receive", "Capture SysEx from the MIDI input into a .syx file (a .mid name: a Standard MIDI File)");
    addSaveOptions(*receive, options, "the capture");
    receive
        ->add_option("--size", options.size,
                     "End the capture at the first message end once this many bytes have arrived")
        ->check(CLI::PositiveNumber);
    // Shares its field with the other subcommands but not its default: left at 0, this one waits
    // without a limit.
    receive
        ->add_option("--timeout", options.timeout,
                     "Give up when nothing arrives for this many seconds, at most a year (default: wait "
                     "as long as it takes)")
        ->check(seconds(kLongestTimeout));
    receive->add_flag("--dump", options.dump,
                      "Print each message in hex as it arrives, a line each (on standard error when standard "
                      "output carries the capture)");
    addDeviceOptions(*receive, options, true, true);

    CLI::App* info = app.add_subcommand(
        "info", "Describe the messages of a .syx file or the SysEx of a Standard MIDI File; fails when a "
                "message is not whole");
    info->add_option("file", options.file,
                     "The .syx or .mid file (after -- when its name begins with -)")
        ->required();
    CLI::Option* hex = info->add_flag("--hex", options.hex, "Print each message's bytes in hex, 16 a line");
    // CLI11 applies an exclusion in both directions, so declaring it on one of the two flags is
    // enough.
    info->add_flag("--json", options.json, "Print the messages and totals as JSON, for scripts")->excludes(hex);

    // CLI11 reads a vector of arguments from its back, so the words are handed over in reverse.
    // The program's name comes first in arguments and is therefore last here: {pelk-cli, send,
    // a.syx} becomes {a.syx, send}.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    if (!reversed.empty()) reversed.pop_back();  // the program's own name
    // The help and version exceptions derive from ParseError, so they have to be caught before it;
    // otherwise --help would be reported as a usage error. For them app.exit prints to out and
    // returns 0.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help, out, err);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help, out, err);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version, out, err);
    } catch (const CLI::ParseError& error) {
        // app.exit is not used for real errors: it would print CLI11's wording and return CLI11's
        // own status numbers instead of kExitUsage.
        err << "pelk-cli: " << whatWentWrong(app, error) << '\n' << helpHint(app);
        return kExitUsage;
    }

    if (ports->parsed()) options.subcommand = Subcommand::Ports;
    if (instruments->parsed()) options.subcommand = Subcommand::Instruments;
    if (requests->parsed()) options.subcommand = Subcommand::Requests;
    if (request->parsed()) options.subcommand = Subcommand::Request;
    if (send->parsed()) options.subcommand = Subcommand::Send;
    if (sendHex->parsed()) options.subcommand = Subcommand::SendHex;
    if (receive->parsed()) options.subcommand = Subcommand::Receive;
    if (info->parsed()) options.subcommand = Subcommand::Info;
    applyAnswers(options, bank, unit, allPatterns);

    if (request->parsed()) {
        const bool byName = !options.maker.empty() || !options.model.empty() || !options.name.empty();
        // Maker, model and name together count as one way. A command number followed by --command
        // makes two and is refused, and giving none makes zero and is refused too. The command is
        // an optional value, so the number 0 still counts as given.
        const int ways = (options.what.empty() ? 0 : 1) + (options.command ? 1 : 0) + (byName ? 1 : 0);
        if (ways != 1) {
            err << "pelk-cli: name one request: a command number, \"Maker/Model/Request\", --command, or "
                   "--maker with --model and --name\n"
                << helpHint(app);
            return kExitUsage;
        }
    }
    if (sendHex->parsed()) {
        std::string text;
        // The words are joined with single spaces, so F0 43 F7 typed bare reads the same as "F0 43
        // F7" in quotes.
        for (const std::string& word : hexWords) text += (text.empty() ? "" : " ") + word;
        std::string problem;
        std::optional<std::vector<std::uint8_t>> bytes = readSysExHex(text, problem);
        if (!bytes) {
            err << "pelk-cli: send-hex: " << problem << "; nothing was sent\n";
            return kExitUsage;
        }
        options.hexBytes = std::move(*bytes);
    }
    // Without --remap the answers would have no effect, and a user who gave them would believe the
    // dump had been retargeted. The numbered bank is not tested, because applyAnswers sets it only
    // together with the lettered one.
    if ((send->parsed() || sendHex->parsed()) && !options.remap &&
        (options.answers.channel || options.answers.number || options.answers.prophecyBank ||
         options.answers.unit || options.answers.allPatterns)) {
        err << "pelk-cli: --channel, --number, --bank, --unit and --all-patterns answer the remap; give "
               "--remap "
               "with them\n"
            << helpHint(app);
        return kExitUsage;
    }
    // An empty result tells the caller to go on with the run; options is complete at this point.
    return std::nullopt;
}

}  // namespace pelk::cli
