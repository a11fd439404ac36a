/*
 * Turns the TOML text of an instrument description into an Instrument, or into a list of problems
 * that each carry a file, line and column. A Reader parses the text once and walks the tree from
 * the root table down, filling one half-built instrument and one problem list that its methods
 * share. A bad value is usually noted and the walk goes on, so one pass can report several
 * mistakes; a single problem is enough to withhold the instrument. Order matters: recognisers and
 * requests are read before the remaps and names that refer to them, and a request's fields before
 * its checksum and reply. Loading a set adds a check for ids taken twice and sorts the accepted
 * instruments by maker and model.
 */
#include "instruments/Loader.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <tuple>
#include <utility>

// The TOML reader stays inside this file: headers only, no exceptions, no writers.
#define TOML_HEADER_ONLY 1
// Must be set before the header below is included. With exceptions off, toml::parse hands back a
// parse_result that holds either a table or an error, which is why read() tests it instead of
// catching.
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

namespace pelk::instruments {

namespace {

// The names a request's behaviour key may hold. A name missing from this list makes request()
// refuse the description, so a new built-in behaviour has to be added here before a file can use
// it.
constexpr std::string_view kBehaviours[] = {"prophecy-voice-bank"};

// Two upper-case digits, high nibble first: 0xF7 gives 15 and 7, so "F7".
std::string hexByte(std::uint8_t byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

// The value 0-15, or -1 for any other character. hex() tests for the negative before it ORs the
// digit into a byte.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Good for one description: read() moves the problems and the instrument out of the members, so a
// second call would start from moved-from state. The file name is held as a view and must outlive
// the Reader.
class Reader {
public:
    explicit Reader(std::string_view file) : file_(file) {}

    Loaded read(std::string_view text) {
        Loaded loaded;
        // Checked before parsing, so oversized text costs no parse. Position 0, 0 marks a problem
        // with the file as a whole, which Problem::text() prints without line and column.
        if (text.size() > kMaxDescriptionBytes) {
            problem(0, 0, "the file is " + std::to_string(text.size()) + " bytes; a description is at most " +
                              std::to_string(kMaxDescriptionBytes) + " bytes");
        } else {
            toml::parse_result parsed = toml::parse(text, file_);
            // False means the text did not parse; only error() may be read then, and only table()
            // otherwise. A syntax error is therefore the sole problem reported, since there is no
            // tree to walk.
            if (!parsed) {
                const toml::parse_error& error = parsed.error();
                problem(static_cast<std::uint32_t>(error.source().begin.line),
                        static_cast<std::uint32_t>(error.source().begin.column),
                        "not TOML: " + std::string(error.description()));
            } else {
                instrument(parsed.table());
            }
        }
        loaded.problems = std::move(problems_);
        // All or nothing: with any problem the optional stays empty. This is what lets the methods
        // below carry on after a mistake and leave result_ incomplete or inconsistent, because
        // such a result is not handed out.
        if (loaded.problems.empty()) {
            // loadDescriptions() quotes this name when a later file claims the same id.
            result_.source = std::string(file_);
            loaded.instrument = std::move(result_);
        }
        return loaded;
    }

private:
    void problem(std::uint32_t line, std::uint32_t column, std::string what) {
        problems_.push_back({std::string(file_), line, column, std::move(what)});
    }
    // Every complaint about a parsed node ends up here. An empty where means the root table, so
    // the message then stands without a "path: " prefix.
    void fail(const toml::source_region& at, const std::string& where, const std::string& what) {
        problem(static_cast<std::uint32_t>(at.begin.line), static_cast<std::uint32_t>(at.begin.column),
                where.empty() ? what : where + ": " + what);
    }
    void fail(const toml::node& at, const std::string& where, const std::string& what) {
        fail(at.source(), where, what);
    }

    // Builds the dotted path shown in messages: "identity" and "family" give "identity.family",
    // while at the root, where the path is empty, "recognise" stays as it is.
    static std::string join(const std::string& where, std::string_view key) {
        return where.empty() ? std::string(key) : where + "." + std::string(key);
    }

    // Refuses keys the format does not have, so that a misspelt one is not quietly ignored.
    void onlyKeys(const toml::table& table, const std::string& where, std::initializer_list<std::string_view> keys) {
        // Reports each unknown key at the key's own position and keeps going, so several
        // misspellings show up in one pass. Each table reader passes its own list; a key added to
        // the format must be added there as well as read.
        for (auto&& [key, node] : table) {
            if (std::find(keys.begin(), keys.end(), key.str()) == keys.end())
                fail(key.source(), join(where, key.str()), "no such key here");
        }
    }

    // Returns null for a missing key whether or not it was required; only the problem list tells
    // the two apart. A missing key has no position of its own, so the complaint points at the
    // table that should hold it.
    const toml::node* need(const toml::table& table, std::string_view key, const std::string& where, bool required) {
        const toml::node* node = table.get(key);
        if (node == nullptr && required) fail(table.source(), where, "needs the key " + std::string(key));
        return node;
    }

    // Empty when the key is absent and also when it is not a string. For an optional key the
    // caller can treat both as "keep the default", since the wrong type has already been recorded
    // and will hold the instrument back.
    std::optional<std::string> text(const toml::table& table, std::string_view key, const std::string& where,
                                    bool required) {
        const toml::node* node = need(table, key, where, required);
        if (node == nullptr) return std::nullopt;
        if (const auto* value = node->as_string()) return value->get();
        fail(*node, join(where, key), "must be a string in quotes");
        return std::nullopt;
    }

    // Both bounds are inclusive. Callers cast the result straight to narrower types such as
    // uint8_t or uint16_t, so the bounds passed in are what keep those casts from losing bits.
    std::optional<std::int64_t> integer(const toml::table& table, std::string_view key, const std::string& where,
                                        std::int64_t low, std::int64_t high, bool required) {
        const toml::node* node = need(table, key, where, required);
        if (node == nullptr) return std::nullopt;
        return integerOf(*node, join(where, key), low, high);
    }

    // The part of integer() that works on a node already in hand, such as an element of a range
    // array. as_integer() does not convert, so 1.0 or "1" is refused as well.
    std::optional<std::int64_t> integerOf(const toml::node& node, const std::string& where, std::int64_t low,
                                          std::int64_t high) {
        const auto* value = node.as_integer();
        if (value == nullptr) {
            fail(node, where, "must be a whole number");
            return std::nullopt;
        }
        if (value->get() < low || value->get() > high) {
            fail(node, where,
                 std::to_string(value->get()) + " is outside " + std::to_string(low) + "-" + std::to_string(high));
            return std::nullopt;
        }
        return value->get();
    }

    // There is no required form: an absent key gives an empty optional and leaves the caller's
    // default standing.
    std::optional<bool> boolean(const toml::table& table, std::string_view key, const std::string& where) {
        const toml::node* node = table.get(key);
        if (node == nullptr) return std::nullopt;
        if (const auto* value = node->as_boolean()) return value->get();
        fail(*node, join(where, key), "must be true or false");
        return std::nullopt;
    }

    const toml::table* tableOf(const toml::node& node, const std::string& where) {
        if (const auto* table = node.as_table()) return table;
        fail(node, where, "must be a table");
        return nullptr;
    }

    // Each element of an array of tables (or of one table written alone).
    std::vector<const toml::table*> tables(const toml::table& parent, std::string_view key, const std::string& where) {
        // The pointers lead into the parsed tree, which read() keeps alive until the walk is over;
        // none may be stored in the result.
        std::vector<const toml::table*> found;
        const toml::node* node = parent.get(key);
        if (node == nullptr) return found;
        if (const auto* array = node->as_array()) {
            // An element that is not a table is reported and left out. Callers number what is
            // returned, so after such an element their index runs one behind the position in the
            // file.
            for (const toml::node& element : *array) {
                if (const toml::table* table = tableOf(element, join(where, key))) found.push_back(table);
            }
            return found;
        }
        fail(*node, join(where, key), "must be a list of tables ([[" + join(where, key) + "]])");
        return found;
    }

    // Hex bytes separated by blanks; with wildcards, an x or ? stands for a nibble that may be anything.
    std::optional<Pattern> hex(const toml::node& node, const std::string& where, bool wildcards) {
        // Shared by manufacturer ids, patterns, masks, templates and reply endings. Without
        // wildcards every mask byte comes out as FF, and most of those callers keep just the value
        // bytes.
        const auto* value = node.as_string();
        if (value == nullptr) {
            fail(node, where, "must be hex bytes in quotes");
            return std::nullopt;
        }
        Pattern pattern;
        const std::string& text = value->get();
        std::size_t at = 0;
        while (at < text.size()) {
            // Commas and newlines count as separators too, so "F0,42" reads like "F0 42" and a
            // long template can be spread over several lines of a multi-line string.
            if (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == ',') {
                ++at;
                continue;
            }
            const std::size_t start = at;
            while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\n' && text[at] != ',') ++at;
            const std::string_view token(text.data() + start, at - start);
            // The bytes stored so far give the index of the current one, counted from 0 as in the
            // byte keys.
            const std::string place = where + ", byte " + std::to_string(pattern.value.size());
            // Digits must come in pairs: "F042" is one token of four characters and is refused,
            // not split in two. The first bad token ends the reading, since the positions after it
            // would be doubtful.
            if (token.size() != 2) {
                fail(node, place, "\"" + std::string(token) + "\" is not two hex digits");
                return std::nullopt;
            }
            std::uint8_t byte = 0;
            std::uint8_t mask = 0;
            // Each character shifts both bytes left by a nibble and then fills the low half. "4x"
            // runs: 4 gives byte 04, mask 0F; x shifts them to byte 40, mask F0.
            for (char c : token) {
                byte = static_cast<std::uint8_t>(byte << 4);
                mask = static_cast<std::uint8_t>(mask << 4);
                // Skipping leaves the nibble 0 in value and mask alike. The value has to be 0
                // there, because a match compares it with the message byte AND the mask.
                if (wildcards && (c == 'x' || c == 'X' || c == '?')) continue;
                const int digit = hexDigit(c);
                if (digit < 0) {
                    fail(node, place, "\"" + std::string(token) + "\" is not two hex digits");
                    return std::nullopt;
                }
                byte = static_cast<std::uint8_t>(byte | digit);
                mask = static_cast<std::uint8_t>(mask | 0x0F);
            }
            pattern.value.push_back(byte);
            pattern.mask.push_back(mask);
        }
        // An empty string or one of separators alone ends here, so callers can count on at least
        // one byte.
        if (pattern.value.empty()) {
            fail(node, where, "holds no bytes");
            return std::nullopt;
        }
        return pattern;
    }

    void identity(const toml::table& table) {
        const std::string where = "identity";
        onlyKeys(table, where, {"manufacturer", "family", "member"});
        if (const toml::node* node = need(table, "manufacturer", where, true)) {
            if (std::optional<Pattern> id = hex(*node, "identity.manufacturer", false)) {
                const Bytes& bytes = id->value;
                // A single 00 is refused because 00 is what introduces the three-byte form: "42"
                // and "00 20 33" pass, "00" and "42 20 33" do not.
                const bool oneByte = bytes.size() == 1 && bytes[0] != 0x00;
                const bool threeBytes = bytes.size() == 3 && bytes[0] == 0x00;
                if (!oneByte && !threeBytes) {
                    fail(*node, "identity.manufacturer", "is one byte, or 00 and two more");
                } else if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b > 0x7F; })) {
                    fail(*node, "identity.manufacturer", "holds a byte above 7F");
                } else {
                    result_.identity.manufacturer = bytes;
                }
            }
        }
        // 0x3FFF is 16383, the most that two 7-bit bytes can carry, and it fits the 16-bit field.
        // Leaving the key out keeps the optional empty, which is different from a family of 0.
        if (auto family = integer(table, "family", where, 0, 0x3FFF, false))
            result_.identity.family = static_cast<std::uint16_t>(*family);
        if (auto member = integer(table, "member", where, 0, 0x3FFF, false))
            result_.identity.member = static_cast<std::uint16_t>(*member);
    }

