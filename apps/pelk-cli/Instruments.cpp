/*
 * Turns instrument descriptions into console text or JSON, and tries a single description against
 * a simulated instrument. The two listing functions work on instruments the caller has already
 * loaded, while the trial loads its own file and plays each request through a virtual instrument.
 * Text and JSON share the helpers for plain names, hex bytes, type names and reply rules, so
 * changing one of those alters both outputs. The listings send complaints to console.err, which
 * keeps JSON on console.out parseable; the trial writes its findings to console.out, and its exit
 * status sums them up.
 */
#include "Instruments.h"

#include "Files.h"
#include "Options.h"
#include "SyxInfo.h"
#include "instrument/DescribedAnswers.h"
#include "instrument/VirtualInstrument.h"
#include "requests/DescribedRequests.h"

#include <algorithm>
#include <ostream>
#include <vector>

namespace pelk::cli {

namespace {

using instruments::Field;
using instruments::FieldType;
using instruments::Instrument;
using instruments::Request;

std::string_view typeName(FieldType type) {
    switch (type) {
    case FieldType::Channel: return "channel";
    case FieldType::DeviceId: return "device-id";
    case FieldType::Number: return "number";
    case FieldType::Bank: return "bank";
    case FieldType::Choice: return "choice";
    case FieldType::Flag: return "flag";
    }
    // Reached only by a value that no case names; without it the function would end without
    // returning.
    return "number";
}

// Two upper-case digits a byte with single spaces between: the bytes F0 0A give "F0 0A", and an
// empty span gives an empty string.
std::string hexBytes(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        if (!text.empty()) text += ' ';
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// The menu text without its '&', key name and trailing dots.
std::string plainName(std::string_view menu) {
    // Without a tab, find gives npos and substr keeps the whole text. "&All Data...\tCtrl+A" is
    // cut to "&All Data..." here and ends as "All Data".
    menu = menu.substr(0, menu.find('\t'));
    std::string text;
    for (char c : menu)
        if (c != '&') text += c;
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

// A number field "n" labelled "Patch" with range 0-127 and default 5 becomes: n (number, "Patch",
// 0-127, default 5). A choice lists its value=label pairs in place of a range, and a flag shows
// neither.
std::string fieldText(const Field& field) {
    std::string text = field.id + " (" + std::string(typeName(field.type)) + ", \"" + field.label + "\"";
    if (field.type == FieldType::Choice) {
        text += ", one of";
        for (const auto& choice : field.choices) text += " " + std::to_string(choice.value) + "=" + choice.label;
    } else if (field.type != FieldType::Flag) {
        text += ", " + std::to_string(field.minimum) + "-" + std::to_string(field.maximum);
    }
    return text + ", default " + std::to_string(field.defaultValue) + ")";
}

std::string replyText(const Request& request) {
    const instruments::Reply& reply = request.reply;
    switch (reply.kind) {
    case instruments::ReplyKind::Fixed: return std::to_string(reply.size) + " bytes";
    // With field "bank" and sizes 10 for value 0 and 20 for value 1, this gives "by bank: 0=10
    // 1=20 bytes".
    case instruments::ReplyKind::ByField: {
        std::string text = "by " + reply.field + ":";
        for (const auto& size : reply.sizes) text += " " + std::to_string(size.when) + "=" + std::to_string(size.size);
        return text + " bytes";
    }
    case instruments::ReplyKind::Messages: return std::to_string(reply.messages) + " messages";
    case instruments::ReplyKind::EndsWith: return "until a message " + hexBytes(reply.end.value);
    case instruments::ReplyKind::Unknown: break;
    }
    return "unknown, until the instrument falls quiet";
}

// The quotes around string values come from jsonString, so nothing here adds them; numbers are
// written bare. "reply" holds the same sentence the text listing prints, not a structured value.
std::string jsonRequest(const Request& request) {
    std::string json = "{\"id\": " + jsonString(request.id) + ", \"name\": " + jsonString(plainName(request.menu)) +
                       ", \"command\": " + std::to_string(request.command) + ", \"template\": " +
                       jsonString(hexBytes(request.bytes)) + ", \"reply\": " + jsonString(replyText(request)) +
                       ", \"fields\": [";
    for (std::size_t i = 0; i < request.fields.size(); ++i) {
        const Field& field = request.fields[i];
        // The separator goes before each field but the first, since JSON allows no trailing comma;
        // no fields leaves "[]".
        json += (i == 0 ? "" : ", ");
        json += "{\"id\": " + jsonString(field.id) + ", \"type\": " + jsonString(typeName(field.type)) +
                ", \"label\": " + jsonString(field.label) + ", \"minimum\": " + std::to_string(field.minimum) +
                ", \"maximum\": " + std::to_string(field.maximum) + ", \"default\": " +
                std::to_string(field.defaultValue) + "}";
    }
    return json + "]}";
}

std::string jsonInstrument(const Instrument& instrument) {
    std::string json = "{\"id\": " + jsonString(instrument.id) + ", \"maker\": " + jsonString(instrument.maker) +
                       ", \"model\": " + jsonString(instrument.model) + ", \"source\": " +
                       jsonString(instrument.source) + ", \"builtin\": " + (instrument.builtin ? "true" : "false") +
                       ", \"requests\": [";
    for (std::size_t i = 0; i < instrument.requests.size(); ++i)
        json += (i == 0 ? "" : ", ") + jsonRequest(instrument.requests[i]);
    return json + "]}";
}

}  // namespace

// Problems and refused descriptions are reported but do not change the exit status, which is
// success in either format. An empty set still prints a valid, empty JSON array.
int listInstruments(const instruments::LoadedSet& set, bool json, Console& console) {
    if (json) {
        console.out << "[";
        for (std::size_t i = 0; i < set.instruments.size(); ++i)
            console.out << (i == 0 ? "\n  " : ",\n  ") << jsonInstrument(set.instruments[i]);
        console.out << "\n]\n";
    } else {
        for (const Instrument& instrument : set.instruments) {
            const std::size_t requests = instrument.requests.size();
            console.out << instrument.id << "  " << instrument.maker << '/' << instrument.model << "  " << requests
                        << (requests == 1 ? " request" : " requests") << "  " << printable(instrument.source) << '\n';
        }
    }
    for (const instruments::Problem& problem : set.problems) console.err << "pelk-cli: " << printable(problem.text()) << '\n';
    if (set.refused > 0)
        console.err << "pelk-cli: " << set.refused
                    << (set.refused == 1 ? " instrument description" : " instrument descriptions")
                    << " could not be read and " << (set.refused == 1 ? "is" : "are") << " left out\n";
    return kExitSuccess;
}

int listInstrumentRequests(std::span<const Instrument> instruments, const std::string& id, Console& console) {
    // The id must match exactly, case included; if several instruments shared one, the first would
    // be listed.
    const auto found = std::find_if(instruments.begin(), instruments.end(),
                                    [&id](const Instrument& instrument) { return instrument.id == id; });
    if (found == instruments.end()) {
        console.err << "pelk-cli: no instrument has the id \"" << printable(id) << "\"; 'pelk-cli instruments' lists them\n";
        return kExitFailure;
    }
    for (const Request& request : found->requests) {
        console.out << request.command << "  " << found->maker << '/' << found->model << '/' << plainName(request.menu)
                    << "\n       fields: ";
        if (request.fields.empty()) console.out << "none";
        for (std::size_t i = 0; i < request.fields.size(); ++i)
            console.out << (i == 0 ? "" : ", ") << fieldText(request.fields[i]);
        console.out << "\n       reply: " << replyText(request) << '\n';
    }
    return kExitSuccess;
}

int tryDescription(const std::string& file, Console& console) {
    const instruments::Loaded loaded = instruments::loadDescriptionFile(file);
    for (const instruments::Problem& problem : loaded.problems) console.out << printable(problem.text()) << '\n';
    if (!loaded.instrument) return kExitFailure;
    const Instrument& instrument = *loaded.instrument;
    // The answer callback holds this list by reference, so it must outlive the rack; being
    // declared first, it is destroyed last.
    const std::vector<Instrument> described{instrument};
    instrument::VirtualInstrument rack;
    rack.setExtraAnswers(
        [&described](std::span<const std::uint8_t> message) { return instrument::describedAnswer(described, message); },
        instrument::longestRequest(described));
    // One failed request marks the whole run as failed, but the loop goes on so that a single run
    // reports on all of them.
    bool failed = false;
    console.out << printable(file) << ": " << printable(instrument.maker) << '/' << printable(instrument.model)
                << ", tried against the stand-in\n";
    for (const Request& request : instrument.requests) {
        console.out << plainName(request.menu) << '\n';
        // The values stand in the same order as request.fields, which is why the loop below can
        // index both with i.
        const instruments::FieldValues values = instruments::defaults(request);
        for (std::size_t i = 0; i < request.fields.size(); ++i)
            console.out << "  " << request.fields[i].id << " = " << values[i] << '\n';
        const instruments::Rendered rendered = instruments::render(request, values);
        if (!rendered.ok()) {
            console.out << "  not sent: " << rendered.reason << '\n';
            failed = true;
            continue;
        }
        console.out << "  sends   " << hexBytes(rendered.bytes) << '\n';
        // Above zero this is an exact byte count; otherwise no size is known and the end of the
        // reply is told by silence.
        const std::int32_t waits = instruments::replySize(request, values);
        console.out << "  waits   "
                    << (waits > 0 ? "for " + std::to_string(waits) + " bytes" : std::string("until the instrument falls quiet"))
                    << '\n';
        const std::vector<std::uint8_t> answer = rack.receive(rendered.bytes);
        if (answer.empty()) {
            console.out << "  no answer: the stand-in takes the bytes for no request of the description\n";
            failed = true;
            continue;
        }
        // F7 ends a SysEx message and cannot occur among its 7-bit data bytes, so counting it
        // counts complete messages: F0 01 F7 F0 02 F7 gives 2.
        const auto messages = static_cast<std::size_t>(std::count(answer.begin(), answer.end(), std::uint8_t{0xF7}));
        // At most eight bytes are previewed; the min is needed because first() must not be asked
        // for more than the span holds.
        console.out << "  saves   " << answer.size() << " bytes in " << messages << (messages == 1 ? " message" : " messages")
                    << " as \"" << describedDumpName(instrument, request) << "\": "
                    << hexBytes(std::span(answer).first(std::min<std::size_t>(answer.size(), 8)))
                    << (answer.size() > 8 ? " ..." : "") << '\n';
        // Testing waits > 0 first skips replies without a known size and keeps a negative number
        // from turning into a huge unsigned one. A wait for 10 bytes answered by 12 fails here.
        if (waits > 0 && static_cast<std::size_t>(waits) != answer.size()) {
            console.out << "  the answer is not the size Pelk waits for\n";
            failed = true;
        }
    }
    return failed ? kExitFailure : kExitSuccess;
}

}  // namespace pelk::cli
