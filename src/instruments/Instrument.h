#pragma once
// What Pelk knows of an instrument, as its description says it: who makes it, how its messages
// are recognised, the dump requests it answers and what they bring back, how a dump is retargeted,
// where patch names sit and how fast it may be sent to. Written by the loader, read by the floors
// above; nothing here knows a particular instrument.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelk::instruments {

using Bytes = std::vector<std::uint8_t>;

// A message matches when it is at least as long as the pattern and, at every position,
// (byte AND mask) equals the pattern's value there.
struct Pattern {
    Bytes value;
    Bytes mask;  // as long as value

    bool matches(std::span<const std::uint8_t> message) const;
    std::size_t size() const { return value.size(); }
};

// The instrument as the Universal Identity Reply names it.
struct Identity {
    Bytes manufacturer;                   // 1 byte, or 00 and two more
    std::optional<std::uint16_t> family;  // 14 bits, as the reply carries them (low 7 bits first)
    std::optional<std::uint16_t> member;
};

// One kind of message the instrument sends ("voice", "bank", "all data"...).
struct Recogniser {
    std::string kind;
    Pattern pattern;
};

enum class FieldType : std::uint8_t {
    Channel,   // shown 1-16, stored as n-1 in the low bits of its byte
    DeviceId,  // shown as entered (0-127 unless its range says less), stored as shown minus offset
    Number,    // preset, voice, pattern...: one byte, or 7-bit low then high over two bytes
    Bank,      // a number that names a bank
    Choice,    // one of several constant values (radio buttons)
    Flag,      // a box: its value is OR'd in while ticked
};

// Where a dialog field starts when the request's dialog opens.
enum class FieldStart : std::uint8_t {
    Default,   // its default, every time
    Last,      // the value last taken by a field of its sort (channel or number) in any dialog
    Template,  // read back from the request's working template
};

struct Choice {
    std::string label;
    std::uint8_t value = 0;
    int control = 0;  // the button of a built-in dialog; 0 for none
};

struct Field {
    std::string id;
    FieldType type = FieldType::Number;
    std::string label;
    std::size_t byte = 0;      // where its value goes in the template
    std::size_t width = 1;     // 1, or 2 for 7-bit low then high
    std::uint8_t mask = 0x7F;  // the bits of its byte it owns
    std::int32_t minimum = 0;  // shown range
    std::int32_t maximum = 127;
    std::int32_t offset = 0;        // stored = shown - offset
    std::int32_t defaultValue = 0;  // shown
    FieldStart start = FieldStart::Default;
    std::vector<Choice> choices;  // for Choice
    std::uint8_t flagValue = 0;   // for Flag
    int control = 0;              // the edit or box of a built-in dialog; 0 for none
};

enum class ChecksumKind : std::uint8_t {
    None,
    Roland,  // 128 minus (the sum of the bytes modulo 128), modulo 128
    Yamaha,  // the two's complement of the 7-bit sum
    Xor,     // every byte XOR'd, 7 bits kept
};

struct Checksum {
    ChecksumKind kind = ChecksumKind::None;
    std::size_t from = 0;  // first byte summed
    std::size_t to = 0;    // last byte summed
    std::size_t at = 0;    // where the checksum goes
};

enum class ReplyKind : std::uint8_t {
    Unknown,   // ended by the quiet time
    Fixed,     // size bytes
    ByField,   // the size listed for a field's value
    Messages,  // a number of messages
    EndsWith,  // until a message that matches end
};

struct SizeChoice {
    std::int32_t when = 0;  // the field's value: a choice's value, 0 or 1 for a flag, the shown number
    std::int32_t size = 0;
};

struct Reply {
    ReplyKind kind = ReplyKind::Unknown;
    std::int32_t size = 0;
    std::string field;  // for ByField
    std::vector<SizeChoice> sizes;
    std::int32_t messages = 0;
    Pattern end;
};

// Bits of a byte the request always writes: byte = (byte AND NOT mask) OR value.
struct SetBits {
    std::size_t byte = 0;
    std::uint8_t mask = 0xFF;
    std::uint8_t value = 0;
};

struct Request {
    std::string id;
    unsigned command = 0;  // a built-in's command number; 0 when the program assigns one
    std::string menu;      // "&All Data..."
    std::string help;      // empty when it has none
    Bytes bytes;           // the template as stored
    std::vector<Field> fields;
    std::optional<Checksum> checksum;
    Reply reply;
    std::vector<SetBits> set;  // constant bits written before the fields
    std::string dialog;        // a built-in dialog template; empty: built from the fields, or none
    std::string shares;        // the id of the request whose working template this one uses
    std::string behaviour;     // a named built-in behaviour; empty for none

    const Field* field(std::string_view id) const;
};

