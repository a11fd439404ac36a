/*
 * Turns field values into the bytes of a request and back, and finds which instrument a message
 * belongs to. render() starts from the template, sets its fixed bits, patches in the fields,
 * computes the checksum and checks for seven-bit data, in that order; readFields() reverses the
 * field step. Values are paired with request.fields by position, so both lists must keep the same
 * order and length. recognise() and remapRule() take the first instrument that fits a message, and
 * remapRead() and remapWrite() carry the channel, number and template bytes out of and into a
 * header.
 */
#include "instruments/Instrument.h"

#include <algorithm>

namespace pelk::instruments {

namespace {

// Bits outside the mask keep what the byte had: F5 with mask 0F and value 3 becomes F3. The value
// is not shifted, so it must already sit at the mask's position.
std::uint8_t insert(std::uint8_t byte, std::uint8_t mask, std::uint32_t value) {
    return static_cast<std::uint8_t>((byte & ~mask) | (value & mask));
}

std::string shownRange(const Field& field) {
    return std::to_string(field.minimum) + "-" + std::to_string(field.maximum);
}

// Patches one field's value into bytes; the reason it cannot, or empty.
std::string patch(const Field& field, std::int32_t value, Bytes& bytes) {
    const auto refuse = [&field](const std::string& what) { return "field " + field.id + ": " + what; };
    switch (field.type) {
    case FieldType::Choice: {
        const auto found = std::find_if(field.choices.begin(), field.choices.end(),
                                        [value](const Choice& choice) { return choice.value == value; });
        if (found == field.choices.end()) return refuse(std::to_string(value) + " is none of its choices");
        bytes[field.byte] = insert(bytes[field.byte], field.mask, found->value);
        return {};
    }
    case FieldType::Flag:
        if (value != 0 && value != 1) return refuse("a box is 0 or 1, not " + std::to_string(value));
        bytes[field.byte] = insert(bytes[field.byte], field.mask, value != 0 ? field.flagValue : 0u);
        return {};
    case FieldType::Channel:
    case FieldType::DeviceId:
    case FieldType::Number:
    // These four types share the range and storage steps after the switch.
    case FieldType::Bank: break;
    }
    // The limits apply to the value as the user gives it, before the offset is taken off.
    if (value < field.minimum || value > field.maximum)
        return refuse(std::to_string(value) + " is outside " + shownRange(field));
    // Worked out in 64 bits so that the subtraction cannot overflow. Channel 1 is stored as 0; a
    // number 128 with offset 1 is stored as 127.
    const std::int64_t stored = std::int64_t{value} - (field.type == FieldType::Channel ? 1 : field.offset);
    if (stored < 0) return refuse(std::to_string(value) + " stores below 0");
    const auto unsignedStored = static_cast<std::uint32_t>(stored);
    // Two-byte values go low seven bits first and leave the mask unused: 300 is stored as 2C 02,
    // since 2 * 128 + 44 = 300.
    if (field.width == 2) {
        if (unsignedStored > 0x3FFF) return refuse(std::to_string(value) + " needs more than 14 bits");
        bytes[field.byte] = static_cast<std::uint8_t>(unsignedStored & 0x7F);
        bytes[field.byte + 1] = static_cast<std::uint8_t>((unsignedStored >> 7) & 0x7F);
        return {};
    }
    // A value too big for its bits is refused rather than cut: with mask 0F, 16 would otherwise be
    // stored as 0.
    if ((unsignedStored & ~std::uint32_t{field.mask}) != 0)
        return refuse(std::to_string(value) + " does not fit its bits of byte " + std::to_string(field.byte));
    bytes[field.byte] = insert(bytes[field.byte], field.mask, unsignedStored);
    return {};
}

}  // namespace

// Matches the start of the message; bytes after the pattern are not looked at. value must have its
// free bits clear, because only the message is masked, and mask must be at least as long as value.
bool Pattern::matches(std::span<const std::uint8_t> message) const {
    if (message.size() < value.size()) return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if ((message[i] & mask[i]) != value[i]) return false;
    }
    return true;
}

const Field* Request::field(std::string_view wanted) const {
    const auto found =
        std::find_if(fields.begin(), fields.end(), [wanted](const Field& f) { return f.id == wanted; });
    return found == fields.end() ? nullptr : &*found;
}

// One past the highest byte the rule touches, or 0 when it touches none. remapRead() and
// remapWrite() compare a header with it once and then index freely: a rule whose last byte is 6
// needs 7 bytes.
std::size_t RemapRule::extent() const {
    std::size_t end = 0;
    const auto touch = [&end](std::size_t byte) { end = std::max(end, byte + 1); };
    for (const std::optional<RemapByte>* b : {&channel, &number, &numberHigh}) {
        if (*b) touch((*b)->byte);
    }
    for (const TemplateCopy& copy : throughTemplate) touch(copy.byte);
    for (const ConstantByte& constant : constants) touch(constant.byte);
    return end;
}