    // Wildcards in the pattern produce a mask of their own; a mask key, when present, replaces
    // that mask as a whole.
    std::optional<Pattern> pattern(const toml::table& table, const std::string& where) {
        const toml::node* node = need(table, "pattern", where, true);
        if (node == nullptr) return std::nullopt;
        std::optional<Pattern> found = hex(*node, join(where, "pattern"), true);
        if (!found) return std::nullopt;
        if (const toml::node* maskNode = table.get("mask")) {
            std::optional<Pattern> mask = hex(*maskNode, join(where, "mask"), false);
            if (!mask) return std::nullopt;
            // Matching walks value and mask side by side, so the two must be equally long.
            if (mask->value.size() != found->value.size()) {
                fail(*maskNode, join(where, "mask"),
                     "has " + std::to_string(mask->value.size()) + " bytes, the pattern " +
                         std::to_string(found->value.size()));
                return std::nullopt;
            }
            found->mask = mask->value;
        }
        // (byte AND mask) cannot have a bit the mask lacks, so a value with such a bit would match
        // no message. Value 43 with mask 0F leaves 40 over and is refused. Wildcards without a
        // mask key pass by construction, as they clear both.
        for (std::size_t i = 0; i < found->value.size(); ++i) {
            if ((found->value[i] & ~found->mask[i]) != 0) {
                fail(*node, join(where, "pattern") + ", byte " + std::to_string(i),
                     hexByte(found->value[i]) + " has bits its mask " + hexByte(found->mask[i]) +
                         " leaves out: nothing would match");
                return std::nullopt;
            }
        }
        return found;
    }

