/*
 * Turns a Standard MIDI File into its SysEx messages and back. Reading checks the header, walks
 * the chunks by their stated lengths and hands each MTrk chunk to a TrackReader, which collects
 * timed events; these are then put in order and their times dropped. The first malformed spot ends
 * the read with an error text and no contents. Writing puts the non-empty messages into one track
 * at time 0, splitting those too long for one event. In both directions 0xF0 is implied by an F0
 * event's type, while an F7 event's data is literal.
 */
#include "files/StandardMidiFile.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace pelk::files {

namespace {

constexpr std::array<std::uint8_t, 4> kHeaderType = {'M', 'T', 'h', 'd'};
constexpr std::array<std::uint8_t, 4> kTrackType = {'M', 'T', 'r', 'k'};
// The largest number a variable-length quantity holds (four bytes of seven bits).
constexpr std::uint32_t kLargestQuantity = 0x0FFFFFFF;
constexpr std::uint8_t kMeta = 0xFF;
constexpr std::uint8_t kEndOfTrack = 0x2F;

std::uint32_t bigEndian(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    for (const std::uint8_t byte : bytes) value = (value << 8) | byte;
    return value;
}

// bytes must hold at least four bytes, because std::equal takes its length from type alone;
// callers check the size first.
bool sameType(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, 4>& type) {
    return std::equal(type.begin(), type.end(), bytes.begin());
}

std::string chunkName(std::span<const std::uint8_t> type) {
    std::string name;
    for (const std::uint8_t byte : type) name += std::isprint(byte) != 0 ? static_cast<char>(byte) : '?';
    return name;
}

// time counts ticks from the start of the track, not from the previous event. It has 64 bits
// because seventeen of the largest deltas already exceed 32.
struct TimedEvent {
    std::uint64_t time = 0;
    std::vector<std::uint8_t> bytes;
};

// Reads one track chunk's events; an error names the offset in the file.
class TrackReader {
public:
    TrackReader(std::span<const std::uint8_t> track, std::size_t base) : track_(track), base_(base) {}

    // Appends to sysEx and adds to ignored, which carries on across tracks. After a failure both
    // may hold part of the track, so the caller must discard them. A chunk that runs out between
    // events is accepted without an End of Track.
    bool read(std::vector<TimedEvent>& sysEx, std::size_t& ignored, std::string& error) {
        std::uint64_t time = 0;
        std::uint8_t running = 0;
        while (at_ < track_.size()) {
            const std::size_t start = at_;
            std::uint32_t delta = 0;
            if (!quantity(delta, "delta time", error)) return false;
            time += delta;
            if (at_ >= track_.size()) return fail(start, "the track ends after a delta time, before its event", error);
            std::uint8_t status = track_[at_];
            // Running status: a byte below 0x80 here is already the first data byte, so at_ stays
            // on it and the previous channel status is used again. After 90 3C 40, the bytes 00 3E
            // 40 are a zero delta and another 0x90 message.
            if (status < 0x80) {
                if (running == 0) return fail(at_, "a data byte with no status byte before it", error);
                status = running;
            } else {
                ++at_;
            }
            if (status == 0xF0 || status == 0xF7) {
                // SysEx and meta events cancel running status, so a data byte where the next
                // status belongs is an error rather than a stale channel message.
                running = 0;
                std::vector<std::uint8_t> bytes;
                // The file stores F0 as the event's type, outside its length, so it goes back in
                // front: F0 02 7E F7 yields F0 7E F7. An F7 type byte is not part of the message
                // and is left out.
                if (status == 0xF0) bytes.push_back(0xF0);
                std::span<const std::uint8_t> data;
                if (!lengthAndData(start, data, error)) return false;
                bytes.insert(bytes.end(), data.begin(), data.end());
                sysEx.push_back({time, std::move(bytes)});
                continue;
            }
            if (status == kMeta) {
                running = 0;
                if (at_ >= track_.size()) return fail(start, "a meta event is cut off before its type", error);
                const std::uint8_t type = track_[at_++];
                std::span<const std::uint8_t> data;
                if (!lengthAndData(start, data, error)) return false;
                // Anything after End of Track in this chunk is left unread; the caller steps to
                // the next chunk by the stated length, not by at_.
                if (type == kEndOfTrack) return true;
                ++ignored;
                continue;
            }
            if (status >= 0xF0) return fail(start, "status byte " + hex(status) + " has no place in a track", error);
            running = status;
            // Program change (Cn) and channel pressure (Dn) carry one data byte; the other channel
            // messages carry two.
            const std::size_t count = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            if (track_.size() - at_ < count) return fail(start, "a channel message is cut off", error);
            for (std::size_t i = 0; i < count; ++i) {
                if (track_[at_ + i] >= 0x80)
                    return fail(at_ + i, "a channel message holds status byte " + hex(track_[at_ + i]), error);
            }
            at_ += count;
            ++ignored;
        }
        return true;
    }

private:
    static std::string hex(std::uint8_t byte) {
        constexpr char kDigits[] = "0123456789ABCDEF";
        return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
    }