// How a remap finds and writes a byte of the header.
struct RemapByte {
    std::size_t byte = 0;
    std::optional<std::uint8_t> mask;  // the bits read; the signed byte when not set
    std::uint8_t orWith = 0;           // OR'd into the value written
    bool read = true;
    bool write = true;
};

struct TemplateCopy {
    std::size_t byte = 0;
    std::uint8_t mask = 0xFF;  // of the template's byte, when it goes back into the header
};

struct ConstantByte {
    std::size_t byte = 0;
    std::uint8_t value = 0;
};

// Retargeting a recognised dump before it is sent: the rule's dialog is the named request's,
// shown with what the header carries.
struct RemapRule {
    std::string kind;     // the recogniser kind it applies to
    std::string name;     // "FB-01 voice bank"
    std::string request;  // whose dialog it shows
    std::optional<RemapByte> channel;
    std::optional<RemapByte> number;            // one byte
    std::optional<RemapByte> numberHigh;        // the high 7 bits, when the number takes two bytes
    std::vector<TemplateCopy> throughTemplate;  // bytes copied into the request's working template and back
    std::vector<ConstantByte> constants;        // written on OK
    // The header bytes the rule reads or writes: a shorter message is not remapped.
    std::size_t extent() const;
};

struct PatchName {
    std::string kind;  // the recogniser kind whose messages hold it
    std::size_t offset = 0;
    std::size_t length = 0;
    std::string charset = "ascii";
};

struct Pacing {
    std::uint32_t pauseMs = 0;       // after each message
    std::uint32_t largestChunk = 0;  // bytes; 0 for no limit
};

struct Instrument {
    std::string id;
    std::string maker;      // "Korg"
    std::string model;      // "Prophecy"
    std::string makerMenu;  // "&Korg"
    std::string modelMenu;  // "&Prophecy"
    Identity identity;
    std::vector<Recogniser> recognisers;  // in order: the first that matches names the kind
    std::vector<Request> requests;        // in menu order
    std::vector<RemapRule> remaps;
    std::vector<PatchName> names;
    Pacing pacing;
    std::string source;  // where it was read from
    bool builtin = false;  // one of the descriptions compiled in

    const Request* request(std::string_view id) const;
    // The first recogniser that matches; nullptr when none does.
    const Recogniser* recognise(std::span<const std::uint8_t> message) const;
    const RemapRule* remapFor(std::string_view kind) const;
};

// The values of a request's fields, in the order of its fields: the shown value of a number,
// channel or device ID, the value of a choice, 0 or 1 for a flag.
using FieldValues = std::vector<std::int32_t>;

// The request's bytes with the values patched in over working (its working template, or its stored
// bytes when empty) and its checksum written; empty with reason set when a value is out of range
// or would make a data byte above 0x7F.
struct Rendered {
    Bytes bytes;
    std::string reason;
    bool ok() const { return reason.empty(); }
};
Rendered render(const Request& request, const FieldValues& values,
                std::span<const std::uint8_t> working = {});
// The fields' default values.
FieldValues defaults(const Request& request);
// The values the fields read back from bytes (a working template): what a field that starts from
// the template shows.
FieldValues readFields(const Request& request, std::span<const std::uint8_t> bytes);
// Writes the fields' values into bytes, which hold the request's template, without its constant bits
// or checksum; the reason a value is refused, or empty.
std::string patchFields(const Request& request, const FieldValues& values, Bytes& bytes);

// What a remap keeps between reading a header and writing it back: the values of the last number
// and channel fields (the channel 0-based), and the working template of the rule's request.
struct RemapValues {
    std::int32_t number = 0;
    std::int32_t channel = 0;
};
// Before the dialog: the values the header carries, and the bytes copied into working.
void remapRead(const RemapRule& rule, std::span<const std::uint8_t> header, RemapValues& values,
               std::span<std::uint8_t> working);
// After OK: the values (and the working template's bytes) written into the header.
void remapWrite(const RemapRule& rule, std::span<std::uint8_t> header, const RemapValues& values,
                std::span<const std::uint8_t> working);
// The reply size to arm: bytes for a fixed or field-chosen size, 0 when it is not known in bytes.
std::int32_t replySize(const Request& request, const FieldValues& values);
// The checksum of bytes from..to.
std::uint8_t checksum(ChecksumKind kind, std::span<const std::uint8_t> bytes);

// The first recogniser of any instrument, in order, that matches.
struct Recognised {
    const Instrument* instrument = nullptr;
    const Recogniser* recogniser = nullptr;
};
Recognised recognise(std::span<const Instrument> instruments, std::span<const std::uint8_t> message);
// The remap rule that retargets the message: that of the first matching recogniser's kind, when the
// message holds every byte the rule touches; nullptr otherwise.
const RemapRule* remapRule(std::span<const Instrument> instruments, std::span<const std::uint8_t> message);

}  // namespace pelk::instruments