    // Keeps the order of the file, which decides the kind when two patterns fit the same message.
    // A specific pattern therefore has to be written before a broader one.
    void recognisers(const toml::table& root) {
        std::size_t index = 0;
        for (const toml::table* table : tables(root, "recognise", "")) {
            const std::string where = "recognise[" + std::to_string(index++) + "]";
            onlyKeys(*table, where, {"kind", "pattern", "mask"});
            // Kind and pattern are both read before either is tested, so a table with two mistakes
            // reports both.
            std::optional<std::string> kind = text(*table, "kind", where, true);
            std::optional<Pattern> found = pattern(*table, where);
            if (kind && found) result_.recognisers.push_back({*kind, std::move(*found)});
        }
    }

    // Reads one request in dependency order: the template first, as everything else names bytes in
    // it, then the fields, then the set bits, checksum and reply that are checked against template
    // and fields.
    void request(const toml::table& table, std::size_t index) {
        // Messages name the request by its index until an id is read, and by that id from then on,
        // even one that was refused.
        std::string where = "request[" + std::to_string(index) + "]";
        onlyKeys(table, where,
                 {"id", "command", "menu", "help", "template", "field", "set", "checksum", "reply", "dialog", "shares",
                  "behaviour"});
        Request made;
        if (std::optional<std::string> id = text(table, "id", where, true)) {
            made.id = *id;
            // Only a well-formed id enters requestIds_, so a malformed one is reported once for
            // its form and not again as a duplicate.
            if (!validId(*id)) {
                fail(*table.get("id"), where + ".id", "\"" + *id + "\" is not lower-case letters, digits and '-'");
            } else if (!requestIds_.insert(*id).second) {
                fail(*table.get("id"), where + ".id", "\"" + *id + "\" is the id of an earlier request");
            }
            where = *id;
        }
        // Starts at 1 because 0 is the stored sign that the program assigns the command number; a
        // file asks for that by leaving the key out.
        if (auto command = integer(table, "command", where, 1, 65535, false))
            made.command = static_cast<unsigned>(*command);
        if (auto menu = text(table, "menu", where, true)) {
            made.menu = *menu;
            if (menu->empty()) fail(*table.get("menu"), where + ".menu", "is empty");
        }
        if (auto help = text(table, "help", where, false)) made.help = *help;
        if (auto dialog = text(table, "dialog", where, false)) made.dialog = *dialog;
        if (auto behaviour = text(table, "behaviour", where, false)) {
            made.behaviour = *behaviour;
            if (std::find(std::begin(kBehaviours), std::end(kBehaviours), *behaviour) == std::end(kBehaviours))
                fail(*table.get("behaviour"), where + ".behaviour", "\"" + *behaviour + "\" is no behaviour Pelk has");
        }
        // Nothing further can be checked without bytes to place it in. The request is still
        // stored, so that later shares keys and remap rules find its id and do not add misleading
        // complaints about an unknown request.
        if (!templateOf(table, where, made)) {
            result_.requests.push_back(std::move(made));
            return;
        }
        std::size_t fieldIndex = 0;
        // Field ids need to be unique within their request only; two requests may both have a
        // "channel".
        std::set<std::string> fieldIds;
        for (const toml::table* fieldTable : tables(table, "field", where)) {
            std::optional<Field> field = this->field(*fieldTable, where, fieldIndex++, made.bytes);
            // A refused field has already been reported. It is left out, so every field in
            // made.fields lies inside the template, which claimBytes() relies on when it indexes.
            if (!field) continue;
            if (!fieldIds.insert(field->id).second) {
                fail(*fieldTable, where + ".field " + field->id, "is the id of an earlier field");
                continue;
            }
            made.fields.push_back(std::move(*field));
        }
        // Runs once all the fields are in, since an overlap concerns pairs of them.
        claimBytes(made, table, where);
        std::size_t setIndex = 0;
        for (const toml::table* setTable : tables(table, "set", where)) set(*setTable, where, setIndex++, made);
        // Has to come after the fields: checksum() refuses a position that one of them writes.
        if (const toml::node* node = table.get("checksum")) {
            if (const toml::table* sum = tableOf(*node, where + ".checksum")) checksum(*sum, where, made);
        }
        // Also after the fields, because a reply sized by a field looks that field up in made.
        if (const toml::node* node = table.get("reply")) {
            if (const toml::table* reply = tableOf(*node, where + ".reply")) this->reply(*reply, where, made);
        }
        result_.requests.push_back(std::move(made));
    }

