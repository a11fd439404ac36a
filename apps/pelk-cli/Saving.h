#pragma once
// Where pelk-cli saves a capture: the places the command line names, tried in order when the
// core's save dialog opens, with what became of each, told in the tool's own words.

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "Files.h"
#include "Session.h"

namespace pelk::cli {

// The places of one run, checked before anything is sent.
struct SavePlaces {
    Target out;
    std::optional<Target> fallback;
    std::optional<Target> keepPartial;
    // Beside --out when it is a file: its name and ".partial", a name no file has yet.
    std::optional<Target> partial;
    // The name of the file a capture goes to in a folder of the tool's own under the temporary
    // folder, when no other place takes it.
    std::string rescueName;
    PrivateFolder streamFolder;            // made when a place is standard output or a device
    bool messagesToStandardError = false;  // standard output carries the capture
};

// Checks --out, --fallback and --keep-partial; false with a message on err.
bool checkSavePlaces(const std::string& out, const std::string& fallback, const std::string& keepPartial,
                     SavePlaces& places, std::ostream& err);
// Where a whole capture goes, in order: --out, --fallback, --keep-partial, then the partial file.
std::vector<const Target*> wholeCapturePlaces(const SavePlaces& places);
// Where a capture that is not the whole dump goes: --keep-partial, --fallback, the partial file.
std::vector<const Target*> partialCapturePlaces(const SavePlaces& places);

// One save of the capture: answers the core's save dialogs with the places in turn, hides the
// core's box about a failed save (it offers another place the command line has already given)
// and remembers why each place failed.
class SaveAttempt {
public:
    // standardOutput: where a capture for standard output goes. After the places, the capture
    // goes to the run's rescue file, so that the core never has to ask whether to discard it.
    SaveAttempt(App& app, std::vector<const Target*> places, const SavePlaces& run, std::ostream& standardOutput);

    // Answers a save dialog: the next place that can still be used, or nothing.
    std::optional<std::string> choose();
    // Whether a box is written out: the core's failed-save box is not, while a save runs, nor its
    // question whether to discard the capture once every place failed (the report says so).
    bool showBox(const model::BoxRecord& box);
    // Save dialogs answered or refused.
    int asked() const { return asked_; }
    // After the core has written: copies a capture meant for standard output or a device there
    // (the places after it get the capture when that fails) and checks the file written. The
    // place that holds the capture, or nullptr.
    const Target* finish();
    // The bytes of the capture when its save dialog was answered.
    std::int32_t bytes() const { return bytes_; }
    // What went wrong at each place tried, in order.
    const std::vector<std::string>& failures() const { return failures_; }
    // Whether a file was at the place before the capture was written over it.
    bool replaced(const Target* place) const;
    // The captures that came after the job's own, and where they went.
    struct LaterSave {
        Target place;
        std::int32_t bytes = 0;
    };
    const std::deque<LaterSave>& laterSaves() const { return later_; }

private:
    bool written(const Target& file);
    // Notes whether a file is at the place about to be written.
    void noteExisting(const Target& place);
    // Adds the rescue file after the places once they are all used; false when it is there already
    // or cannot be made (the reason is among the failures).
    bool addRescue();
    // Where a capture that came after the job's own goes: a partial file beside --out that no file
    // has yet, or one in a folder of the tool's own; nothing after a few tries.
    std::optional<std::string> laterPlace();
    bool copied(const Target& stream, const std::string& bytes);
    // Writes the capture to file as a Standard MIDI File, one SysEx event per message.
    bool wroteMidiFile(const Target& file, const std::string& bytes);

    App& app_;
    std::vector<const Target*> places_;
    const PrivateFolder& streamFolder_;
    const std::string rescueName_;
    bool midiRescue_ = false;
    PrivateFolder rescueFolder_;
    std::optional<Target> rescue_;
    std::vector<const Target*> replaced_;
    const Target out_;
    PrivateFolder laterFolder_;
    std::deque<LaterSave> later_;
    bool laterPending_ = false;       // the core is writing the last of later_
    bool laterBesideFailed_ = false;  // a later capture could not be written beside --out
    int laterTries_ = 0;
    std::ostream& standardOutput_;
    std::size_t next_ = 0;
    std::optional<std::size_t> pending_;  // the place the core is writing
    bool saved_ = false;                  // a later capture was offered: the first one is written
    std::int32_t bytes_ = 0;
    int asked_ = 0;
    std::vector<std::string> failures_;
};

// Tells what a finished attempt did: each failure, then "Saved N bytes to X" (with "instead of"
// when it is not the first place, and on standard error for a capture that did not go to --out),
// and "replaced X" on standard error when a file was written over. True when the first place
// holds the capture.
bool reportSave(const SaveAttempt& attempt, const Target* saved, const Target& first,
                const SavePlaces& places, Console& console, bool partialCapture = false);
// Tells on standard error where the captures that came after the job's own went.
void reportLaterSaves(const SaveAttempt& attempt, Console& console);

}  // namespace pelk::cli
