#pragma once
// The command line of pelk-cli: its subcommands and their options, parsed by CLI11.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/batch/DialogAnswers.h"

namespace pelk::cli {

// Exit statuses.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

enum class Subcommand { Ports, Requests, Request, Send, Receive, Info };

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
    std::string out;
    double timeout = 0;  // seconds; 0: the subcommand's default
    // receive
    std::optional<int> size;
    double silence = 0;  // seconds of quiet that end a capture; 0: not used
    // send, info
    std::string file;
    bool remap = false;
};

// The default time limits, in seconds.
inline constexpr double kRequestTimeout = 10;
inline constexpr double kSendTimeout = 10;

// Parses argv into options. Returns the exit status when parsing ends the run: 0 after --help,
// kExitUsage after bad arguments (with a message on err).
std::optional<int> parseCommandLine(const std::vector<std::string>& arguments, Options& options,
                                    std::ostream& out, std::ostream& err);

}  // namespace pelk::cli