    bool fail(std::size_t at, const std::string& what, std::string& error) const {
        error = what + " (offset " + std::to_string(base_ + at) + ")";
        return false;
    }

    // Seven bits per byte, highest first, with the top bit set on all but the last: 81 48 gives (1
    // << 7) | 0x48 = 200. Stopping at four bytes keeps the value within 28 bits.
    bool quantity(std::uint32_t& value, const char* what, std::string& error) {
        const std::size_t start = at_;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_ >= track_.size()) return fail(start, std::string("the track ends inside a ") + what, error);
            const std::uint8_t byte = track_[at_++];
            value = (value << 7) | (byte & 0x7F);
            if (byte < 0x80) return true;
        }
        return fail(start, std::string("a ") + what + " longer than four bytes", error);
    }

    bool lengthAndData(std::size_t event, std::span<const std::uint8_t>& data, std::string& error) {
        std::uint32_t length = 0;
        if (!quantity(length, "length", error)) return false;
        // at_ never passes the track's end, so the subtraction cannot wrap, whereas at_ + length
        // could where std::size_t has 32 bits.
        if (track_.size() - at_ < length)
            return fail(event, "the event says " + std::to_string(length) + " bytes, but only " +
                                   std::to_string(track_.size() - at_) + " are left in the track",
                        error);
        data = track_.subspan(at_, length);
        at_ += length;
        return true;
    }

    std::span<const std::uint8_t> track_;
    std::size_t base_;
    std::size_t at_ = 0;
};

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Splits off the low seven bits first, then writes the groups in reverse: 200 becomes 48 and 01,
// written as 81 48. The do loop gives 0 its single 00 byte. value must not exceed
// kLargestQuantity, or groups would overflow.
void appendQuantity(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::array<std::uint8_t, 4> groups{};
    std::size_t count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1) out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
    out.push_back(groups[0]);
}

