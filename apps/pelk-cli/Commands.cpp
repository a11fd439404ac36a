#include "Commands.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "SyxInfo.h"
#include "app/MainWindow.h"
#include "app/Settings.h"
#include "midi/MidiLoss.h"
#include "midi/DeviceChoice.h"
#include "resources/Resources.h"

namespace pelk::cli {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kDefaultOut = "Default Out";
constexpr std::string_view kDefaultIn = "Default In";
constexpr std::string_view kDefaultOutName = "Default Out Name";
constexpr std::string_view kDefaultInName = "Default In Name";
constexpr std::string_view kDefaultSpeed = "Default Speed";

// The dialog controls the answer options fill.
std::string_view optionFor(int control) {
    switch (control) {
    case 1017: return "--channel";
    case 1018:
    case 1048: return "--number";
    case 1019:
    case 1020:
    case 1034:
    case 1035: return "--bank";
    case 1038:
    case 1039:
    case 1040: return "--unit";
    case 1031: return "--all-patterns";
    default: return {};
    }
}

const resources::DialogTemplate* dialogOf(const RequestRowInfo& row) {
    return row.dialog.empty() ? nullptr : resources::findDialogTemplate(row.dialog);
}

// The label beside a field: the label on the same line.
std::string_view labelOf(const resources::DialogTemplate& dialog, const resources::DialogControl& field) {
    for (const resources::DialogControl& control : dialog.controls) {
        if (control.kind != resources::ControlKind::Label) continue;
        if (std::abs(control.rect.y - field.rect.y - 2) <= 2) return control.text;
    }
    return {};
}

bool dialogHas(const resources::DialogTemplate* dialog, std::string_view option) {
    if (dialog == nullptr) return false;
    return std::any_of(
        dialog->controls.begin(), dialog->controls.end(),
        [option](const resources::DialogControl& control) { return optionFor(control.id) == option; });
}

std::string normalised(std::string_view text) {
    const std::size_t tab = text.find('\t');
    if (tab != std::string_view::npos) text = text.substr(0, tab);
    std::string result;
    for (char c : text) {
        if (c == '&') continue;
        result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    while (!result.empty() && (result.back() == '.' || result.back() == ' ')) result.pop_back();
    while (!result.empty() && result.front() == ' ') result.erase(result.begin());
    return result;
}

std::optional<unsigned> parseNumber(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::string> splitPath(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = text.find('/', start);
        // "DP/2" holds a slash of its own: a part that is only a digit joins the one before.
        std::string part(
            text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (!parts.empty() && part.size() == 1 && std::isdigit(static_cast<unsigned char>(part[0]))) {
            parts.back() += "/" + part;
        } else {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

std::string rowTitle(const RequestRowInfo& row) {
    return std::string(row.maker) + " " + std::string(row.model) + " " + requestName(row);
}

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

std::string absolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

std::string seconds(double value) {
    std::ostringstream text;
    text << value << (value == 1 ? " second" : " seconds");
    return text.str();
}

std::chrono::milliseconds toDuration(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

// A device named by number or by name, among count devices whose names nameOf gives.
std::optional<std::int16_t> resolveDevice(const std::string& text, unsigned count,
                                          const std::function<std::string(unsigned)>& nameOf) {
    if (const std::optional<unsigned> number = parseNumber(text)) {
        if (*number < count) return static_cast<std::int16_t>(*number);
        return std::nullopt;
    }
    for (unsigned device = 0; device < count; ++device) {
        if (nameOf(device) == text) return static_cast<std::int16_t>(device);
    }
    return std::nullopt;
}

std::string outName(midi::MidiInterface& midi, unsigned device) {
    midi::MidiOutCaps caps;
    if (midi.midiOutGetDevCaps(device, caps) != midi::MMSYSERR_NOERROR) return {};
    return std::string(caps.szPname, ::strnlen(caps.szPname, sizeof(caps.szPname)));
}

std::string inName(midi::MidiInterface& midi, unsigned device) {
    midi::MidiInCaps caps;
    if (midi.midiInGetDevCaps(device, caps) != midi::MMSYSERR_NOERROR) return {};
    return std::string(caps.szPname, ::strnlen(caps.szPname, sizeof(caps.szPname)));
}

// The device the command line names wins over the name the window stored.
void overlayName(Session& session, std::string_view value, const std::string& name) {
    std::vector<std::uint8_t> bytes(name.begin(), name.end());
    bytes.push_back(0);
    session.settings().overlay(std::string(value), REG_SZ, std::move(bytes));
}

// Lays the command line's devices and speed over the stored settings; false (with a message)
// when a device is not there.
bool overlaySettings(Session& session, const Options& options, Console& console) {
    midi::MidiInterface& midi = session.midi();
    if (!options.outDevice.empty()) {
        const unsigned count = midi.midiOutGetNumDevs();
        const auto device =
            resolveDevice(options.outDevice, count, [&](unsigned d) { return outName(midi, d); });
        if (!device) {
            console.err << "pelk-cli: there is no MIDI output device \"" << options.outDevice
                        << "\"; 'pelk-cli ports' lists them\n";
            return false;
        }
        session.settings().overlayInt16(std::string(kDefaultOut), *device);
        overlayName(session, kDefaultOutName, outName(midi, *device));
    }
    if (!options.inDevice.empty()) {
        const unsigned count = midi.midiInGetNumDevs();
        const auto device =
            resolveDevice(options.inDevice, count, [&](unsigned d) { return inName(midi, d); });
        if (!device) {
            console.err << "pelk-cli: there is no MIDI input device \"" << options.inDevice
                        << "\"; 'pelk-cli ports' lists them\n";
            return false;
        }
        session.settings().overlayInt16(std::string(kDefaultIn), *device);
        overlayName(session, kDefaultInName, inName(midi, *device));
    }
    if (options.speed)
        session.settings().overlayInt16(std::string(kDefaultSpeed),
                                        static_cast<std::int16_t>(*options.speed));
    return true;
}

int runRequests(Console& console) {
    std::ostream& out = console.out;
    for (const RequestRowInfo& row : requestRows()) {
        out << row.command << "  " << row.maker << '/' << row.model << '/' << requestName(row) << '\n';
        const std::vector<std::string> fields = requestFields(row);
        out << "       fields: ";
        if (fields.empty()) out << "none";
        for (std::size_t i = 0; i < fields.size(); ++i) out << (i == 0 ? "" : ", ") << fields[i];
        out << "\n       reply: " << replyText(row) << '\n';
    }
    return kExitSuccess;
}

int runInfo(const Options& options, Console& console) {
    std::vector<std::uint8_t> bytes;
    if (!readFile(options.file, bytes)) {
        console.err << "pelk-cli: cannot read " << options.file << '\n';
        return kExitFailure;
    }
    console.out << formatSyxReport(options.file, bytes);
    return kExitSuccess;
}

int runPorts(Session& session, Console& console) {
    App& app = session.app();
    loadSettings(app);
    const Settings& settings = app.state.settings;
    const std::vector<std::string> outputs = deviceNames(app, MidiDirection::Output);
    const std::vector<std::string> inputs = deviceNames(app, MidiDirection::Input);
    // The defaults are the devices the window would open: found by their stored names first.
    const std::optional<unsigned> outDefault = locateDevice(outputs, settings.outDeviceName, settings.outDevice);
    const std::optional<unsigned> inDefault = locateDevice(inputs, settings.inDeviceName, settings.inDevice);
    console.out << "Output devices:\n";
    if (outputs.empty()) console.out << "  none\n";
    for (unsigned device = 0; device < outputs.size(); ++device) {
        console.out << "  " << device << "  " << outputs[device] << (outDefault == device ? "  (default)" : "")
                    << '\n';
    }
    console.out << "Input devices:\n";
    if (inputs.empty()) console.out << "  none\n";
    for (unsigned device = 0; device < inputs.size(); ++device) {
        console.out << "  " << device << "  " << inputs[device] << (inDefault == device ? "  (default)" : "")
                    << '\n';
    }
    console.out << "Transmit speed: " << settings.speedIndex << '\n';
    return kExitSuccess;
}

// The run after the job: the core's boxes that tell of a failure make it one.
bool failedByBoxes(Session& session, std::size_t before) { return session.windows().errorBoxes() > before; }

// Checks the saved file holds what the capture held.
int reportSaved(const std::string& path, std::int32_t savedBytes, Console& console) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        console.err << "pelk-cli: the dump arrived but " << path << " could not be created\n";
        return kExitFailure;
    }
    if (size != static_cast<std::uintmax_t>(savedBytes)) {
        console.err << "pelk-cli: " << path << " holds " << size << " of the " << savedBytes
                    << " bytes received\n";
        return kExitFailure;
    }
    console.out << "Saved " << savedBytes << " bytes to " << path << '\n';
    return kExitSuccess;
}

bool midiLost(Session& session) { return session.app().state.lifecycle.midiLost != 0; }

// The MIDI system went away before the job was done: said in the driver's words, nothing kept.
int reportMidiLost(Session& session, Console& console) {
    session.windows().setSaveFile({});
    session.windows().finishProgressLine();
    const std::int32_t received = session.app().state.bytesReceived;
    console.err << "pelk-cli: " << midiLossSummary(session.app());
    if (received > 0) console.err << " after " << received << " bytes had arrived";
    console.err << "; nothing was saved\n";
    return kExitFailure;
}

// The row the options name and answer; nullptr (with the message given) when they do not fit.
const RequestRowInfo* checkedRequest(const Options& options, Console& console) {
    std::string error;
    const RequestRowInfo* row = findRequest(options, error);
    if (row == nullptr) {
        console.err << "pelk-cli: " << error << '\n';
        return nullptr;
    }
    const std::vector<std::string> unused = unusedAnswers(*row, options.answers);
    if (unused.empty()) return row;
    console.err << "pelk-cli: " << rowTitle(*row) << " does not ask for " << unused.front()
                << "; it asks for: ";
    const std::vector<std::string> fields = requestFields(*row);
    if (fields.empty()) console.err << "nothing";
    for (std::size_t i = 0; i < fields.size(); ++i) console.err << (i == 0 ? "" : ", ") << fields[i];
    console.err << '\n';
    return nullptr;
}

int runRequest(Session& session, const RequestRowInfo& request, const Options& options, Console& console) {
    const RequestRowInfo* row = &request;
    if (!overlaySettings(session, options, console)) return kExitUsage;

    App& app = session.app();
    const std::string path = absolutePath(options.out);
    std::int32_t savedBytes = -1;
    session.windows().setAnswers(options.answers);
    session.windows().setSaveFile(path, [&app, &savedBytes] { savedBytes = app.state.capture.savingBytes; });
    if (!session.start()) return kExitFailure;

    const std::size_t boxes = session.windows().errorBoxes();
    session.command(row->command);
    if (!session.windows().refusedControls().empty()) {
        console.err << "pelk-cli: " << rowTitle(*row) << " does not take "
                    << optionFor(session.windows().refusedControls().front())
                    << " (its dialog does not let that field be changed); nothing was sent\n";
        return kExitUsage;
    }
    if (failedByBoxes(session, boxes)) {
        console.err << "pelk-cli: the request was not sent\n";
        return kExitFailure;
    }
    const std::int32_t expected = app.state.expectedBytes;
    console.err << "Requested " << rowTitle(*row) << " (";
    if (expected > 0) console.err << expected << " bytes expected)\n";
    if (expected <= 0) console.err << "size unknown: saved at the first message end)\n";

    const double timeout = options.timeout > 0 ? options.timeout : kRequestTimeout;
    const RunEnd end =
        session.runUntil([&session] { return session.windows().saveDialogs() > 0 || midiLost(session); },
                         toDuration(timeout), [&app] { return app.state.bytesReceived; });
    if (session.windows().saveDialogs() == 0 && midiLost(session)) return reportMidiLost(session, console);
    const std::int32_t received = app.state.bytesReceived;
    if (end != RunEnd::Done) {
        session.windows().finishProgressLine();
        if (received == 0) {
            console.err << "pelk-cli: no answer from the instrument within " << seconds(timeout)
                        << "; nothing was saved\n";
            return kExitFailure;
        }
        console.err << "pelk-cli: the dump stopped after " << received << " bytes";
        if (expected > 0) console.err << " of the " << expected << " expected";
        console.err << " (nothing more for " << seconds(timeout) << "); nothing was saved\n";
        return kExitFailure;
    }
    // The job is done: what arrives from now on is not saved over its file.
    session.windows().setSaveFile({});
    session.shutDown(2s);
    if (failedByBoxes(session, boxes)) {
        console.err << "pelk-cli: nothing was saved\n";
        return kExitFailure;
    }
    return reportSaved(path, savedBytes, console);
}

int runReceive(Session& session, const Options& options, Console& console) {
    if (!overlaySettings(session, options, console)) return kExitUsage;
    App& app = session.app();
    const std::string path = absolutePath(options.out);
    std::int32_t savedBytes = -1;
    // A capture ended by silence is saved by the menu command, as a user would; the piece of a
    // message the port hands back when input stops joins it.
    const bool bySilence = options.silence > 0;
    session.windows().setSaveFile(
        path, [&app, &savedBytes] { savedBytes = app.state.capture.savingBytes; }, bySilence);
    if (!session.start()) return kExitFailure;
    const std::size_t boxes = session.windows().errorBoxes();

    if (bySilence) session.command(kCommandSaveOnMenuCommand);
    // An expected size is armed as a request arms it; the core's end-of-dump test does the rest.
    if (options.size) app.state.expectedBytes = *options.size;

    const auto saved = [&session] { return session.windows().saveDialogs() > 0; };
    const auto bytes = [&app] { return app.state.bytesReceived; };
    const double timeout = options.timeout;
    const auto waitLimit =
        timeout > 0 ? toDuration(timeout) : std::chrono::milliseconds(std::chrono::hours(24 * 365));
    for (;;) {
        const bool arriving = app.state.bytesReceived > 0;
        // Waiting for the first bytes ends when they come; then silence is what ends the capture.
        const auto done = [&] {
            return saved() || midiLost(session) || (bySilence && !arriving && app.state.bytesReceived > 0);
        };
        const RunEnd end =
            session.runUntil(done, bySilence && arriving ? toDuration(options.silence) : waitLimit, bytes);
        if (saved()) break;
        if (midiLost(session)) return reportMidiLost(session, console);
        if (end == RunEnd::Quit) return kExitFailure;
        if (end == RunEnd::Done) continue;
        if (bySilence && arriving) {
            session.command(kCommandSaveReceiveBuffer);
            if (saved()) break;
            console.err << "pelk-cli: the capture could not be saved\n";
            return kExitFailure;
        }
        session.windows().finishProgressLine();
        if (app.state.bytesReceived == 0) {
            console.err << "pelk-cli: nothing arrived within " << seconds(timeout) << "; nothing was saved\n";
            return kExitFailure;
        }
        console.err << "pelk-cli: the dump stopped after " << app.state.bytesReceived
                    << " bytes (nothing more for " << seconds(timeout) << "); nothing was saved\n";
        return kExitFailure;
    }
    // The job is done: what arrives from now on is not saved over its file.
    session.windows().setSaveFile({});
    session.shutDown(2s);
    if (failedByBoxes(session, boxes)) {
        console.err << "pelk-cli: nothing was saved\n";
        return kExitFailure;
    }
    return reportSaved(path, savedBytes, console);
}

int runSend(Session& session, const Options& options, Console& console) {
    if (!overlaySettings(session, options, console)) return kExitUsage;
    std::error_code error;
    const auto size = std::filesystem::file_size(options.file, error);
    if (error) {
        console.err << "pelk-cli: cannot read " << options.file << '\n';
        return kExitFailure;
    }
    App& app = session.app();
    session.windows().setAnswers(options.answers);
    session.windows().setOpenFile(absolutePath(options.file));
    if (!session.start()) return kExitFailure;
    const std::size_t boxes = session.windows().errorBoxes();
    if (options.remap) session.command(kCommandRemapOn);
    session.command(kCommandTransmit);

    const auto finished = [&app] {
        return app.state.loadedFile.data == nullptr && !app.state.output.inFlight;
    };
    const double timeout = options.timeout > 0 ? options.timeout : kSendTimeout;
    // A chunk may be the whole file, and a MIDI cable carries 3125 bytes a second.
    const auto cableTime = std::chrono::milliseconds(static_cast<long long>(size) * 8 / 25);
    const RunEnd end =
        session.runUntil(finished, toDuration(timeout) + cableTime, [&app] { return app.state.bytesSent; });
    session.windows().finishProgressLine();
    if (end != RunEnd::Done) {
        console.err << "pelk-cli: the output port did not finish a chunk within " << seconds(timeout)
                    << " beyond its cable time (" << app.state.bytesSent << " of " << size
                    << " bytes handed over)\n";
        return kExitFailure;
    }
    const std::int32_t sent = app.state.bytesSent;
    session.shutDown(2s);
    if (failedByBoxes(session, boxes)) return kExitFailure;
    if (sent <= 0 || static_cast<std::uintmax_t>(sent) != size) {
        console.err << "pelk-cli: " << sent << " of the " << size << " bytes of " << options.file
                    << " were sent\n";
        return kExitFailure;
    }
    console.out << "Sent " << sent << " bytes from " << options.file << " at speed "
                << app.state.settings.speedIndex << '\n';
    return kExitSuccess;
}

}  // namespace

std::string requestName(const RequestRowInfo& row) {
    std::string_view text = row.menuText;
    const std::size_t tab = text.find('\t');
    if (tab != std::string_view::npos) text = text.substr(0, tab);
    std::string name;
    for (char c : text) {
        if (c != '&') name += c;
    }
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    return name;
}

std::vector<std::string> requestFields(const RequestRowInfo& row) {
    std::vector<std::string> fields;
    const resources::DialogTemplate* dialog = dialogOf(row);
    if (dialog == nullptr) return fields;
    std::vector<std::string_view> seen;
    for (const resources::DialogControl& control : dialog->controls) {
        const std::string_view option = optionFor(control.id);
        if (option.empty() || std::find(seen.begin(), seen.end(), option) != seen.end()) continue;
        seen.push_back(option);
        std::string field(option);
        if (option == "--bank") field += control.id == 1019 ? " A|B" : " 1|2";
        if (option == "--unit") field += " 1|2|config";
        const std::string_view label =
            control.kind == resources::ControlKind::Edit ? labelOf(*dialog, control) : "";
        if (!label.empty()) field += " \"" + std::string(label) + "\"";
        fields.push_back(std::move(field));
    }
    return fields;
}

std::string replyText(const RequestRowInfo& row) {
    const Reply& reply = row.reply;
    switch (reply.rule) {
    case ReplyRule::Fixed:
        if (reply.sizes[0] == 0) return "size not known: saved at the end of the first message";
        return std::to_string(reply.sizes[0]) + " bytes";
    case ReplyRule::AllPatterns:
        return std::to_string(reply.sizes[0]) + " bytes, " + std::to_string(reply.sizes[1]) +
               " with --all-patterns";
    case ReplyRule::UnitType:
        return std::to_string(reply.sizes[0]) + " bytes (--unit 1), " + std::to_string(reply.sizes[1]) +
               " (--unit 2), " + std::to_string(reply.sizes[2]) + " (--unit config)";
    }
    return {};
}

const RequestRowInfo* findRequest(const Options& options, std::string& error) {
    std::optional<unsigned> command = options.command;
    if (!command && !options.what.empty()) command = parseNumber(options.what);
    if (command) {
        if (const RequestRowInfo* row = findRequestRow(*command)) return row;
        error = "there is no request with command number " + std::to_string(*command) +
                "; 'pelk-cli requests' lists them";
        return nullptr;
    }
    std::string maker = options.maker;
    std::string model = options.model;
    std::string name = options.name;
    if (!options.what.empty()) {
        const std::vector<std::string> parts = splitPath(options.what);
        if (parts.size() != 3) {
            error = "\"" + options.what + "\" is not a command number or \"Maker/Model/Request\"";
            return nullptr;
        }
        maker = parts[0];
        model = parts[1];
        name = parts[2];
    }
    std::vector<const RequestRowInfo*> found;
    std::vector<const RequestRowInfo*> sameModel;
    for (const RequestRowInfo& row : requestRows()) {
        if (normalised(row.maker) != normalised(maker) || normalised(row.model) != normalised(model))
            continue;
        sameModel.push_back(&row);
        if (normalised(row.menuText) == normalised(name)) found.push_back(&row);
    }
    if (found.size() == 1) return found.front();
    if (sameModel.empty()) {
        error = "Pelk knows no instrument \"" + maker + "/" + model + "\"; 'pelk-cli requests' lists them";
        return nullptr;
    }
    error = "the " + std::string(sameModel.front()->maker) + " " + std::string(sameModel.front()->model) +
            " has no request \"" + name + "\"; it has:";
    for (const RequestRowInfo* row : sameModel) error += " \"" + requestName(*row) + "\"";
    return nullptr;
}

std::vector<std::string> unusedAnswers(const RequestRowInfo& row, const batch::DialogAnswers& answers) {
    const resources::DialogTemplate* dialog = dialogOf(row);
    std::vector<std::string> unused;
    const auto check = [&](bool given, std::string_view option) {
        if (given && !dialogHas(dialog, option)) unused.emplace_back(option);
    };
    check(answers.channel.has_value(), "--channel");
    check(answers.number.has_value(), "--number");
    check(answers.prophecyBank.has_value() || answers.dp2Bank.has_value(), "--bank");
    check(answers.unit.has_value(), "--unit");
    check(answers.allPatterns.has_value(), "--all-patterns");
    return unused;
}

int runCli(const std::vector<std::string>& arguments, Console console, const Platform& platform) {
    Options options;
    if (const std::optional<int> status = parseCommandLine(arguments, options, console.out, console.err)) {
        return *status;
    }
    if (options.subcommand == Subcommand::Requests) return runRequests(console);
    if (options.subcommand == Subcommand::Info) return runInfo(options, console);

    const RequestRowInfo* request = nullptr;
    if (options.subcommand == Subcommand::Request) {
        request = checkedRequest(options, console);
        if (request == nullptr) return kExitUsage;
    }

    const bool sim = options.sim || platform.simByDefault;
    const MidiFactory& factory = sim ? platform.simMidi : platform.realMidi;
    Session session(factory, *platform.store, console, platform.home);
    if (!session.hasMidi()) {
        console.err << "pelk-cli: no MIDI system answers (neither an ALSA sequencer nor a JACK server); "
                       "--sim runs on the simulated driver\n";
        return kExitFailure;
    }
    switch (options.subcommand) {
    case Subcommand::Ports: return runPorts(session, console);
    case Subcommand::Request: return runRequest(session, *request, options, console);
    case Subcommand::Send: return runSend(session, options, console);
    case Subcommand::Receive: return runReceive(session, options, console);
    case Subcommand::Requests:
    case Subcommand::Info: break;
    }
    return kExitFailure;
}

}  // namespace pelk::cli