const Request* Instrument::request(std::string_view wanted) const {
    const auto found =
        std::find_if(requests.begin(), requests.end(), [wanted](const Request& r) { return r.id == wanted; });
    return found == requests.end() ? nullptr : &*found;
}

const Recogniser* Instrument::recognise(std::span<const std::uint8_t> message) const {
    // The first match wins, so a narrow pattern has to stand before a broader one that also fits.
    for (const Recogniser& recogniser : recognisers) {
        if (recogniser.pattern.matches(message)) return &recogniser;
    }
    return nullptr;
}

const RemapRule* Instrument::remapFor(std::string_view kind) const {
    const auto found =
        std::find_if(remaps.begin(), remaps.end(), [kind](const RemapRule& r) { return r.kind == kind; });
    return found == remaps.end() ? nullptr : &*found;
}

std::uint8_t checksum(ChecksumKind kind, std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    switch (kind) {
    case ChecksumKind::None: return 0;
    case ChecksumKind::Roland:
    case ChecksumKind::Yamaha:
        for (std::uint8_t byte : bytes) sum += byte;
        // The value that brings the sum to a multiple of 128: a sum of 130 leaves 2 and gives 126.
        // The outer remainder turns 128 into 0 when the sum is already a multiple.
        return static_cast<std::uint8_t>((128 - sum % 128) % 128);
    case ChecksumKind::Xor:
        for (std::uint8_t byte : bytes) sum ^= byte;
        return static_cast<std::uint8_t>(sum & 0x7F);
    }
    return 0;
}

FieldValues defaults(const Request& request) {
    FieldValues values;
    for (const Field& field : request.fields) values.push_back(field.defaultValue);
    return values;
}

FieldValues readFields(const Request& request, std::span<const std::uint8_t> bytes) {
    FieldValues values;
    for (const Field& field : request.fields) {
        // A field past the end of bytes gets its default, so the list still has one value for each
        // field.
        if (field.byte + field.width > bytes.size()) {
            values.push_back(field.defaultValue);
            continue;
        }
        const std::uint8_t byte = bytes[field.byte];
        switch (field.type) {
        // Left at its bit position, because the values of choices are stored unshifted, as patch()
        // expects.
        case FieldType::Choice: values.push_back(byte & field.mask); break;
        case FieldType::Flag: values.push_back((byte & field.mask) != 0 ? 1 : 0); break;
        // Channels are counted from 1 for the user and from 0 in the byte, the reverse of what
        // patch() does.
        case FieldType::Channel: values.push_back((byte & field.mask) + 1); break;
        case FieldType::DeviceId:
        case FieldType::Number:
        case FieldType::Bank:
            if (field.width == 2) {
                values.push_back(((bytes[field.byte + 1] & 0x7F) << 7 | (byte & 0x7F)) + field.offset);
            } else {
                values.push_back((byte & field.mask) + field.offset);
            }
            break;
        }
    }
    return values;
}

std::string patchFields(const Request& request, const FieldValues& values, Bytes& bytes) {
    // Values are matched to fields by index alone, so a list of another length cannot be placed.
    if (values.size() != request.fields.size()) {
        return "the request has " + std::to_string(request.fields.size()) + " fields, " +
               std::to_string(values.size()) + " values were given";
    }
    if (bytes.size() != request.bytes.size()) return "the working template is not as long as the request's";
    for (std::size_t i = 0; i < request.fields.size(); ++i) {
        std::string reason = patch(request.fields[i], values[i], bytes);
        // Fields before the refused one are already written into bytes by now; render() avoids
        // passing on such a half-patched result by working on its own copy.
        if (!reason.empty()) return reason;
    }
    return {};
}

namespace {

// A header byte as the remap reads it: its masked bits, or the byte read as signed.
std::int32_t readByte(const RemapByte& at, std::span<const std::uint8_t> header) {
    const std::uint8_t byte = header[at.byte];
    if (at.mask) return byte & *at.mask;
    // Without a mask the byte counts as signed, so FF is read as -1.
    return static_cast<std::int8_t>(byte);
}

}  // namespace

void remapRead(const RemapRule& rule, std::span<const std::uint8_t> header, RemapValues& values,
               std::span<std::uint8_t> working) {
    // A header too short for any part of the rule leaves both values and working as they were.
    if (header.size() < rule.extent()) return;
    if (rule.channel && rule.channel->read) values.channel = readByte(*rule.channel, header);
    if (rule.number && rule.number->read) {
        values.number = readByte(*rule.number, header);
        // The high byte counts in steps of 128: high 2 and low 44 give 300.
        if (rule.numberHigh) values.number = readByte(*rule.numberHigh, header) * 128 | values.number;
    }
    for (const TemplateCopy& copy : rule.throughTemplate) {
        // The whole byte is kept here; the copy's mask is applied when remapWrite() puts it back.
        if (copy.byte < working.size()) working[copy.byte] = header[copy.byte];
    }
}

