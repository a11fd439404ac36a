#pragma once
// The header states every driver keeps: prepared, queued and done, and the error texts.

#include "core/MidiInterface.h"

#include <string_view>

namespace pelk::driver {

// Marks the header prepared; INVALPARAM when it has no bytes to point at.
midi::MidiStatus prepareHeader(midi::MidiHeader& header);
// Clears the prepared mark; STILLPLAYING while the header is queued.
midi::MidiStatus unprepareHeader(midi::MidiHeader& header);
// NOERROR when the header may be queued: prepared and not queued already.
midi::MidiStatus checkQueueable(const midi::MidiHeader& header);
// Marks a header queued (in the driver's hands, not done).
void markQueued(midi::MidiHeader& header);
// Marks a header handed back (done, no longer queued).
void markReturned(midi::MidiHeader& header);

// The text for a status; empty for a status the interface does not define.
std::string_view errorText(midi::MidiStatus status);
// Copies the status's text, cut to fit and NUL-ended; BADERRNUM for an unknown status,
// INVALPARAM when there is no room at all.
midi::MidiStatus copyErrorText(midi::MidiStatus status, char* text, unsigned capacity);
// Copies words of the driver's own, cut to fit and NUL-ended; INVALPARAM when there is no room.
midi::MidiStatus copyText(std::string_view words, char* text, unsigned capacity);
// Copies a device name into a product-name field, NUL-ended, cut at a character that fits.
void copyProductName(std::string_view name, char (&field)[midi::kProductNameCapacity]);

}  // namespace pelk::driver