// One event at delta 0: its type byte, length and data.
void appendEvent(std::vector<std::uint8_t>& out, std::uint8_t type, std::span<const std::uint8_t> data) {
    out.push_back(0x00);
    out.push_back(type);
    appendQuantity(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

bool startsLikeMidiFile(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kHeaderType.size() && sameType(bytes, kHeaderType);
}

bool hasMidiFileExtension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return false;
    std::string extension;
    for (const char c : path.substr(dot + 1)) extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "mid" || extension == "midi";
}

std::optional<MidiFileContents> readStandardMidiFile(std::span<const std::uint8_t> bytes, std::string& error) {
    if (!startsLikeMidiFile(bytes)) {
        error = "it does not begin with an MThd chunk";
        return std::nullopt;
    }
    if (bytes.size() < 8) {
        error = "the MThd chunk is cut off before its length (offset 4)";
        return std::nullopt;
    }
    const std::uint32_t headerLength = bigEndian(bytes.subspan(4, 4));
    // A header longer than 6 bytes is accepted: the fields are read from fixed places, and the
    // chunk walk starts after the stated length.
    if (headerLength < 6) {
        error = "the MThd chunk is " + std::to_string(headerLength) + " bytes long, fewer than the 6 it needs (offset 4)";
        return std::nullopt;
    }
    if (bytes.size() - 8 < headerLength) {
        error = "the MThd chunk says " + std::to_string(headerLength) + " bytes, but only " +
                std::to_string(bytes.size() - 8) + " follow (offset 4)";
        return std::nullopt;
    }
    MidiFileContents contents;
    contents.format = static_cast<std::uint16_t>(bigEndian(bytes.subspan(8, 2)));
    const std::uint32_t announced = bigEndian(bytes.subspan(10, 2));
    if (contents.format > 2) {
        error = "the MThd chunk names format " + std::to_string(contents.format) + "; only 0, 1 and 2 exist (offset 8)";
        return std::nullopt;
    }

    // One entry per MTrk chunk, even one without SysEx, for the count check below; chunks of other
    // types are stepped over and not counted.
    std::vector<std::vector<TimedEvent>> tracks;
    std::size_t at = 8 + headerLength;
    while (at < bytes.size()) {
        if (bytes.size() - at < 8) {
            error = "a chunk is cut off before its type and length end (offset " + std::to_string(at) + ")";
            return std::nullopt;
        }
        const auto type = bytes.subspan(at, 4);
        const std::uint32_t length = bigEndian(bytes.subspan(at + 4, 4));
        if (bytes.size() - at - 8 < length) {
            error = "the " + chunkName(type) + " chunk at offset " + std::to_string(at) + " says " +
                    std::to_string(length) + " bytes, but only " + std::to_string(bytes.size() - at - 8) +
                    " follow";
            return std::nullopt;
        }
        if (sameType(type, kTrackType)) {
            std::vector<TimedEvent> events;
            TrackReader reader(bytes.subspan(at + 8, length), at + 8);
            std::string why;
            if (!reader.read(events, contents.ignoredEvents, why)) {
                error = "track " + std::to_string(tracks.size() + 1) + " (the MTrk chunk at offset " +
                        std::to_string(at) + "): " + why;
                return std::nullopt;
            }
            tracks.push_back(std::move(events));
        }
        at += 8 + std::size_t{length};
    }
    if (tracks.size() != announced) {
        error = "the MThd chunk announces " + std::to_string(announced) + (announced == 1 ? " track" : " tracks") +
                ", but the file holds " + std::to_string(tracks.size());
        return std::nullopt;
    }
    contents.tracks = tracks.size();

    std::vector<TimedEvent> merged;
    for (std::vector<TimedEvent>& track : tracks) {
        for (TimedEvent& event : track) merged.push_back(std::move(event));
    }
    // Format 1 tracks play together, so their events merge by time, and the stable sort keeps
    // track order for ties. Events at 0 and 480 in track 1 and at 240 and 480 in track 2 come out
    // as 0, 240, 480 (track 1), 480 (track 2). Format 2 tracks each have their own timeline, so
    // sorting would mix unrelated sequences.
    if (contents.format == 1)
        std::stable_sort(merged.begin(), merged.end(),
                         [](const TimedEvent& a, const TimedEvent& b) { return a.time < b.time; });
    contents.sysEx.reserve(merged.size());
    for (TimedEvent& event : merged) contents.sysEx.push_back(std::move(event.bytes));
    return contents;
}

std::vector<std::uint8_t> joinedSysEx(const MidiFileContents& contents) {
    std::size_t size = 0;
    for (const std::vector<std::uint8_t>& event : contents.sysEx) size += event.size();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size);
    for (const std::vector<std::uint8_t>& event : contents.sysEx) bytes.insert(bytes.end(), event.begin(), event.end());
    return bytes;
}

std::optional<std::vector<std::uint8_t>> writeStandardMidiFile(std::span<const std::span<const std::uint8_t>> messages) {
    std::vector<std::uint8_t> track;
    for (const std::span<const std::uint8_t> message : messages) {
        if (message.empty()) continue;
        const bool sysEx = message.front() == 0xF0;
        // The leading F0 moves into the event's type byte and must not be repeated in the data: F0
        // 7E F7 is written as 00 F0 02 7E F7.
        std::span<const std::uint8_t> rest = sysEx ? message.subspan(1) : message;
        std::uint8_t type = sysEx ? 0xF0 : 0xF7;
        // An event holds at most the largest length a quantity gives; the rest goes on in escapes.
        do {
            // A lone F0 leaves rest empty, yet the first pass still writes its zero-length event,
            // without which the byte would be lost.
            const std::size_t length = std::min<std::size_t>(rest.size(), kLargestQuantity);
            appendEvent(track, type, rest.first(length));
            rest = rest.subspan(length);
            // Later parts are F7 events since reading adds nothing to their data; another F0 type
            // would put an extra byte into the joined message.
            type = 0xF7;
        } while (!rest.empty());
    }
    const std::array<std::uint8_t, 3> endOfTrack = {kMeta, kEndOfTrack, 0x00};
    track.push_back(0x00);
    track.insert(track.end(), endOfTrack.begin(), endOfTrack.end());
    // The MTrk length field has four bytes, so a longer track would have its length cut by the
    // cast below.
    if (track.size() > 0xFFFFFFFFu) return std::nullopt;

    std::vector<std::uint8_t> file(kHeaderType.begin(), kHeaderType.end());
    appendBigEndian(file, 6, 4);
    appendBigEndian(file, 0, 2);    // format 0
    appendBigEndian(file, 1, 2);    // one track
    appendBigEndian(file, 480, 2);  // ticks per quarter note; every event is at 0
    file.insert(file.end(), kTrackType.begin(), kTrackType.end());
    appendBigEndian(file, static_cast<std::uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

}  // namespace pelk::files