    // Compares against plain ASCII ranges, so the answer does not depend on the locale. An empty
    // id is refused explicitly, as all_of is true for an empty range.
    static bool validId(std::string_view id) {
        return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        });
    }

    // The template, or that of the request it shares; false when there is none to patch.
    bool templateOf(const toml::table& table, const std::string& where, Request& made) {
        // Fetched before the shares key is handled, because a template is an error beside shares
        // and required without it.
        const toml::node* node = table.get("template");
        if (std::optional<std::string> shares = text(table, "shares", where, false)) {
            made.shares = *shares;
            // result_ holds just the requests read so far, so a request can share an earlier one's
            // template but not a later one's or its own.
            const Request* shared = result_.request(*shares);
            if (shared == nullptr) {
                fail(*table.get("shares"), where + ".shares", "no earlier request has the id \"" + *shares + "\"");
                return false;
            }
            if (node != nullptr) {
                fail(*node, where + ".template", "a request that shares another's template has none of its own");
                return false;
            }
            // The shared request got no bytes, and the reason was reported there; returning
            // quietly avoids a second complaint about the same cause.
            if (shared->bytes.empty()) return false;
            // A copy, so this request's fields are checked against the same bytes as those of the
            // request it shares.
            made.bytes = shared->bytes;
            return true;
        }
        if (node == nullptr) {
            fail(table.source(), where, "needs the key template");
            return false;
        }
        const std::string place = where + ".template";
        // No wildcards: these bytes are meant to be sent, so every nibble needs a definite value.
        std::optional<Pattern> bytes = hex(*node, place, false);
        if (!bytes) return false;
        made.bytes = std::move(bytes->value);
        if (made.bytes.size() > kMaxTemplateBytes) {
            fail(*node, place,
                 "has " + std::to_string(made.bytes.size()) + " bytes; a template is at most " +
                     std::to_string(kMaxTemplateBytes));
            return false;
        }
        // The bare pair "F0 F7" passes here but leaves no byte for a field, since placeIn()
        // accepts only positions between the two.
        if (made.bytes.size() < 2 || made.bytes.front() != 0xF0 || made.bytes.back() != 0xF7) {
            fail(*node, place, "must begin with F0 and end with F7");
            return false;
        }
        // Looks at the bytes between F0 and F7. Inside a system exclusive message a byte with its
        // top bit set would be taken for a status byte, so 7F is the highest allowed.
        for (std::size_t i = 1; i + 1 < made.bytes.size(); ++i) {
            if (made.bytes[i] > 0x7F) {
                fail(*node, place + ", byte " + std::to_string(i), hexByte(made.bytes[i]) + " is not a data byte (above 7F)");
                return false;
            }
        }
        return true;
    }

    // Where a value goes: a data byte of the template with room for its width.
    bool placeIn(const toml::node& at, const std::string& where, const std::string& what, std::size_t byte,
                 std::size_t width, const Bytes& bytes) {
        const std::string place = where + ".template, byte " + std::to_string(byte);
        // In a template of 10 bytes the F7 is byte 9, so bytes 1 to 8 are accepted. Writing byte +
        // 1 >= size instead of subtracting from size keeps the unsigned arithmetic from wrapping.
        if (byte == 0 || byte + 1 >= bytes.size()) {
            fail(at, place, what + " must lie between the F0 (byte 0) and the F7 (byte " +
                                 std::to_string(bytes.size() - 1) + ")");
            return false;
        }
        // The bytes from this one up to, but not including, the F7. With 10 bytes, byte 7 has 2
        // left and byte 8 has 1, so a two-byte field may start at 7 but not at 8.
        const std::size_t left = bytes.size() - 1 - byte;
        if (width > left) {
            fail(at, place, what + " needs " + std::to_string(width) + " bytes, the template has " + std::to_string(left) +
                                 " left");
            return false;
        }
        return true;
    }

    // Works from type to detail: the type sets the defaults, then the mask and offset keys
    // override them, then the range and the default value are tested against the outcome. Moving a
    // step changes what the later ones check. Mistakes that would make later checks meaningless
    // return at once; the others clear sound and let the reading go on.
    std::optional<Field> field(const toml::table& table, const std::string& request, std::size_t index,
                               const Bytes& bytes) {
        std::string where = request + ".field[" + std::to_string(index) + "]";
        onlyKeys(table, where,
                 {"id", "type", "label", "byte", "bytes", "mask", "range", "offset", "default", "start", "choices",
                  "value", "control"});
        Field made;
        const std::optional<std::string> id = text(table, "id", where, true);
        const std::optional<std::string> type = text(table, "type", where, true);
        // Both are read before this test so that both can be reported. Without an id later
        // messages could not name the field, and without a type none of its other keys can be
        // judged.
        if (!id || !type) return std::nullopt;
        made.id = *id;
        where = request + ".field " + *id;
        if (!validId(*id)) {
            fail(*table.get("id"), where, "\"" + *id + "\" is not lower-case letters, digits and '-'");
            return std::nullopt;
        }
        static const std::pair<std::string_view, FieldType> kTypes[] = {
            {"channel", FieldType::Channel}, {"device-id", FieldType::DeviceId}, {"number", FieldType::Number},
            {"bank", FieldType::Bank},       {"choice", FieldType::Choice},      {"flag", FieldType::Flag},
        };
        const auto* found = std::find_if(std::begin(kTypes), std::end(kTypes),
                                         [&type](const auto& entry) { return entry.first == *type; });
        if (found == std::end(kTypes)) {
            fail(*table.get("type"), where + ".type",
                 "\"" + *type + "\" is none of channel, device-id, number, bank, choice, flag");
            return std::nullopt;
        }
        made.type = found->second;
        if (auto label = text(table, "label", where, true)) made.label = *label;
        if (auto control = integer(table, "control", where, 1, 65535, false)) made.control = static_cast<int>(*control);
        const toml::node* byteNode = need(table, "byte", where, true);
        if (byteNode == nullptr) return std::nullopt;
        // 0 is let through here although it is not usable, so that placeIn() can answer with the
        // message that names the F0 and F7 positions.
        const std::optional<std::int64_t> byte = integerOf(*byteNode, where + ".byte", 0, kMaxTemplateBytes);
        if (!byte) return std::nullopt;
        made.byte = static_cast<std::size_t>(*byte);
        if (auto width = integer(table, "bytes", where, 1, 2, false)) made.width = static_cast<std::size_t>(*width);
        // Two bytes hold a 14-bit number, which suits numbers, banks and device ids. A channel,
        // choice or flag works on bits within one byte.
        if (made.width == 2 && made.type != FieldType::Number && made.type != FieldType::Bank &&
            made.type != FieldType::DeviceId) {
            fail(*table.get("bytes"), where + ".bytes", "only a number takes two bytes");
            return std::nullopt;
        }
        if (!placeIn(*byteNode, request, "field " + *id, made.byte, made.width, bytes)) return std::nullopt;

        // Turns false on a mistake that still allows further checks; the field is dropped at the
        // end in that case.
        bool sound = true;
        switch (made.type) {
        case FieldType::Channel:
            // Four bits store 0-15, shown as 1-16. The default is set to 1 here because the
            // general rule further down leaves channels alone.
            made.mask = 0x0F;
            made.minimum = 1;
            made.maximum = 16;
            made.defaultValue = 1;
            break;
        case FieldType::DeviceId:
        case FieldType::Number:
        // The highest shown value without a range key: 16383 over two bytes, 127 in one. An offset
        // does not shift it, so a description with an offset may need a range as well; with offset
        // -1 the top would store as 128 and range() refuses it.
        case FieldType::Bank: made.maximum = made.width == 2 ? 0x3FFF : 127; break;
        case FieldType::Choice: sound = choices(table, where, made); break;
        case FieldType::Flag:
            if (auto value = integer(table, "value", where, 1, 0x7F, true)) {
                made.flagValue = static_cast<std::uint8_t>(*value);
                // A flag owns exactly the bits it sets, so clearing its mask unticks it and leaves
                // the rest of the byte alone. Its shown value is 0 or 1, hence the maximum.
                made.mask = made.flagValue;
                made.maximum = 1;
            } else {
                sound = false;
            }
            break;
        }
        // Leaves here when the choices or the flag's value could not be read, since the mask and
        // limits derived from them would be missing.
        if (!sound) return std::nullopt;
        if (made.type != FieldType::Flag && table.get("value") != nullptr) {
            fail(*table.get("value"), where + ".value", "only a flag has a value");
            sound = false;
        }
        if (made.type != FieldType::Choice && table.get("choices") != nullptr) {
            fail(*table.get("choices"), where + ".choices", "only a choice has choices");
            sound = false;
        }
        // Replaces the mask the type gave, including the one worked out from a choice's values;
        // range() then tests the choices against the new mask.
        if (auto mask = integer(table, "mask", where, 1, 0x7F, false)) made.mask = static_cast<std::uint8_t>(*mask);
        // Subtracted on the way into the template: a preset shown as 1-128 with offset 1 is stored
        // as 0-127. A channel has its offset of 1 built in and so may not name another.
        if (auto offset = integer(table, "offset", where, -16384, 16384, false)) {
            made.offset = static_cast<std::int32_t>(*offset);
            if (made.type == FieldType::Channel || made.type == FieldType::Choice || made.type == FieldType::Flag) {
                fail(*table.get("offset"), where + ".offset", "only a number, bank or device ID has an offset");
                sound = false;
            }
        }
        // Has to follow the mask and offset keys, because it tests the stored values, which depend
        // on both.
        if (!range(table, where, made)) return std::nullopt;
        if (const std::optional<std::int64_t> value = integer(table, "default", where, -16384, 16384, false)) {
            made.defaultValue = static_cast<std::int32_t>(*value);
        } else if (made.type == FieldType::Choice) {
            made.defaultValue = made.choices.front().value;
        } else if (made.type != FieldType::Channel) {
            // The value nearest to 0 from above that the minimum allows: range 1-32 gives 1, range
            // -5 to 5 gives 0. A range that ends below 0 gets 0 too and fails the next check, so
            // it needs a default of its own, as does a channel whose range leaves out 1.
            made.defaultValue = std::max(made.minimum, 0);
        }
        if (!defaultFits(table, where, made)) sound = false;
        if (auto start = text(table, "start", where, false)) {
            if (*start == "default") {
                made.start = FieldStart::Default;
            } else if (*start == "last") {
                made.start = FieldStart::Last;
                // The last value is remembered per channel or number; a choice or flag has no such
                // memory to start from.
                if (made.type != FieldType::Channel && made.type != FieldType::Number && made.type != FieldType::Bank &&
                    made.type != FieldType::DeviceId) {
                    fail(*table.get("start"), where + ".start", "only a channel, device ID or number starts at the last value");
                    sound = false;
                }
            } else if (*start == "template") {
                made.start = FieldStart::Template;
            } else {
                fail(*table.get("start"), where + ".start", "\"" + *start + "\" is none of default, last, template");
                sound = false;
            }
        }
        if (!sound) return std::nullopt;
        return made;
    }

    // Fills the choices and derives the field's mask from them. Any bad entry gives up the whole
    // field, as a mask built from part of the list would be wrong.
    bool choices(const toml::table& table, const std::string& where, Field& made) {
        const toml::node* node = need(table, "choices", where, true);
        if (node == nullptr) return false;
        const auto* array = node->as_array();
        if (array == nullptr || array->empty()) {
            fail(*node, where + ".choices", "must be a list of { label, value } tables");
            return false;
        }
        std::uint8_t bits = 0;
        std::size_t index = 0;
        for (const toml::node& element : *array) {
            const std::string place = where + ".choices[" + std::to_string(index++) + "]";
            const toml::table* choice = tableOf(element, place);
            if (choice == nullptr) return false;
            onlyKeys(*choice, place, {"label", "value", "control"});
            const std::optional<std::string> label = text(*choice, "label", place, true);
            const std::optional<std::int64_t> value = integer(*choice, "value", place, 0, 0x7F, true);
            if (!label || !value) return false;
            const auto control = integer(*choice, "control", place, 1, 65535, false);
            // A choice is held and read back by its value alone, so two entries with the same
            // value could not be told apart.
            for (const Choice& earlier : made.choices) {
                if (earlier.value == *value) {
                    fail(element, place + ".value", "another choice has the value " + std::to_string(*value));
                    return false;
                }
            }
            made.choices.push_back({*label, static_cast<std::uint8_t>(*value), control ? static_cast<int>(*control) : 0});
            // Collects every bit used by some value. Values 00, 10 and 20 (hex) give 30, so the
            // field owns those two bits and the others stay free for another field in the same
            // byte.
            bits = static_cast<std::uint8_t>(bits | *value);
        }
        // The union is 0 only when the single entry has value 0, as duplicates are refused. A mask
        // of 0 would own no bits, so the field then takes all seven.
        made.mask = bits == 0 ? std::uint8_t{0x7F} : bits;
        made.minimum = 0;
        made.maximum = 0x7F;
        return true;
    }

    // Applies the range key if there is one, then checks that what the field stores fits the bits
    // it owns. The second half runs without a range key too, because a mask or offset can make the
    // type's own range unfit.
    bool range(const toml::table& table, const std::string& where, Field& made) {
        const toml::node* node = table.get("range");
        if (node != nullptr) {
            const auto* array = node->as_array();
            if (made.type == FieldType::Choice || made.type == FieldType::Flag) {
                fail(*node, where + ".range", "a choice or flag has no range");
                return false;
            }
            if (array == nullptr || array->size() != 2) {
                fail(*node, where + ".range", "must be [lowest, highest]");
                return false;
            }
            // Both ends are read before the test so that each can be reported. Negative bounds are
            // allowed, since an offset may bring them up to 0 or more.
            const auto low = integerOf(*array->get(0), where + ".range", -16384, 16384);
            const auto high = integerOf(*array->get(1), where + ".range", -16384, 16384);
            if (!low || !high) return false;
            if (*low > *high) {
                fail(*node, where + ".range", "its lowest is above its highest");
                return false;
            }
            made.minimum = static_cast<std::int32_t>(*low);
            made.maximum = static_cast<std::int32_t>(*high);
        }
        // Choices are held to their mask instead of a range. This can fail only when a mask key
        // narrowed the derived mask: values 10 and 20 with mask 10 lose 20. A flag has no choices,
        // so the loop does nothing for it.
        if (made.type == FieldType::Choice || made.type == FieldType::Flag) {
            for (const Choice& choice : made.choices) {
                if ((choice.value & ~made.mask) != 0) {
                    fail(node != nullptr ? *node : table, where + ".choices",
                         "the value " + std::to_string(choice.value) + " has bits outside its mask " + hexByte(made.mask));
                    return false;
                }
            }
            return true;
        }
        // Works in 64 bits on stored values. Shown 1-64 with offset 1 stores as 0-63 and fits mask
        // 3F; shown 1-65 would store up to 64 and is refused.
        const std::int64_t offset = made.type == FieldType::Channel ? 1 : made.offset;
        const std::int64_t lowest = std::int64_t{made.minimum} - offset;
        const std::int64_t highest = std::int64_t{made.maximum} - offset;
        const std::int64_t limit = made.width == 2 ? 0x3FFF : made.mask;
        // A mask with gaps needs the last test: with mask 05 a highest stored value of 2 is below
        // 5, yet its bit is not one the field owns. Two-byte fields are held to 14 bits and their
        // mask plays no part here.
        if (lowest < 0 || highest > limit || (made.width == 1 && (highest & ~limit) != 0)) {
            fail(node != nullptr ? *node : table, where + ".range",
                 std::to_string(made.minimum) + "-" + std::to_string(made.maximum) + " stores as " +
                     std::to_string(lowest) + "-" + std::to_string(highest) + ", which does not fit " +
                     (made.width == 2 ? std::string("14 bits") : "the mask " + hexByte(made.mask)));
            return false;
        }
        return true;
    }

    bool defaultFits(const toml::table& table, const std::string& where, const Field& made) {
        const toml::node* node = table.get("default");
        // A default can also be one the reader worked out; with no key to point at, the message
        // points at the field's table.
        const toml::node& at = node != nullptr ? *node : static_cast<const toml::node&>(table);
        if (made.type == FieldType::Choice) {
            // Lying between 0 and 7F is not enough for a choice: a value no button stands for
            // could not be shown.
            const bool listed = std::any_of(made.choices.begin(), made.choices.end(),
                                            [&made](const Choice& c) { return c.value == made.defaultValue; });
            if (!listed) fail(at, where + ".default", "is none of its choices' values");
            return listed;
        }
        // Covers flags as well, whose limits are 0 and 1.
        if (made.defaultValue < made.minimum || made.defaultValue > made.maximum) {
            fail(at, where + ".default",
                 std::to_string(made.defaultValue) + " is outside " + std::to_string(made.minimum) + "-" +
                     std::to_string(made.maximum));
            return false;
        }
        return true;
    }

    // No two fields write the same bits.
    void claimBytes(const Request& made, const toml::table& table, const std::string& where) {
        // One entry per template byte, gathering the bits already taken. Fields may share a byte
        // as long as their bits differ: a channel with mask 0F and a choice with mask 70 pass,
        // since 0F AND 70 is 0.
        std::vector<std::uint8_t> owned(made.bytes.size(), 0);
        for (const Field& field : made.fields) {
            for (std::size_t i = 0; i < field.width; ++i) {
                // A two-byte field takes all seven bits of both its bytes, whatever its mask says.
                const std::uint8_t bits = field.width == 2 ? std::uint8_t{0x7F} : field.mask;
                std::uint8_t& claimed = owned[field.byte + i];
                if ((claimed & bits) != 0) {
                    fail(table, where + ".template, byte " + std::to_string(field.byte + i),
                         "field " + field.id + " writes bits another field writes");
                }
                // Claimed even after a clash, so a third field on the same bits is reported too.
                claimed = static_cast<std::uint8_t>(claimed | bits);
            }
        }
    }

    // Constant bits are checked against the template alone. They may overlap a field's bits, which
    // is no conflict as the fields are written after them.
    void set(const toml::table& table, const std::string& where, std::size_t index, Request& made) {
        const std::string place = where + ".set[" + std::to_string(index) + "]";
        onlyKeys(table, place, {"byte", "mask", "value"});
        const auto byte = integer(table, "byte", place, 0, kMaxTemplateBytes, true);
        const auto mask = integer(table, "mask", place, 1, 0x7F, false);
        const auto value = integer(table, "value", place, 0, 0x7F, true);
        if (!byte || !value) return;
        // Without a mask key the constant takes all seven data bits. 7F is used rather than the
        // struct's FF because the value lands on a data byte.
        SetBits bits{static_cast<std::size_t>(*byte), static_cast<std::uint8_t>(mask.value_or(0x7F)),
                     static_cast<std::uint8_t>(*value)};
        if (!placeIn(*table.get("byte"), where, "set[" + std::to_string(index) + "]", bits.byte, 1, made.bytes)) return;
        // The mask is cleared and the value OR'd in, so a value bit outside the mask would mix
        // with bits meant to be kept: value 11 with mask 0F would leave 10 behind.
        if ((bits.value & ~bits.mask) != 0) {
            fail(*table.get("value"), place + ".value", "has bits outside its mask " + hexByte(bits.mask));
            return;
        }
        made.set.push_back(bits);
    }

    // Checks that the summed bytes and the checksum's own byte lie in the template, in order and
    // apart from each other. made.checksum is set only once all of it holds.
    void checksum(const toml::table& table, const std::string& where, Request& made) {
        const std::string place = where + ".checksum";
        onlyKeys(table, place, {"kind", "from", "to", "at"});
        const std::optional<std::string> kind = text(table, "kind", place, true);
        if (!kind) return;
        static const std::pair<std::string_view, ChecksumKind> kKinds[] = {
            {"roland", ChecksumKind::Roland}, {"yamaha", ChecksumKind::Yamaha},
            {"xor", ChecksumKind::Xor},       {"none", ChecksumKind::None}};
        const auto* found = std::find_if(std::begin(kKinds), std::end(kKinds),
                                         [&kind](const auto& entry) { return entry.first == *kind; });
        if (found == std::end(kKinds)) {
            fail(*table.get("kind"), place + ".kind", "\"" + *kind + "\" is none of roland, yamaha, xor, none");
            return;
        }
        Checksum sum;
        sum.kind = found->second;
        // Kind none needs no positions, so they are not asked for. It still fills the optional,
        // with a kind that says no sum is wanted.
        if (sum.kind == ChecksumKind::None) {
            made.checksum = sum;
            return;
        }
        // All three are read before the test, so one pass names every missing key. Past the test
        // the table.get() calls below cannot return null.
        const auto from = integer(table, "from", place, 0, kMaxTemplateBytes, true);
        const auto to = integer(table, "to", place, 0, kMaxTemplateBytes, true);
        const auto at = integer(table, "at", place, 0, kMaxTemplateBytes, true);
        if (!from || !to || !at) return;
        sum.from = static_cast<std::size_t>(*from);
        sum.to = static_cast<std::size_t>(*to);
        sum.at = static_cast<std::size_t>(*at);
        if (!placeIn(*table.get("from"), where, "the checksum's first byte", sum.from, 1, made.bytes) ||
            !placeIn(*table.get("to"), where, "the checksum's last byte", sum.to, 1, made.bytes) ||
            !placeIn(*table.get("at"), where, "the checksum", sum.at, 1, made.bytes))
            return;
        if (sum.from > sum.to) {
            fail(*table.get("to"), place + ".to", "comes before from");
            return;
        }
        // The sum would otherwise depend on the byte it is about to be written to. From 5 to 9, at
        // 10 is fine; at 9 is refused. A position before from is allowed.
        if (sum.at >= sum.from && sum.at <= sum.to) {
            fail(*table.get("at"), place + ".at", "lies inside the bytes it sums");
            return;
        }
        for (const Field& field : made.fields) {
            // The bytes of a field run from byte up to, but not including, byte + width: a
            // two-byte field at 6 covers 6 and 7, so a checksum at 7 is refused and one at 8 is
            // not.
            if (field.byte <= sum.at && sum.at < field.byte + field.width) {
                fail(*table.get("at"), place + ".at", "is a byte field " + field.id + " writes");
                return;
            }
        }
        made.checksum = sum;
    }

    // How the end of the answer is recognised, chosen by which key is present. With none of them
    // the kind stays Unknown, which leaves the end to the quiet time.
    void reply(const toml::table& table, const std::string& where, Request& made) {
        const std::string place = where + ".reply";
        onlyKeys(table, place, {"size", "by", "sizes", "messages", "end"});
        Reply reply;
        // Each comparison counts as 0 or 1, so the sum is the number of ways named. At most one
        // may be used, which is also why the order of the tests below does not matter.
        const int said = (table.get("size") != nullptr) + (table.get("by") != nullptr) +
                         (table.get("messages") != nullptr) + (table.get("end") != nullptr);
        if (said > 1) {
            fail(table, place, "says more than one of size, by, messages and end");
            return;
        }
        // The upper bound is the largest 32-bit signed value, so the cast keeps the number intact.
        // A size key that is refused falls through the other branches, which find nothing as
        // theirs are absent.
        if (auto size = integer(table, "size", place, 1, 0x7FFFFFFF, false)) {
            reply.kind = ReplyKind::Fixed;
            reply.size = static_cast<std::int32_t>(*size);
        } else if (auto messages = integer(table, "messages", place, 1, 1'000'000, false)) {
            reply.kind = ReplyKind::Messages;
            reply.messages = static_cast<std::int32_t>(*messages);
        } else if (const toml::node* end = table.get("end")) {
            std::optional<Pattern> pattern = hex(*end, place + ".end", true);
            if (!pattern) return;
            reply.kind = ReplyKind::EndsWith;
            reply.end = std::move(*pattern);
        } else if (auto by = text(table, "by", place, false)) {
            reply.kind = ReplyKind::ByField;
            reply.field = *by;
            // Looks among the fields accepted so far, so a by key also fails when the field it
            // names was itself refused.
            if (made.field(*by) == nullptr) {
                fail(*table.get("by"), place + ".by", "the request has no field \"" + *by + "\"");
                return;
            }
            std::size_t index = 0;
            for (const toml::table* size : tables(table, "sizes", place)) {
                const std::string entry = place + ".sizes[" + std::to_string(index++) + "]";
                onlyKeys(*size, entry, {"when", "size"});
                const auto when = integer(*size, "when", entry, -16384, 16384, true);
                // Unlike the fixed size above, 0 is accepted for a single entry. An entry with
                // either number missing is reported and skipped.
                const auto bytes = integer(*size, "size", entry, 0, 0x7FFFFFFF, true);
                if (when && bytes)
                    reply.sizes.push_back({static_cast<std::int32_t>(*when), static_cast<std::int32_t>(*bytes)});
            }
            if (reply.sizes.empty()) {
                fail(table, place + ".sizes", "a reply sized by a field lists its sizes");
                return;
            }
        }
        // Catches a list of sizes beside another kind, or with no by key at all, where it would
        // have no effect.
        if (table.get("sizes") != nullptr && reply.kind != ReplyKind::ByField)
            fail(*table.get("sizes"), place + ".sizes", "only a reply sized by a field (by) lists sizes");
        made.reply = std::move(reply);
    }

    // Accepts two spellings: a bare number, as in channel = 3, which takes the defaults for the
    // rest, or a table when a mask, extra bits or a single direction is needed. An empty result
    // means absent or refused; the refusal is in the problem list.
    std::optional<RemapByte> remapByte(const toml::table& table, std::string_view key, const std::string& where) {
        const toml::node* node = table.get(key);
        if (node == nullptr) return std::nullopt;
        const std::string place = join(where, key);
        RemapByte made;
        if (node->is_integer()) {
            // Starts at 1 because byte 0 of the header is the F0, which a remap must leave alone.
            if (auto byte = integerOf(*node, place, 1, kMaxTemplateBytes)) {
                made.byte = static_cast<std::size_t>(*byte);
                return made;
            }
            return std::nullopt;
        }
        const toml::table* spec = tableOf(*node, place);
        if (spec == nullptr) return std::nullopt;
        onlyKeys(*spec, place, {"byte", "mask", "or", "read", "write"});
        const auto byte = integer(*spec, "byte", place, 1, kMaxTemplateBytes, true);
        if (!byte) return std::nullopt;
        made.byte = static_cast<std::size_t>(*byte);
        // Left empty when the key is absent, not set to FF: without a mask the byte is read as
        // signed, with one just the masked bits are.
        if (auto mask = integer(*spec, "mask", place, 1, 0xFF, false)) made.mask = static_cast<std::uint8_t>(*mask);
        if (auto orWith = integer(*spec, "or", place, 0, 0x7F, false)) made.orWith = static_cast<std::uint8_t>(*orWith);
        if (auto read = boolean(*spec, "read", place)) made.read = *read;
        if (auto write = boolean(*spec, "write", place)) made.write = *write;
        return made;
    }

    // Relies on the recognisers and requests being complete in result_, as each rule names one of
    // each.
    void remaps(const toml::table& root) {
        std::size_t index = 0;
        for (const toml::table* table : tables(root, "remap", "")) {
            const std::string where = "remap[" + std::to_string(index++) + "]";
            onlyKeys(*table, where, {"kind", "name", "request", "channel", "number", "number-high", "template", "set"});
            RemapRule rule;
            const auto kind = text(*table, "kind", where, true);
            const auto name = text(*table, "name", where, true);
            const auto request = text(*table, "request", where, true);
            if (!kind || !name || !request) continue;
            rule.kind = *kind;
            rule.name = *name;
            rule.request = *request;
            const bool known = std::any_of(result_.recognisers.begin(), result_.recognisers.end(),
                                           [&kind](const Recogniser& r) { return r.kind == *kind; });
            // This and the next two checks report but do not skip the rule, so its remaining keys
            // are examined as well.
            if (!known) fail(*table->get("kind"), where + ".kind", "no recogniser names the kind \"" + *kind + "\"");
            if (result_.request(*request) == nullptr)
                fail(*table->get("request"), where + ".request", "no request has the id \"" + *request + "\"");
            // The rule being read is not in result_ yet, so a hit is an earlier one. One rule per
            // kind keeps the lookup by kind unambiguous.
            if (result_.remapFor(*kind) != nullptr)
                fail(*table->get("kind"), where + ".kind", "an earlier remap rule takes the kind \"" + *kind + "\"");
            rule.channel = remapByte(*table, "channel", where);
            rule.number = remapByte(*table, "number", where);
            rule.numberHigh = remapByte(*table, "number-high", where);
            if (rule.numberHigh && !rule.number)
                fail(*table->get("number-high"), where + ".number-high", "a high byte needs its number");
            std::size_t copyIndex = 0;
            for (const toml::table* copy : tables(*table, "template", where)) {
                const std::string place = where + ".template[" + std::to_string(copyIndex++) + "]";
                onlyKeys(*copy, place, {"byte", "mask"});
                const auto byte = integer(*copy, "byte", place, 1, kMaxTemplateBytes, true);
                const auto mask = integer(*copy, "mask", place, 1, 0xFF, false);
                if (byte) rule.throughTemplate.push_back({static_cast<std::size_t>(*byte), static_cast<std::uint8_t>(mask.value_or(0xFF))});
            }
            if (!rule.throughTemplate.empty()) {
                const Request* through = result_.request(*request);
                for (const TemplateCopy& copy : rule.throughTemplate) {
                    // The last byte of the template is its F7, so a copy may reach size - 2 at
                    // most: byte 8 of a 10-byte template. When the request is unknown that was
                    // reported above, and there is nothing to measure against.
                    if (through != nullptr && copy.byte + 1 >= through->bytes.size())
                        fail(*table, where + ".template", "byte " + std::to_string(copy.byte) + " is past the request's template");
                }
            }
            std::size_t setIndex = 0;
            for (const toml::table* set : tables(*table, "set", where)) {
                const std::string place = where + ".set[" + std::to_string(setIndex++) + "]";
                onlyKeys(*set, place, {"byte", "value"});
                const auto byte = integer(*set, "byte", place, 1, kMaxTemplateBytes, true);
                const auto value = integer(*set, "value", place, 0, 0x7F, true);
                if (byte && value)
                    rule.constants.push_back({static_cast<std::size_t>(*byte), static_cast<std::uint8_t>(*value)});
            }
            result_.remaps.push_back(std::move(rule));
        }
    }

    // Runs after recognisers(), since each entry must name a kind they define. The offset starts
    // at 1, past the F0; whether a message is long enough to hold the name is not something a
    // description can show.
    void names(const toml::table& root) {
        std::size_t index = 0;
        for (const toml::table* table : tables(root, "names", "")) {
            const std::string where = "names[" + std::to_string(index++) + "]";
            onlyKeys(*table, where, {"kind", "offset", "length", "charset"});
            PatchName name;
            const auto kind = text(*table, "kind", where, true);
            const auto offset = integer(*table, "offset", where, 1, 65535, true);
            const auto length = integer(*table, "length", where, 1, 64, true);
            if (!kind || !offset || !length) continue;
            name.kind = *kind;
            name.offset = static_cast<std::size_t>(*offset);
            name.length = static_cast<std::size_t>(*length);
            if (auto charset = text(*table, "charset", where, false)) {
                // Leaving the key out keeps the struct's "ascii", so naming it is optional.
                if (*charset != "ascii") {
                    fail(*table->get("charset"), where + ".charset", "\"" + *charset + "\" is not a character set Pelk reads (ascii)");
                    continue;
                }
            }
            const bool known = std::any_of(result_.recognisers.begin(), result_.recognisers.end(),
                                           [&name](const Recogniser& r) { return r.kind == name.kind; });
            if (!known) fail(*table->get("kind"), where + ".kind", "no recogniser names the kind \"" + name.kind + "\"");
            result_.names.push_back(std::move(name));
        }
    }

    // A key left out keeps its 0. The chunk starts at 1 because 0 is the stored sign for no limit,
    // which a file expresses by omission.
    void pacing(const toml::table& table) {
        onlyKeys(table, "pacing", {"pause-ms", "largest-chunk"});
        if (auto pause = integer(table, "pause-ms", "pacing", 0, 60'000, false))
            result_.pacing.pauseMs = static_cast<std::uint32_t>(*pause);
        if (auto chunk = integer(table, "largest-chunk", "pacing", 1, 1'000'000, false))
            result_.pacing.largestChunk = static_cast<std::uint32_t>(*chunk);
    }

    // The root of the walk. Recognisers and requests go first because remaps() and names() look up
    // kinds and request ids in result_; reading them earlier would refuse correct descriptions.
    void instrument(const toml::table& root) {
        onlyKeys(root, "",
                 {"id", "maker", "model", "maker-menu", "model-menu", "identity", "recognise", "request", "remap",
                  "names", "pacing"});
        if (auto id = text(root, "id", "", true)) {
            result_.id = *id;
            if (!validId(*id)) fail(*root.get("id"), "id", "\"" + *id + "\" is not lower-case letters, digits and '-'");
        }
        if (auto maker = text(root, "maker", "", true)) result_.maker = *maker;
        if (auto model = text(root, "model", "", true)) result_.model = *model;
        // Without menu keys the menus show the plain maker and model, so this has to follow the
        // two lines that read them.
        result_.makerMenu = text(root, "maker-menu", "", false).value_or(result_.maker);
        result_.modelMenu = text(root, "model-menu", "", false).value_or(result_.model);
        if (const toml::node* node = root.get("identity")) {
            if (const toml::table* table = tableOf(*node, "identity")) identity(*table);
        }
        recognisers(root);
        std::size_t index = 0;
        const std::vector<const toml::table*> requests = tables(root, "request", "");
        // Above the limit no request is read at all, so a rule in the same file that names one is
        // reported as well. The list is not empty here, hence the key exists.
        if (requests.size() > kMaxRequests) {
            fail(*root.get("request"), "request",
                 std::to_string(requests.size()) + " requests; an instrument has at most " + std::to_string(kMaxRequests));
        } else {
            for (const toml::table* table : requests) request(*table, index++);
        }
        remaps(root);
        names(root);
        if (const toml::node* node = root.get("pacing")) {
            if (const toml::table* table = tableOf(*node, "pacing")) pacing(*table);
        }
    }

    std::string_view file_;
    // Shared by every method; its being empty at the end is the sole test of success.
    std::vector<Problem> problems_;
    // Well-formed request ids seen so far in this description.
    std::set<std::string> requestIds_;
    Instrument result_;
};

}  // namespace

