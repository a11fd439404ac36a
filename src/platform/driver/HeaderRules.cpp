/*
 * Keeps the flag bits of a MIDI buffer header in step with who holds the buffer, and turns status
 * numbers into sentences. A header is prepared, then checked and marked queued, later marked
 * returned, and can be unprepared only while it is not queued. The header functions change nothing
 * but the flags, so locking, queueing and notifying stay with the caller. The text functions share
 * one table and one copy routine, which cuts the words to the room given.
 */
#include "platform/driver/HeaderRules.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace pelk::driver {

using namespace midi;

namespace {

// The size is spelled out, so adding or removing a row means changing the 20 too: too many rows do
// not compile, while too few leave an entry whose text is empty.
constexpr std::array<std::pair<MidiStatus, std::string_view>, 20> kErrorTexts{{
    {MMSYSERR_NOERROR, "The MIDI operation succeeded."},
    {MMSYSERR_ERROR, "The MIDI system reported an unexpected error."},
    {MMSYSERR_BADDEVICEID, "There is no MIDI device with this number; it may have been unplugged."},
    {MMSYSERR_NOTENABLED, "The MIDI driver could not be started."},
    {MMSYSERR_ALLOCATED, "The MIDI device is already open in this program."},
    {MMSYSERR_INVALHANDLE, "The MIDI port is not open."},
    {MMSYSERR_NODRIVER, "The MIDI system is not running: no ALSA sequencer and no JACK server answer."},
    {MMSYSERR_NOMEM, "There is not enough memory for the MIDI operation."},
    {MMSYSERR_NOTSUPPORTED, "The MIDI driver cannot do this."},
    {MMSYSERR_BADERRNUM, "There is no text for this MIDI error number."},
    {MMSYSERR_INVALFLAG, "The MIDI driver was given a flag it does not know."},
    {MMSYSERR_INVALPARAM, "The MIDI driver was given an empty buffer or a missing argument."},
    {MIDIERR_UNPREPARED, "The MIDI buffer was not prepared before use."},
    {MIDIERR_STILLPLAYING, "The MIDI port still holds a buffer; wait until it has come back."},
    {MIDIERR_NOMAP, "No MIDI map is set up."},
    {MIDIERR_NOTREADY, "The MIDI device is busy; try again in a moment."},
    {MIDIERR_NODEVICE, "The MIDI device has gone away; check its cable or the program that offered it."},
    {MIDIERR_INVALIDSETUP, "The MIDI setup is not valid."},
    {MIDIERR_OVERFLOW, "MIDI data arrived faster than it could be taken in; some bytes were lost."},
    {MIDIERR_LOST, "The MIDI system went away. Start it again, then choose MIDI Setup to reopen the ports."},
}};

}  // namespace

MidiStatus prepareHeader(MidiHeader& header) {
    if (header.lpData == nullptr || header.dwBufferLength == 0) return MMSYSERR_INVALPARAM;
    header.dwFlags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MidiStatus unprepareHeader(MidiHeader& header) {
    if ((header.dwFlags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
    header.dwFlags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MidiStatus checkQueueable(const MidiHeader& header) {
    // The order decides what the caller hears: a header that is both unprepared and marked queued
    // is reported as unprepared.
    if ((header.dwFlags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
    if ((header.dwFlags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
    if (header.lpData == nullptr || header.dwBufferLength == 0) return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

// Queued and done are set and cleared as a pair here and in markReturned(), so neither leaves both
// bits on; the prepared bit passes through both, and a returned buffer can be queued again without
// preparing it anew.
void markQueued(MidiHeader& header) { header.dwFlags = (header.dwFlags | MHDR_INQUEUE) & ~MHDR_DONE; }

void markReturned(MidiHeader& header) { header.dwFlags = (header.dwFlags | MHDR_DONE) & ~MHDR_INQUEUE; }

std::string_view errorText(MidiStatus status) {
    const auto* found = std::find_if(kErrorTexts.begin(), kErrorTexts.end(),
                                     [status](const auto& entry) { return entry.first == status; });
    // The empty view is the sign by which copyErrorText() knows an unknown status.
    if (found == kErrorTexts.end()) return {};
    return found->second;
}

MidiStatus copyText(std::string_view words, char* text, unsigned capacity) {
    if (text == nullptr || capacity == 0) return MMSYSERR_INVALPARAM;
    // One place is kept for the NUL. With capacity 8, the 29 characters of the NOERROR text are
    // cut to 7 and the NUL goes to index 7. The check for zero above keeps the subtraction from
    // wrapping round.
    const auto length = std::min<std::size_t>(words.size(), capacity - 1);
    std::memcpy(text, words.data(), length);
    text[length] = '\0';
    return MMSYSERR_NOERROR;
}

MidiStatus copyErrorText(MidiStatus status, char* text, unsigned capacity) {
    if (text == nullptr || capacity == 0) return MMSYSERR_INVALPARAM;
    const auto words = errorText(status);
    if (words.empty()) {
        // An unknown status still leaves a readable, empty string in the caller's buffer.
        text[0] = '\0';
        return MMSYSERR_BADERRNUM;
    }
    return copyText(words, text, capacity);
}

void copyProductName(std::string_view name, char (&field)[kProductNameCapacity]) {
    // The namespace must be written out: a plain copyProductName would find this function first
    // and call itself without end.
    midi::copyProductName(name, field);
}

}  // namespace pelk::driver
