#pragma once
// The command line of pelk-cli: its subcommands and their options, parsed by CLI11.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "platform/batch/DialogAnswers.h"

namespace pelk::cli {

// Exit statuses.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

enum class Subcommand { Ports, Instruments, Requests, Request, Send, SendHex, Receive, Info };

struct Options {
    Subcommand subcommand = Subcommand::Ports;
    bool sim = false;      // the simulated driver with the instrument stand-in attached
    std::string inDevice;  // number or name; empty: the stored default
    std::string outDevice;
    std::optional<int> speed;  // 0-6; send only
    batch::DialogAnswers answers;

    // request
    std::string what;  // a command number or "Maker/Model/Request"
    std::optional<unsigned> command;
    std::string maker;
    std::string model;
    std::string name;
    // request, receive
    std::string out;          // a file, "-" for standard output, or a device such as /dev/null
    std::string keepPartial;  // where a dump that stopped short is saved; empty: nowhere
    std::string fallback;     // where the capture goes when it cannot be saved to out
    double timeout = 0;       // seconds; 0: the subcommand's default
    double silence = 0;       // the quiet time: seconds without a byte after a message end that end a
                              // dump of unknown size; 0: the window's setting
    // receive
    std::optional<int> size;
    bool dump = false;  // each message in hex as it arrives
    // send, info
    std::string file;
    bool remap = false;
    // send, send-hex: milliseconds after each message; nothing: the window's setting
    std::optional<int> pause;
    // instruments: the description files to check instead of listing
    std::vector<std::string> checkFiles;
    // instruments: the description file to try against the stand-in instead of listing
    std::string tryFile;
    // requests: the id of the one instrument whose requests are listed; empty: every one
    std::string instrument;
    // info
    bool hex = false;   // each message's bytes in hex
    bool json = false;  // the list as JSON
    // send-hex: the messages given as hex, read and checked
    std::vector<std::uint8_t> hexBytes;
};

// The default time limits, in seconds.
inline constexpr double kRequestTimeout = 10;
inline constexpr double kSendTimeout = 10;
// The time limits the options take, in seconds: a millisecond up to a year, and a quiet time of a
// millisecond up to the minute the settings allow.
inline constexpr double kShortestTime = 0.001;
inline constexpr double kLongestTimeout = 365.0 * 24 * 60 * 60;
inline constexpr double kLongestSilence = kMaxQuietTime / 1000.0;

// Parses argv into options. Returns the exit status when parsing ends the run: 0 after --help or
// --version, kExitUsage after bad arguments (with a message on err).
std::optional<int> parseCommandLine(const std::vector<std::string>& arguments, Options& options,
                                    std::ostream& out, std::ostream& err);

}  // namespace pelk::cli