void remapWrite(const RemapRule& rule, std::span<std::uint8_t> header, const RemapValues& values,
                std::span<const std::uint8_t> working) {
    if (header.size() < rule.extent()) return;
    // Constants go in first, so a number, channel or template copy aimed at the same byte replaces
    // them.
    for (const ConstantByte& constant : rule.constants) header[constant.byte] = constant.value;
    if (rule.number && rule.number->write) {
        const auto number = static_cast<std::uint32_t>(values.number);
        if (rule.numberHigh) {
            header[rule.number->byte] = static_cast<std::uint8_t>(number & 0x7F);
            header[rule.numberHigh->byte] = static_cast<std::uint8_t>((number >> 7) & 0x7F);
        } else {
            // orWith supplies the fixed bits around the number: 40 with number 5 gives 45. The
            // two-byte form above does not use it.
            header[rule.number->byte] = static_cast<std::uint8_t>(rule.number->orWith | number);
        }
    }
    if (rule.channel && rule.channel->write)
        header[rule.channel->byte] =
            static_cast<std::uint8_t>(rule.channel->orWith | static_cast<std::uint32_t>(values.channel));
    for (const TemplateCopy& copy : rule.throughTemplate) {
        if (copy.byte < working.size())
            header[copy.byte] = static_cast<std::uint8_t>(working[copy.byte] & copy.mask);
    }
}

Rendered render(const Request& request, const FieldValues& values, std::span<const std::uint8_t> working) {
    Rendered out;
    if (values.size() != request.fields.size()) {
        out.reason = "the request has " + std::to_string(request.fields.size()) + " fields, " +
                     std::to_string(values.size()) + " values were given";
        return out;
    }
    // An empty working span means the request's own template; either way the patches go into a
    // copy.
    Bytes bytes = working.empty() ? request.bytes : Bytes(working.begin(), working.end());
    if (bytes.size() != request.bytes.size()) {
        out.reason = "the working template is not as long as the request's";
        return out;
    }
    // Comes before the fields, so where the two share bits the field's value stays.
    for (const SetBits& set : request.set) bytes[set.byte] = insert(bytes[set.byte], set.mask, set.value);
    out.reason = patchFields(request, values, bytes);
    if (!out.ok()) return out;
    // Computed after the bits and fields are in place, since it covers their final bytes. Both
    // ends of the range count: from 5 to 8 is 4 bytes.
    if (request.checksum && request.checksum->kind != ChecksumKind::None) {
        const Checksum& sum = *request.checksum;
        bytes[sum.at] = checksum(sum.kind, std::span(bytes).subspan(sum.from, sum.to - sum.from + 1));
    }
    // The first and last bytes are the frame and may be above 7F; those between must be data
    // bytes. Writing i + 1 avoids wrapping when there are no bytes.
    for (std::size_t i = 1; i + 1 < bytes.size(); ++i) {
        if (bytes[i] > 0x7F) {
            out.reason = "byte " + std::to_string(i) + " would be above 7F";
            return out;
        }
    }
    // Filled in at the very end, so a refused render carries a reason and no bytes.
    out.bytes = std::move(bytes);
    return out;
}

std::int32_t replySize(const Request& request, const FieldValues& values) {
    const Reply& reply = request.reply;
    switch (reply.kind) {
    case ReplyKind::Fixed: return reply.size;
    case ReplyKind::ByField: {
        for (std::size_t i = 0; i < request.fields.size() && i < values.size(); ++i) {
            if (request.fields[i].id != reply.field) continue;
            for (const SizeChoice& choice : reply.sizes) {
                if (choice.when == values[i]) return choice.size;
            }
        }
        // 0 stands for no known size: the field is not in the request, or no size is listed for
        // its value.
        return 0;
    }
    case ReplyKind::Unknown:
    case ReplyKind::Messages:
    case ReplyKind::EndsWith: return 0;
    }
    return 0;
}

Recognised recognise(std::span<const Instrument> instruments, std::span<const std::uint8_t> message) {
    for (const Instrument& instrument : instruments) {
        // The result points into the caller's instruments, so they must outlive it and stay where
        // they are.
        if (const Recogniser* found = instrument.recognise(message)) return {&instrument, found};
    }
    return {};
}

const RemapRule* remapRule(std::span<const Instrument> instruments, std::span<const std::uint8_t> message) {
    const Recognised found = recognise(instruments, message);
    if (found.instrument == nullptr) return nullptr;
    const RemapRule* rule = found.instrument->remapFor(found.recogniser->kind);
    // Tested here so that a caller who gets a rule knows the message is long enough for
    // remapRead() and remapWrite() to act on it.
    if (rule == nullptr || message.size() < rule->extent()) return nullptr;
    return rule;
}

}  // namespace pelk::instruments
