#include "Commands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "Files.h"
#include "NullInput.h"
#include "Saving.h"
#include "StopSignals.h"
#include "SyxInfo.h"
#include "app/MainWindow.h"
#include "app/Settings.h"
#include "app/MidiLoss.h"
#include "midi/DeviceChoice.h"
#include "capture/DumpCompletion.h"
#include "files/SafeFile.h"
#include "files/StandardMidiFile.h"
#include "Instruments.h"
#include "core/Commands.h"
#include "instruments/Builtin.h"
#include "instruments/Places.h"
#include "platform/model/WindowModel.h"
#include "platform/registry/MemoryRegistry.h"
#include "platform/sim/SimMidi.h"
#include "resources/Resources.h"

namespace pelk::cli {

namespace {

using namespace std::chrono_literals;

// The names of the stored settings that the options are laid over. An overlay goes by name, so the
// spelling has to match the one the settings are read by.
constexpr std::string_view kDefaultOut = "Default Out";
constexpr std::string_view kDefaultIn = "Default In";
constexpr std::string_view kDefaultOutName = "Default Out Name";
constexpr std::string_view kDefaultInName = "Default In Name";
constexpr std::string_view kDefaultSpeed = "Default Speed";
constexpr std::string_view kQuietTime = "Quiet Time";
constexpr std::string_view kMessagePause = "Message Pause";

// The dialog controls the answer options fill.
std::string_view optionFor(int control) {
    // Several controls share one option, so code that goes from controls to options has to expect
    // repeats: a dialog with 1038, 1039 and 1040 yields --unit three times. An empty result means
    // that no option answers the control, and callers test for that before they use it.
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
    // A null result means the request opens no dialog and so asks for nothing; the callers treat
    // that as an ordinary case.
    return row.dialog.empty() ? nullptr : resources::findDialogTemplate(row.dialog);
}

// The label beside a field: the label on the same line.
std::string_view labelOf(const resources::DialogTemplate& dialog, const resources::DialogControl& field) {
    // Takes the first label, in template order, whose top lies from 0 to 4 units below the field's
    // top. For a field at y 20 that is a label at 20 to 24: at 24 the difference is 24 - 20 - 2 =
    // 2 and still fits, at 25 it is 3 and does not. Without such a label the result is empty.
    for (const resources::DialogControl& control : dialog.controls) {
        if (control.kind != resources::ControlKind::Label) continue;
        if (std::abs(control.rect.y - field.rect.y - 2) <= 2) return control.text;
    }
    return {};
}

// The field of the row's description that the dialog's control shows, with the range it takes:
// the data the window's dialog reads too. nullptr when the description has none for the control.
const instruments::Field* describedField(const RequestRowInfo& row, int control) {
    for (const instruments::Instrument& instrument : instruments::builtinInstruments()) {
        for (const instruments::Request& request : instrument.requests) {
            if (request.command != row.command) continue;
            for (const instruments::Field& field : request.fields)
                if (field.control == control) return &field;
            return nullptr;
        }
    }
    return nullptr;
}

bool dialogHas(const resources::DialogTemplate* dialog, std::string_view option) {
    // Tells only whether the template has a control for the option, not whether that control is
    // enabled. checkedRequest relies on this to tell a locked field from one the dialog does not
    // have.
    if (dialog == nullptr) return false;
    return std::any_of(
        dialog->controls.begin(), dialog->controls.end(),
        [option](const resources::DialogControl& control) { return optionFor(control.id) == option; });
}

// Brings menu texts and typed names to one form so that findRequest can compare them: the tab and
// what follows it go, then each ampersand, the case, and the dots and spaces at the end and the
// spaces in front. "&Bank Dump...\tCtrl+B" becomes "bank dump", and so does a typed "Bank dump".
std::string normalised(std::string_view text) {
    // The cut at the tab has to come before the trimming, or dots in front of the tab would no
    // longer stand at the end and would stay.
    const std::size_t tab = text.find('\t');
    if (tab != std::string_view::npos) text = text.substr(0, tab);
    std::string result;
    for (char c : text) {
        if (c == '&') continue;
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char can hold for bytes above 127.
        result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    while (!result.empty() && (result.back() == '.' || result.back() == ' ')) result.pop_back();
    while (!result.empty() && result.front() == ' ') result.erase(result.begin());
    return result;
}

// Accepts a text only if the whole of it is an unsigned decimal number. An empty text, a sign, a
// leading space, a value too large for unsigned and trailing characters such as in "12a" all give
// nullopt, which callers take to mean that the text is a name.
std::optional<unsigned> parseNumber(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits at slashes and keeps empty parts, so a doubled slash changes the count. "Maker/DP/2/Bank"
// yields "Maker", then "DP", then "2", which joins to "DP/2", then "Bank": the three parts
// findRequest insists on. A digit in first place has nothing to join and remains a part of its
// own.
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
        // When the text ends in a slash, start equals its length here. That is still a valid
        // position for find and substr, so the last part comes out empty instead of throwing.
        start = slash + 1;
    }
}

std::string rowTitle(const RequestRowInfo& row) {
    return std::string(row.maker) + " " + std::string(row.model) + " " + requestName(row);
}

std::string seconds(double value) {
    std::ostringstream text;
    text << value << (value == 1 ? " second" : " seconds");
    return text.str();
}

std::chrono::milliseconds toDuration(double seconds) {
    // The cast cuts off fractions of a millisecond rather than rounding: 0.0015 seconds becomes 1
    // ms, and anything under a millisecond becomes 0.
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
    // A name without its system's label ("Synth:in" for "JACK: Synth:in").
    for (unsigned device = 0; device < count; ++device) {
        if (midi::unlabelledDeviceName(nameOf(device)) == text) return static_cast<std::int16_t>(device);
    }
    return std::nullopt;
}

std::string outName(midi::MidiInterface& midi, unsigned device) {
    midi::MidiOutCaps caps;
    if (midi.midiOutGetDevCaps(device, caps) != midi::MMSYSERR_NOERROR) return {};
    // The length is bounded by the array because a name that fills it completely may have no
    // terminating zero. A failed query gives an empty name.
    return std::string(caps.szPname, ::strnlen(caps.szPname, sizeof(caps.szPname)));
}

std::string inName(midi::MidiInterface& midi, unsigned device) {
    midi::MidiInCaps caps;
    if (midi.midiInGetDevCaps(device, caps) != midi::MMSYSERR_NOERROR) return {};
    return std::string(caps.szPname, ::strnlen(caps.szPname, sizeof(caps.szPname)));
}

// Lays a device name over the stored one, which would otherwise win over the number.
void overlayName(Session& session, std::string_view value, std::string_view name) {
    std::vector<std::uint8_t> bytes(name.begin(), name.end());
    // A registry string is stored with its terminating zero, and the byte range copied from the
    // view does not include one.
    bytes.push_back(0);
    session.settings().overlay(std::string(value), REG_SZ, std::move(bytes));
}

// Lays the command line's devices and speed over the stored settings; false (with a message)
// when a device is not there.
bool overlaySettings(Session& session, const Options& options, Console& console) {
    // Callers run this before they start the session, so an unknown device ends the run before the
    // window opens. The output is laid over before the input is checked; after a false result the
    // settings may be half changed, and callers return at once.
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
        // The name is read back from the device just resolved, so number and name agree whichever
        // of the two the user gave. Laying over the number alone would let a stored name pick
        // another device.
        overlayName(session, kDefaultOutName, outName(midi, static_cast<unsigned>(*device)));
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
        overlayName(session, kDefaultInName, inName(midi, static_cast<unsigned>(*device)));
    }
    if (options.speed)
        session.settings().overlayInt16(std::string(kDefaultSpeed),
                                        static_cast<std::int16_t>(*options.speed));
    return true;
}

// Whether the devices the window's settings name (laid over by the command line) are there;
// false with a message in the tool's words when one the job needs is gone.
bool storedDevicesThere(Session& session, bool input, Console& console) {
    App& app = session.app();
    loadSettings(app);
    const Settings& settings = app.state.settings;
    struct Direction {
        MidiDirection direction;
        const std::string& name;
        std::int16_t number;
        const char* words;
        const char* option;
    };
    for (const Direction& side : {Direction{MidiDirection::Output, settings.outDeviceName, settings.outDevice,
                                            "output", "--out-device"},
                                  Direction{MidiDirection::Input, settings.inDeviceName, settings.inDevice,
                                            "input", "--in-device"}}) {
        if (side.direction == MidiDirection::Input && !input) continue;
        const std::vector<std::string> names = deviceNames(app.midi, side.direction);
        // With no device at all the core's start-up says so.
        if (names.empty() || locateDevice(names, side.name, side.number)) continue;
        console.err << "pelk-cli: the MIDI " << side.words << " device \"" << printable(side.name)
                    << "\" that the window's settings name is not connected; " << side.option
                    << " chooses another ('pelk-cli ports' lists them)\n";
        return false;
    }
    return true;
}

// The simulated driver is its own world: its devices are the defaults, whatever devices the
// window's settings name.
void useSimulatedDevices(Session& session) {
    midi::MidiInterface& midi = session.midi();
    if (midi.midiOutGetNumDevs() > 0) {
        session.settings().overlayInt16(std::string(kDefaultOut), 0);
        overlayName(session, kDefaultOutName, outName(midi, 0));
    }
    if (midi.midiInGetNumDevs() > 0) {
        session.settings().overlayInt16(std::string(kDefaultIn), 0);
        overlayName(session, kDefaultInName, inName(midi, 0));
    }
}

// A field as JSON: its option, and the values it takes or its label and range.
std::string jsonField(const RequestField& field) {
    std::string json = "{\"option\": " + jsonString(field.option);
    if (!field.values.empty()) {
        json += ", \"values\": [";
        std::string_view values = field.values;
        for (bool first = true; !values.empty(); first = false) {
            const std::size_t bar = values.find('|');
            json += (first ? "" : ", ") + jsonString(values.substr(0, bar));
            values = bar == std::string_view::npos ? std::string_view() : values.substr(bar + 1);
        }
        json += "]";
    }
    if (!field.label.empty()) json += ", \"label\": " + jsonString(field.label);
    if (field.range)
        json += ", \"lowest\": " + std::to_string(field.range->lowest) +
                ", \"highest\": " + std::to_string(field.range->highest);
    return json + "}";
}

// Each file's problems, or the instrument it describes; 1 when any has a problem.
int checkInstruments(const std::vector<std::string>& files, Console& console) {
    bool problems = false;
    for (const std::string& file : files) {
        const instruments::Loaded loaded = instruments::loadDescriptionFile(file);
        for (const instruments::Problem& problem : loaded.problems) console.out << printable(problem.text()) << '\n';
        if (!loaded.instrument) {
            problems = true;
            continue;
        }
        const std::size_t requests = loaded.instrument->requests.size();
        console.out << printable(file) << ": " << printable(loaded.instrument->maker) << '/'
                    << printable(loaded.instrument->model) << ", " << requests
                    << (requests == 1 ? " request" : " requests") << ", no problem\n";
    }
    return problems ? kExitFailure : kExitSuccess;
}

// The built-in instruments and those of the user's and the packages' folders.
instruments::LoadedSet knownInstruments(const Platform& platform) {
    return instruments::loadInstruments(platform.instrumentPlaces, {kFirstDescribedRequest, kLastDescribedRequest});
}

int runInstruments(const Options& options, const Platform& platform, Console& console) {
    if (!options.checkFiles.empty()) return checkInstruments(options.checkFiles, console);
    if (!options.tryFile.empty()) return tryDescription(options.tryFile, console);
    return listInstruments(knownInstruments(platform), options.json, console);
}

int runRequests(const Options& options, const Platform& platform, Console& console) {
    std::ostream& out = console.out;
    // One instrument's: a user's as its description gives them, a built-in's rows alone.
    const RequestModel* only = nullptr;
    if (!options.instrument.empty()) {
        const instruments::LoadedSet set = knownInstruments(platform);
        const auto found = std::find_if(set.instruments.begin(), set.instruments.end(),
                                        [&options](const instruments::Instrument& i) { return i.id == options.instrument; });
        if (found == set.instruments.end() || !found->builtin)
            return listInstrumentRequests(set.instruments, options.instrument, console);
        for (const RequestModel* model : requestModels()) {
            if (model->maker == found->maker && model->name == found->model) only = model;
        }
    }
    const auto listed = [only](const RequestRowInfo& row) { return only == nullptr || row.instrument == only; };
    if (options.json) {
        out << "[";
        bool first = true;
        for (const RequestRowInfo& row : requestRows()) {
            if (!listed(row)) continue;
            out << (first ? "\n  " : ",\n  ") << "{\"command\": " << row.command
                << ", \"maker\": " << jsonString(row.maker) << ", \"model\": " << jsonString(row.model)
                << ", \"name\": " << jsonString(requestName(row)) << ", \"fields\": [";
            const std::vector<RequestField> fields = requestFieldList(row);
            for (std::size_t i = 0; i < fields.size(); ++i) out << (i == 0 ? "" : ", ") << jsonField(fields[i]);
            out << "], \"reply\": " << jsonString(replyText(row)) << "}";
            first = false;
        }
        out << "\n]\n";
        return kExitSuccess;
    }
    for (const RequestRowInfo& row : requestRows()) {
        if (!listed(row)) continue;
        out << row.command << "  " << row.maker << '/' << row.model << '/' << requestName(row) << '\n';
        const std::vector<std::string> fields = requestFields(row);
        out << "       fields: ";
        if (fields.empty()) out << "none";
        for (std::size_t i = 0; i < fields.size(); ++i) out << (i == 0 ? "" : ", ") << fields[i];
        out << "\n       reply: " << replyText(row) << '\n';
    }
    return kExitSuccess;
}

int runInfo(const Options& options, Console& console) { return describeFile(options, console); }

// The devices of one direction as a JSON list: number, name, and whether it is the default.
std::string jsonDevices(const std::vector<std::string>& names, std::optional<unsigned> chosen) {
    std::string json = "[";
    for (unsigned device = 0; device < names.size(); ++device) {
        json += (device == 0 ? "" : ", ") + std::string("{\"number\": ") + std::to_string(device) +
                ", \"name\": " + jsonString(names[device]) + ", \"default\": " + (chosen == device ? "true" : "false") +
                "}";
    }
    return json + "]";
}

int runPorts(Session& session, const Options& options, Console& console) {
    App& app = session.app();
    loadSettings(app);
    const Settings& settings = app.state.settings;
    const std::vector<std::string> outputs = deviceNames(app.midi, MidiDirection::Output);
    const std::vector<std::string> inputs = deviceNames(app.midi, MidiDirection::Input);
    // The defaults are the devices the window would open: found by their stored names first.
    const std::optional<unsigned> outDefault = locateDevice(outputs, settings.outDeviceName, settings.outDevice);
    const std::optional<unsigned> inDefault = locateDevice(inputs, settings.inDeviceName, settings.inDevice);
    if (options.json) {
        console.out << "{\"outputs\": " << jsonDevices(outputs, outDefault) << ",\n \"inputs\": "
                    << jsonDevices(inputs, inDefault) << ",\n \"speed\": " << settings.speedIndex << "}\n";
        return kExitSuccess;
    }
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

// The quiet time the core ends a dump of unknown size by.
std::chrono::milliseconds quietTimeOf(const App& app) {
    return std::chrono::milliseconds(app.state.settings.quietTime);
}

// The time after the last byte at which the core takes a dump of unknown size for ended.
std::chrono::milliseconds quietPeriodOf(const App& app) {
    return std::chrono::milliseconds(quietPeriod(app.state.settings.quietTime, app.state.settings.inputBufferSize));
}

// Lays a time in milliseconds over a stored setting, as the settings hold one: four bytes, low first.
void overlayMilliseconds(Session& session, std::string_view name, std::uint32_t milliseconds) {
    std::vector<std::uint8_t> bytes(4);
    // Writes the lowest byte first whatever the byte order of the machine: 1500 is 0x05DC and is
    // stored as DC 05 00 00.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(milliseconds >> (8 * i));
    session.settings().overlay(std::string(name), REG_BINARY, std::move(bytes));
}

// Lays --silence over the stored quiet time.
void overlayQuietTime(Session& session, const Options& options) {
    // Zero or less means the option has no effect and the stored quiet time stays in force.
    // Otherwise the seconds are rounded to whole milliseconds, so 0.25 becomes 250.
    if (options.silence <= 0) return;
    overlayMilliseconds(session, kQuietTime, static_cast<std::uint32_t>(std::lround(options.silence * 1000.0)));
}

// How long after the last byte the tool waits beyond the core's quiet time before it takes the
// dump for one that stopped short.
std::chrono::milliseconds afterQuiet(std::chrono::milliseconds quiet) {
    // The margin is a quarter of the quiet time but at least 200 ms, so that the core gets to end
    // the dump itself before the tool gives up. A quiet time of 400 ms gives 600 ms, one of 2000
    // ms gives 2500 ms; from 800 ms on the quarter decides.
    return quiet + std::max<std::chrono::milliseconds>(200ms, quiet / 4);
}

bool midiLost(Session& session) { return session.app().state.ports.midiLost != 0; }

// Runs until the capture is offered for saving or the MIDI system went away (Done), the program
// quits (Quit), or the input stays quiet (Idle): for `first` while nothing has come, for `gap`
// once something has. A signal caught by signals ends it too (Done).
RunEnd waitForCapture(Session& session, const SaveAttempt& attempt, std::chrono::milliseconds first,
                      std::chrono::milliseconds gap, const StopSignals* signals = nullptr) {
    const auto bytes = [&session] { return session.inputBytes(); };
    const auto stopped = [signals] { return signals != nullptr && signals->caught() != 0; };
    for (;;) {
        const bool arriving = session.inputBytes() > 0;
        const auto done = [&] {
            return attempt.asked() > 0 || midiLost(session) || stopped() || (!arriving && session.inputBytes() > 0);
        };
        const RunEnd end = session.runUntil(done, arriving ? gap : first, bytes);
        if (attempt.asked() > 0 || midiLost(session) || stopped()) return RunEnd::Done;
        if (end != RunEnd::Done) return end;
    }
}

// The core's save dialogs and boxes go to the attempt for as long as this lives; afterwards a
// save dialog is cancelled (what arrives once the job is done is saved nowhere) and boxes are
// written out as they are.
class SaveWatch {
public:
    // The chooser and the filter hold a reference to the attempt, so the attempt has to outlive
    // this object. Declaring the attempt first, as the callers do, ensures it, since locals are
    // destroyed in reverse order.
    SaveWatch(Session& session, SaveAttempt& attempt, bool dispatchPending) : session_(session) {
        session.windows().setSaveChooser([&attempt] { return attempt.choose(); }, dispatchPending);
        session.windows().setBoxFilter(
            [&attempt](const model::BoxRecord& box) { return attempt.showBox(box); });
    }
    ~SaveWatch() { end(); }
    SaveWatch(const SaveWatch&) = delete;
    SaveWatch& operator=(const SaveWatch&) = delete;
    // May be called early and then again by the destructor: it only puts empty handlers in place.
    // The report functions call it as soon as the wait is over, so that nothing raised during the
    // shutdown reaches the attempt.
    void end() {
        session_.windows().setSaveChooser({}, false);
        session_.windows().setBoxFilter({});
    }

private:
    Session& session_;
};

// Saves what arrived of a capture that is not the whole dump, as the menu command saves a
// capture, to the places for it (--keep-partial, --fallback, the partial file beside --out, or the
// rescue file); true when it was saved.
bool savePartial(Session& session, SavePlaces& places, Console& console) {
    App& app = session.app();
    const std::vector<const Target*> order = partialCapturePlaces(places);
    SaveAttempt attempt(app, order, places, console.out);
    {
        // The piece of a message the port hands back when the save stops input joins the capture;
        // what comes while the ports close is a later capture of the attempt's.
        const SaveWatch watch(session, attempt, true);
        session.command(kCommandSaveOnMenuCommand);
        session.command(kCommandSaveReceiveBuffer);
        session.shutDown(2s);
    }
    const Target* saved = attempt.finish();
    const Target* first = order.empty() ? saved : order.front();
    reportSave(attempt, saved, first != nullptr ? *first : places.out, places, console, true);
    if (saved == nullptr) console.err << "pelk-cli: nothing was saved\n";
    reportLaterSaves(attempt, console);
    return saved != nullptr;
}

// The MIDI system went away before the job was done: said in the driver's words, and what had
// arrived saved as a capture that is not the whole dump. Always a failure.
int reportMidiLost(Session& session, SaveWatch& watch, SavePlaces& places, Console& console) {
    watch.end();
    session.windows().finishProgressLine();
    const std::int32_t received = session.app().state.capture.bytesReceived;
    console.err << "pelk-cli: " << midiLossSummary(session.app());
    if (received > 0) console.err << " after " << received << " bytes had arrived";
    if (received <= kSmallestSavedCapture) {
        console.err << "; nothing was saved\n";
        return kExitFailure;
    }
    console.err << '\n';
    savePartial(session, places, console);
    return kExitFailure;
}

// After a capture that never completed: what arrived, and --keep-partial. Always a failure.
int reportShortCapture(Session& session, SaveWatch& watch, SavePlaces& places, std::int32_t expected,
                       std::string_view waited, const char* nothing, Console& console) {
    watch.end();
    session.windows().finishProgressLine();
    // The buffer that holds the piece of a message under way comes back when input stops.
    App& app = session.app();
    if (app.state.ports.midiIn != 0) app.midi.midiInStop(app.state.ports.midiIn);
    session.runUntil([] { return false; }, 20ms, [&session] { return session.inputBytes(); });
    const long long arrived = session.inputBytes();
    const std::int32_t held = app.state.capture.bytesReceived;
    if (arrived == 0) {
        console.err << "pelk-cli: " << nothing << " within " << waited << "; nothing was saved\n";
        return kExitFailure;
    }
    if (held == 0) {
        console.err << "pelk-cli: only " << arrived << " bytes"
                    << " arrived (nothing more for " << waited << "), and a capture of "
                    << kSmallestSavedCapture << " bytes or fewer is not kept; nothing was saved\n";
        return kExitFailure;
    }
    console.err << "pelk-cli: the dump stopped short: " << held << (held == 1 ? " byte" : " bytes")
                << " arrived";
    if (expected > 0) console.err << " of the " << expected << " expected";
    console.err << " (nothing more for " << waited << ")\n";
    savePartial(session, places, console);
    return kExitFailure;
}

// A receive that Ctrl+C (SIGINT) or SIGTERM stopped: what had arrived, saved as a capture that
// is not the whole dump (--keep-partial and the others); 130 or 143.
int reportStopped(Session& session, SaveWatch& watch, SavePlaces& places, int signal, Console& console) {
    watch.end();
    session.windows().finishProgressLine();
    App& app = session.app();
    // The buffer that holds the piece of a message under way comes back when input stops.
    if (app.state.ports.midiIn != 0) app.midi.midiInStop(app.state.ports.midiIn);
    session.runUntil([] { return false; }, 20ms, [&session] { return session.inputBytes(); });
    const long long arrived = session.inputBytes();
    const std::int32_t held = app.state.capture.bytesReceived;
    console.err << "pelk-cli: stopped by " << signalName(signal);
    if (arrived == 0) {
        console.err << " before anything arrived; nothing was saved\n";
    } else if (held == 0) {
        console.err << " after " << arrived << " bytes, and a capture of " << kSmallestSavedCapture
                    << " bytes or fewer is not kept; nothing was saved\n";
    } else {
        console.err << " after " << held << (held == 1 ? " byte" : " bytes") << " had arrived\n";
        savePartial(session, places, console);
    }
    return signalExitStatus(signal);
}

// After the capture was offered for saving: the places tried, and the file checked.
int reportCapture(Session& session, SaveWatch& watch, SaveAttempt& attempt, SavePlaces& places,
                  Console& console) {
    // What arrives while the ports close is a later capture of the attempt's.
    session.shutDown(2s);
    watch.end();
    const Target* saved = attempt.finish();
    const bool whole = reportSave(attempt, saved, places.out, places, console);
    if (saved == nullptr) console.err << "pelk-cli: nothing was saved\n";
    reportLaterSaves(attempt, console);
    return whole ? kExitSuccess : kExitFailure;
}

// A quiet time in the words of the messages: "1 second", "0.25 seconds".
std::string quietText(std::chrono::milliseconds quiet) {
    return seconds(static_cast<double>(quiet.count()) / 1000.0);
}


// Whether an answer lies outside the range of its field in the request's description (said on
// standard error): such a value is never typed into the dialog, so nothing goes out on it.
bool outOfRange(const RequestRowInfo& row, const batch::DialogAnswers& answers, Console& console) {
    const resources::DialogTemplate* dialog = dialogOf(row);
    if (dialog == nullptr) return false;
    for (const resources::DialogControl& control : dialog->controls) {
        const std::string_view option = optionFor(control.id);
        const std::optional<int> value = option == "--channel" ? answers.channel
                                         : option == "--number" ? answers.number
                                                                : std::nullopt;
        if (!value || control.kind != resources::ControlKind::Edit) continue;
        const instruments::Field* field = describedField(row, control.id);
        if (field == nullptr || (*value >= field->minimum && *value <= field->maximum)) continue;
        console.err << "pelk-cli: " << rowTitle(row) << " takes " << option << " from " << field->minimum << " to "
                    << field->maximum << " (\"" << labelOf(*dialog, control) << "\"), not " << *value
                    << "; nothing was sent\n";
        return true;
    }
    return false;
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
    if (unused.empty()) return outOfRange(*row, options.answers, console) ? nullptr : row;
    console.err << "pelk-cli: " << rowTitle(*row);
    if (dialogHas(dialogOf(*row), unused.front())) {
        console.err << " does not take " << unused.front()
                    << " (its dialog does not let that field be changed)";
    } else {
        console.err << " does not ask for " << unused.front();
    }
    console.err << "; it asks for: ";
    const std::vector<std::string> fields = requestFields(*row);
    if (fields.empty()) console.err << "nothing";
    for (std::size_t i = 0; i < fields.size(); ++i) console.err << (i == 0 ? "" : ", ") << fields[i];
    console.err << '\n';
    return nullptr;
}

int runRequest(Session& session, const RequestRowInfo& request, const Options& options, Console& console) {
    const RequestRowInfo* row = &request;
    if (!overlaySettings(session, options, console)) return kExitUsage;
    if (!storedDevicesThere(session, true, console)) return kExitFailure;
    SavePlaces places;
    if (!checkSavePlaces(options.out, options.fallback, options.keepPartial, places, console.err))
        return kExitFailure;
    overlayQuietTime(session, options);

    App& app = session.app();
    SaveAttempt attempt(app, wholeCapturePlaces(places), places, console.out);
    session.windows().setAnswers(options.answers);
    SaveWatch watch(session, attempt, false);
    if (!session.start()) return kExitFailure;

    const std::size_t boxes = session.windows().errorBoxes();
    // Ctrl+C keeps what has arrived of the dump, as a dump that stopped short.
    const StopSignals signals(session.windows(), session.windows().scripted().mainWindow());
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
    const std::int32_t expected = app.state.capture.expectedBytes;
    const std::chrono::milliseconds quiet = quietTimeOf(app);
    console.err << "Requested " << rowTitle(*row) << " (";
    if (expected > 0) console.err << expected << " bytes expected)\n";
    if (expected <= 0)
        console.err << "size unknown: saved at a message end followed by " << quietText(quiet)
                    << " without a byte)\n";

    const double timeout = options.timeout > 0 ? options.timeout : kRequestTimeout;
    const auto limit = toDuration(timeout);
    // A dump of unknown size ends only once the core's quiet time has passed after its last byte.
    const auto gap = expected > 0 ? limit : std::max(limit, afterQuiet(quietPeriodOf(app)));
    const RunEnd end = waitForCapture(session, attempt, limit, gap, &signals);
    if (attempt.asked() == 0 && signals.caught() != 0)
        return reportStopped(session, watch, places, signals.caught(), console);
    if (attempt.asked() == 0 && midiLost(session)) return reportMidiLost(session, watch, places, console);
    if (end == RunEnd::Done) return reportCapture(session, watch, attempt, places, console);
    return reportShortCapture(session, watch, places, expected, seconds(timeout),
                              "no answer from the instrument", console);
}

int runReceive(Session& session, const Options& options, Console& console) {
    if (!overlaySettings(session, options, console)) return kExitUsage;
    if (!storedDevicesThere(session, true, console)) return kExitFailure;
    SavePlaces places;
    if (!checkSavePlaces(options.out, options.fallback, options.keepPartial, places, console.err))
        return kExitFailure;
    overlayQuietTime(session, options);
    App& app = session.app();
    SaveAttempt attempt(app, wholeCapturePlaces(places), places, console.out);
    SaveWatch watch(session, attempt, false);
    if (options.dump) session.dumpInput(places.messagesToStandardError ? console.err : console.out);
    if (!session.start()) return kExitFailure;
    // An expected size is armed as a request arms it; the core's end-of-dump test does the rest.
    if (options.size) app.state.capture.expectedBytes = *options.size;
    // Ctrl+C keeps what has arrived, as a dump that stopped short.
    const StopSignals signals(session.windows(), session.windows().scripted().mainWindow());

    const auto forever = std::chrono::milliseconds(std::chrono::hours(24 * 365));
    const auto first = options.timeout > 0 ? toDuration(options.timeout) : forever;
    // With --silence a pause that long ends the capture, complete or not; otherwise only
    // --timeout does.
    const auto quiet = afterQuiet(quietPeriodOf(app));
    const auto gap = options.silence > 0 ? quiet : std::max(first, quiet);
    const RunEnd end = waitForCapture(session, attempt, first, gap, &signals);
    if (attempt.asked() == 0 && signals.caught() != 0)
        return reportStopped(session, watch, places, signals.caught(), console);
    if (attempt.asked() == 0 && midiLost(session)) return reportMidiLost(session, watch, places, console);
    if (end == RunEnd::Done) return reportCapture(session, watch, attempt, places, console);
    if (end == RunEnd::Quit) return kExitFailure;
    const std::string waited =
        session.inputBytes() > 0 && options.silence > 0 ? seconds(options.silence) : seconds(options.timeout);
    return reportShortCapture(session, watch, places, app.state.capture.expectedBytes, waited, "nothing arrived",
                              console);
}

// While a send that keeps no reply runs: the core's questions about the bytes the input captured
// (what to do with them once unsaved? save them before closing?) are not the window's to ask here. They are answered
// as the batch window system answers them, not written out, and the bytes are told in the tool's
// words.
class UnkeptInput {
public:
    explicit UnkeptInput(Session& session) : session_(session) {
        session.windows().setBoxFilter([this](const model::BoxRecord& box) { return !counted(box); });
    }
    ~UnkeptInput() { session_.windows().setBoxFilter({}); }
    UnkeptInput(const UnkeptInput&) = delete;
    UnkeptInput& operator=(const UnkeptInput&) = delete;

    void tell(const Options& options, Console& console) const {
        if (bytes_ == 0) return;
        console.err << "pelk-cli: " << bytes_ << " bytes that arrived on the MIDI input were not kept";
        if (options.subcommand == Subcommand::SendHex) console.err << " (--out FILE saves a reply)";
        console.err << '\n';
    }

private:
    // Whether the box is one of the questions; its count of bytes is added.
    bool counted(const model::BoxRecord& box) {
        const unsigned buttons = box.type & kMessageBoxButtonMask;
        std::string_view text = box.text;
        const bool unsaved = buttons == MB_SAVEDISCARDKEEP && text.starts_with("The ");
        const bool save = buttons == MB_YESNOCANCEL && text.starts_with("Save the ");
        if (!unsaved && !save) return false;
        text.remove_prefix(unsaved ? 4 : 9);
        long long bytes = 0;
        std::from_chars(text.data(), text.data() + text.size(), bytes);
        bytes_ += bytes;
        return true;
    }

    Session& session_;
    long long bytes_ = 0;
};

// Sends the .syx file at path, which the messages call shown, as the window's Transmit does, and
// says what went out. With thenCapture the session stays open for the reply.
int sendFile(Session& session, const Options& options, const std::string& path, const std::string& shown,
             bool nullInput, Console& console, bool thenCapture = false) {
    if (!overlaySettings(session, options, console)) return kExitUsage;
    std::optional<UnkeptInput> unkept;
    if (!thenCapture) unkept.emplace(session);
    if (nullInput) {
        session.settings().overlayInt16(std::string(kDefaultIn), 0);
        overlayName(session, kDefaultInName, kNullInputName);
    }
    if (!storedDevicesThere(session, !nullInput, console)) return kExitFailure;
    std::string reason;
    const std::optional<OpenedSyx> opened = openSyxFile(path, reason);
    if (!opened) {
        console.err << "pelk-cli: cannot read " << shown << ": " << reason << '\n';
        return kExitFailure;
    }
    std::uint64_t size = opened->size;
    std::string sent = absoluteName(path);
    const std::optional<bool> midi = isMidiFile(path, *opened, reason);
    if (!midi) {
        console.err << "pelk-cli: cannot read " << shown << ": " << reason << '\n';
        return kExitFailure;
    }
    // The SysEx events of a Standard MIDI File go out as the .syx file they make.
    PrivateFolder folder;
    std::optional<files::MidiFileContents> contents;
    if (*midi) {
        contents = readMidiFile(*opened, reason);
        if (!contents) {
            console.err << "pelk-cli: cannot read " << shown << ": " << reason << "; nothing was sent\n";
            return kExitFailure;
        }
        const std::vector<std::uint8_t> bytes = files::joinedSysEx(*contents);
        if (bytes.empty()) {
            console.err << "pelk-cli: " << shown << " holds no SysEx events (" << contents->ignoredEvents
                        << " other events); nothing was sent\n";
            return kExitFailure;
        }
        if (!folder.create(reason)) {
            console.err << "pelk-cli: cannot send " << shown << ": " << reason << "; nothing was sent\n";
            return kExitFailure;
        }
        sent = folder.file("sysex.syx");
        const files::SafeWriteResult written = files::writeFileSafely(sent, bytes);
        if (written.outcome != files::SafeWriteOutcome::Written) {
            console.err << "pelk-cli: cannot send " << shown << ": " << written.reason << "; nothing was sent\n";
            return kExitFailure;
        }
        size = bytes.size();
        console.err << shown << ": a Standard MIDI File; " << contents->sysEx.size()
                    << (contents->sysEx.size() == 1 ? " SysEx event" : " SysEx events") << " sent in order, "
                    << contents->ignoredEvents << (contents->ignoredEvents == 1 ? " other event" : " other events")
                    << " ignored\n";
    }
    if (options.pause) overlayMilliseconds(session, kMessagePause, static_cast<std::uint32_t>(*options.pause));
    App& app = session.app();
    session.windows().setAnswers(options.answers);
    session.windows().setOpenFile(sent);
    if (!session.start()) return kExitFailure;
    const std::size_t boxes = session.windows().errorBoxes();
    if (options.remap) session.command(kCommandRemapOn);
    const StopSignals signals(session.windows(), session.windows().scripted().mainWindow());
    session.command(kCommandTransmit);

    const auto finished = [&app] {
        return app.state.transmit.loadedFile.data == nullptr && !app.state.ports.output.inFlight;
    };
    const double timeout = options.timeout > 0 ? options.timeout : kSendTimeout;
    // A chunk may be the whole file, and a MIDI cable carries 3125 bytes a second.
    const auto cableTime = std::chrono::milliseconds(static_cast<long long>(size) * 8 / 25);
    const auto pause = std::chrono::milliseconds(app.state.settings.messagePause);
    const RunEnd end = session.runUntil(finished, toDuration(timeout) + cableTime + pause,
                                        [&app] { return app.state.transmit.bytesSent; });
    session.windows().finishProgressLine();
    if (const int signal = signals.caught(); signal != 0) {
        const StopReport& stop = app.state.transmit.lastStop;
        const std::int32_t handed = stop.stopped ? stop.bytesSent : app.state.transmit.bytesSent;
        session.shutDown(2s);
        console.err << "pelk-cli: stopped by " << signalName(signal) << ": " << handed << " of the " << size
                    << " bytes of " << shown << " went out";
        if (stop.stopped && stop.messageClosed) console.err << ", then a single 0xF7 to end the message cut short";
        console.err << '\n';
        if (unkept) unkept->tell(options, console);
        return signalExitStatus(signal);
    }
    if (end != RunEnd::Done) {
        console.err << "pelk-cli: the output port did not finish a chunk within " << seconds(timeout)
                    << " beyond its cable time (" << app.state.transmit.bytesSent << " of " << size
                    << " bytes handed over)\n";
        return kExitFailure;
    }
    const std::int32_t handed = app.state.transmit.bytesSent;
    if (!thenCapture) {
        session.shutDown(2s);
        unkept->tell(options, console);
    }
    if (failedByBoxes(session, boxes)) return kExitFailure;
    if (handed <= 0 || static_cast<std::uint64_t>(handed) != size) {
        console.err << "pelk-cli: " << handed << " of the " << size << " bytes of " << shown << " were sent\n";
        return kExitFailure;
    }
    // With a reply to come, standard output may carry it: the tool's words go to standard error.
    std::ostream& said = thenCapture ? console.err : console.out;
    said << "Sent " << handed << " bytes from " << shown << " at speed " << app.state.settings.speedIndex << '\n';
    return kExitSuccess;
}

int runSend(Session& session, const Options& options, bool nullInput, Console& console) {
    return sendFile(session, options, options.file, printable(options.file), nullInput, console);
}

// Sends the checked messages of the command line: held in a file of the program's own for as long
// as the send lasts, and sent as that file.
int runSendHex(Session& session, const Options& options, bool nullInput, Console& console) {
    PrivateFolder folder;
    std::string reason;
    if (!folder.create(reason)) {
        console.err << "pelk-cli: the bytes could not be held for sending: " << reason << "; nothing was sent\n";
        return kExitFailure;
    }
    const std::string path = folder.file("command-line.syx");
    const files::SafeWriteResult written = files::writeFileSafely(path, options.hexBytes);
    if (written.outcome != files::SafeWriteOutcome::Written) {
        console.err << "pelk-cli: the bytes could not be held for sending: " << written.reason
                    << "; nothing was sent\n";
        return kExitFailure;
    }
    if (options.out.empty()) return sendFile(session, options, path, "the command line", nullInput, console);

    // A request typed in hex: its reply is captured and saved as request saves a dump.
    SavePlaces places;
    if (!checkSavePlaces(options.out, options.fallback, options.keepPartial, places, console.err))
        return kExitFailure;
    overlayQuietTime(session, options);
    App& app = session.app();
    SaveAttempt attempt(app, wholeCapturePlaces(places), places, console.out);
    SaveWatch watch(session, attempt, false);
    const int sent = sendFile(session, options, path, "the command line", nullInput, console, true);
    if (sent != kExitSuccess) return sent;
    if (attempt.asked() == 0 && midiLost(session)) return reportMidiLost(session, watch, places, console);
    const double timeout = options.timeout > 0 ? options.timeout : kRequestTimeout;
    const auto limit = toDuration(timeout);
    const RunEnd end = waitForCapture(session, attempt, limit, std::max(limit, afterQuiet(quietPeriodOf(app))));
    if (attempt.asked() == 0 && midiLost(session)) return reportMidiLost(session, watch, places, console);
    if (end == RunEnd::Done) return reportCapture(session, watch, attempt, places, console);
    return reportShortCapture(session, watch, places, 0, seconds(timeout), "no answer from the instrument",
                              console);
}

}  // namespace

std::string requestName(const RequestRowInfo& row) {
    // The form for display, unlike normalised: the shortcut after the tab, the ampersands and the
    // trailing dots go, but the case stays. "&Bank Dump...\tCtrl+B" becomes "Bank Dump".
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

// Notes which of a dialog's answerable controls it shows disabled, then cancels it.
class DisabledControls final : public model::ShellHooks {
public:
    explicit DisabledControls(std::vector<int>& disabled) : disabled_(disabled) {}
    // Called when the simulated window opens the request's dialog. The state is read from the live
    // dialog because the template alone does not tell what the core disables as it sets the dialog
    // up. Cancelling it afterwards keeps the request from going ahead.
    void answerDialog(model::DialogSession& session) override {
        for (const resources::DialogControl& control : session.dialogTemplate().controls) {
            if (!optionFor(control.id).empty() && !session.enabled(control.id)) disabled_.push_back(control.id);
        }
        session.cancel();
    }

private:
    std::vector<int>& disabled_;
};

// Finds the locked fields by running the real core once, on a simulated MIDI driver and an empty
// registry in memory, so neither devices nor stored settings are touched. It returns control
// numbers in template order. An empty result can also mean that the request has no dialog or that
// the window did not start.
std::vector<int> disabledControls(const RequestRowInfo& row) {
    std::vector<int> disabled;
    const resources::DialogTemplate* dialog = dialogOf(row);
    if (dialog == nullptr) return disabled;
    // The declaration order matters: the window model keeps a pointer to watch, and the driver and
    // the core refer to the window model, so each has to be destroyed before what it uses.
    DisabledControls watch(disabled);
    model::WindowModel windows(&watch);
    sim::SimMidi midi(windows);
    registry::MemoryRegistry store;
    UnlimitedMemory memory;
    App core(midi, windows, store, memory, "/");
    if (!startMainWindow(windows, core)) return disabled;
    windows.chooseMenuCommand(row.command);
    // Choosing the command is followed by a pump so that the messages it leaves are handled before
    // the result is returned.
    windows.pump();
    return disabled;
}

std::vector<RequestField> requestFieldList(const RequestRowInfo& row) {
    std::vector<RequestField> fields;
    const resources::DialogTemplate* dialog = dialogOf(row);
    if (dialog == nullptr) return fields;
    const std::vector<int> disabled = disabledControls(row);
    std::vector<std::string_view> refused;
    for (const int control : disabled) refused.push_back(optionFor(control));
    for (const resources::DialogControl& control : dialog->controls) {
        const std::string_view option = optionFor(control.id);
        if (option.empty()) continue;
        if (std::any_of(fields.begin(), fields.end(), [option](const RequestField& f) { return f.option == option; }))
            continue;
        if (std::find(refused.begin(), refused.end(), option) != refused.end()) continue;
        RequestField field;
        field.option = option;
        if (option == "--bank") field.values = control.id == 1019 ? "A|B" : "1|2";
        if (option == "--unit") field.values = "1|2|config";
        if (control.kind == resources::ControlKind::Edit) {
            field.label = labelOf(*dialog, control);
            if (const instruments::Field* described = describedField(row, control.id))
                field.range = FieldRange{described->minimum, described->maximum};
        }
        fields.push_back(field);
    }
    return fields;
}

std::vector<std::string> requestFields(const RequestRowInfo& row) {
    std::vector<std::string> fields;
    for (const RequestField& field : requestFieldList(row)) {
        std::string text(field.option);
        if (!field.values.empty()) text += " " + std::string(field.values);
        if (!field.label.empty()) text += " \"" + std::string(field.label) + "\"";
        fields.push_back(std::move(text));
    }
    return fields;
}

std::string replyText(const RequestRowInfo& row) {
    const Reply& reply = row.reply;
    switch (reply.rule) {
    case ReplyRule::Fixed:
        // A size of 0 under the fixed rule marks a reply of unknown length. The other rules read
        // two or three entries of sizes, one for each choice the dialog offers.
        if (reply.sizes[0] == 0)
            return "size not known: saved at a message end once the input falls quiet (--silence)";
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
    // An explicit command number wins over the request text. A text that is wholly a number is
    // taken as a command too, and if no row has that number the search ends there instead of going
    // on to names.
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
        // The three parts replace the separate maker, model and name options entirely; the two
        // ways are not mixed.
        maker = parts[0];
        model = parts[1];
        name = parts[2];
    }
    std::vector<const RequestRowInfo*> found;
    std::vector<const RequestRowInfo*> sameModel;
    for (const RequestRowInfo& row : requestRows()) {
        if (normalised(row.maker) != normalised(maker) || normalised(row.model) != normalised(model))
            continue;
        // Rows of the right instrument are collected even when their name differs, since the error
        // message below lists what the instrument does have.
        sameModel.push_back(&row);
        if (normalised(row.menuText) == normalised(name)) found.push_back(&row);
    }
    // Only a single match is accepted. The check for an unknown instrument has to come before the
    // last message, which reads the first entry of sameModel.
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
    const std::vector<int> disabled = disabledControls(row);
    std::vector<std::string> unused;
    const auto check = [&](bool given, std::string_view option) {
        const bool refused = std::any_of(disabled.begin(), disabled.end(),
                                         [option](int control) { return optionFor(control) == option; });
        // An answer is unused if it was given and its field is either disabled or absent. A
        // request without a dialog has no fields, so every answer given to it is reported. The
        // order of the checks below fixes which one checkedRequest names first.
        if (given && (refused || !dialogHas(dialog, option))) unused.emplace_back(option);
    };
    check(answers.channel.has_value(), "--channel");
    check(answers.number.has_value(), "--number");
    // Both kinds of bank answer come from --bank, so either one counts as that option having been
    // given.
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
    if (options.subcommand == Subcommand::Instruments) return runInstruments(options, platform, console);
    if (options.subcommand == Subcommand::Requests) return runRequests(options, platform, console);
    if (options.subcommand == Subcommand::Info) return runInfo(options, console);

    const RequestRowInfo* request = nullptr;
    if (options.subcommand == Subcommand::Request) {
        request = checkedRequest(options, console);
        if (request == nullptr) return kExitUsage;
    }

    const bool sim = options.sim || platform.simByDefault;
    const MidiFactory& system = sim ? platform.simMidi : platform.realMidi;
    // Sending reads no input: a system without an input device gets one that never receives.
    bool nullInput = false;
    const bool sending = (options.subcommand == Subcommand::Send || options.subcommand == Subcommand::SendHex) &&
                         options.out.empty();
    const MidiFactory factory = !sending
                                    ? system
                                    : MidiFactory([&system, &nullInput](MessageQueue& queue) {
                                          std::unique_ptr<midi::MidiInterface> midi = system(queue);
                                          if (midi) nullInput = addNullInput(*midi);
                                          return midi;
                                      });
    Session session(factory, *platform.store, console, platform.home, platform.clock);
    if (!session.hasMidi()) {
        const std::string problem = !sim && platform.midiProblem ? platform.midiProblem() : std::string();
        if (!problem.empty()) {
            console.err << "pelk-cli: the MIDI system cannot be used: " << problem << "\n";
            return kExitFailure;
        }
        console.err << "pelk-cli: no MIDI system answers (neither an ALSA sequencer nor a JACK server); "
                       "--sim runs on the simulated driver\n";
        return kExitFailure;
    }
    if (sim) useSimulatedDevices(session);
    session.app().instrumentPlaces = platform.instrumentPlaces;
    switch (options.subcommand) {
    case Subcommand::Ports: return runPorts(session, options, console);
    case Subcommand::Request: return runRequest(session, *request, options, console);
    case Subcommand::Send:
        return runSend(session, options, nullInput, console);
    case Subcommand::SendHex:
        return runSendHex(session, options, nullInput, console);
    case Subcommand::Receive: return runReceive(session, options, console);
    case Subcommand::Instruments:
    case Subcommand::Requests:
    case Subcommand::Info: break;
    }
    return kExitFailure;
}

}  // namespace pelk::cli