std::string Problem::text() const {
    if (line == 0) return file + ": " + what;
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what;
}

// A fresh Reader for each description, so no ids or problems carry over from one to the next.
Loaded loadDescription(std::string_view text, std::string_view file) { return Reader(file).read(text); }

// One bad description does not stop the others: it is counted and its problems are gathered, while
// the rest still load.
LoadedSet loadDescriptions(std::span<const DescriptionText> texts) {
    LoadedSet set;
    for (const DescriptionText& description : texts) {
        Loaded loaded = loadDescription(description.text, description.file);
        if (loaded.instrument) {
            // The first description in the order of texts keeps a disputed id. A description
            // refused for another reason is not in the list and so does not block its id.
            const auto taken = std::find_if(set.instruments.begin(), set.instruments.end(),
                                            [&loaded](const Instrument& i) { return i.id == loaded.instrument->id; });
            if (taken != set.instruments.end()) {
                // The instrument is still present in loaded at this point; the added problem is
                // what makes the test below turn it away.
                loaded.problems.push_back({description.file, 0, 0,
                                           "the id \"" + loaded.instrument->id + "\" is already " + taken->source + "'s"});
            }
        }
        if (!loaded.problems.empty()) {
            // Counts descriptions, not problems: one file with five mistakes adds 1 here and five
            // entries to the list.
            ++set.refused;
            set.problems.insert(set.problems.end(), loaded.problems.begin(), loaded.problems.end());
            continue;
        }
        set.instruments.push_back(std::move(*loaded.instrument));
    }
    // Maker first, then model within the same maker. Two instruments equal in both keep the order
    // in which they were given. The comparison is by character code, so upper-case letters sort
    // before lower-case ones.
    std::stable_sort(set.instruments.begin(), set.instruments.end(), [](const Instrument& a, const Instrument& b) {
        return std::tie(a.maker, a.model) < std::tie(b.maker, b.model);
    });
    return set;
}

}  // namespace pelk::instruments
