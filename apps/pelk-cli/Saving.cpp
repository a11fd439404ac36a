/*
 * Decides where a received capture is saved and makes sure that a failed place leads to the next
 * one. checkSavePlaces tests the named places before anything is sent; wholeCapturePlaces and
 * partialCapturePlaces then give the order in which a SaveAttempt tries them. During the run the
 * core asks choose() for a path and reports trouble through showBox(), which releases the place so
 * that the next choose() moves on. finish() confirms the file, or copies the capture from a
 * private folder to a stream or into a Standard MIDI File. Failures collect on the way, and
 * reportSave() prints them with the result.
 */
#include "Saving.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <span>

#include "capture/CaptureFile.h"
#include "files/SafeFile.h"
#include "files/StandardMidiFile.h"
#include "requests/MessageList.h"

namespace pelk::cli {

namespace {

constexpr std::string_view kSaveFailureCaption = "File Error";
constexpr std::string_view kSaveQuestion = "Save the ";
// The places a capture that comes after the dump may try before it is given up.
constexpr int kLaterTries = 4;
constexpr std::string_view kPartialEnding = ".partial";
// The name a capture meant for standard output or a device goes by when it is rescued.
constexpr std::string_view kStreamRescueName = "capture.syx.partial";

// Message boxes can run over several lines while a failure is reported on one. Text without a line
// break is returned whole, since find then gives npos.
std::string firstLine(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

// choose() hands this path to the core and finish() reads it back, so both have to get it from
// here. One name is enough because only one place is pending at a time.
std::string streamFile(const PrivateFolder& folder) {
    return folder.file("capture.syx");
}

bool isStream(const Target& target) { return target.kind != TargetKind::File; }

// A place the core's writer does not write itself: the capture goes to the private folder first.
bool isCopied(const Target& target) { return isStream(target) || target.midiFile; }

// The bytes as a receive chain, for the core's file writer.
ReceiveChain chainOf(const std::string& bytes) {
    // A block counts its bytes in 16 bits, so 65535 is the most one can hold. A capture of 70000
    // bytes becomes two blocks of 65535 and 4465, and an empty one gives a chain without blocks.
    constexpr std::size_t kBlock = 0xFFFF;
    ReceiveChain chain;
    for (std::size_t start = 0; start < bytes.size(); start += kBlock) {
        const std::size_t length = std::min(kBlock, bytes.size() - start);
        ReceiveBlock block;
        block.data = std::make_unique<std::uint8_t[]>(length);
        std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()) + start, length, block.data.get());
        block.capacity = static_cast<std::uint16_t>(length);
        block.used = static_cast<std::uint16_t>(length);
        chain.blocks.push_back(std::move(block));
    }
    return chain;
}

bool checkOne(const char* option, const std::string& given, std::optional<Target>& target,
              std::ostream& err) {
    // An option that was not given is no error: the target stays empty and the check passes.
    if (given.empty()) return true;
    std::string reason;
    target = checkTarget(given, reason);
    if (target) return true;
    err << "pelk-cli: cannot save to " << printable(given) << " (" << option << "): " << reason
        << "; nothing was sent\n";
    return false;
}

// The last part of a path.
std::string fileNameOf(const std::string& path) {
    // The later of the two separators wins where a backslash also separates folders, so
    // "dumps/old\a.syx" gives "a.syx" there. Elsewhere a backslash is an ordinary character of the
    // name.
    std::size_t slash = path.rfind('/');
    if (kBackslashSeparatesFolders) {
        const std::size_t backslash = path.rfind('\\');
        if (backslash != std::string::npos && (slash == std::string::npos || backslash > slash)) slash = backslash;
    }
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file beside out named as a capture that did not go there: "x.syx.partial", or
// "x.syx.2.partial" and on when that is taken, so that no earlier capture is written over.
Target partialBeside(const Target& out) {
    constexpr int kLastNumber = 1000;
    // Starting from a copy keeps the Standard MIDI File mark of out, so the partial file of
    // "x.mid" is written in that format although its name ends in .partial.
    Target partial = out;
    for (int number = 1; number <= kLastNumber; ++number) {
        partial.path = out.path + (number == 1 ? "" : "." + std::to_string(number)) + std::string(kPartialEnding);
        if (!lookAt(partial.path)) break;
    }
    partial.shown = printable(partial.path);
    return partial;
}

}  // namespace

// The pointers lead into places, which has to outlive the list and stay where it is. The file the
// user asked for comes first and the automatic .partial name last.
std::vector<const Target*> wholeCapturePlaces(const SavePlaces& places) {
    std::vector<const Target*> order = {&places.out};
    if (places.fallback) order.push_back(&*places.fallback);
    if (places.keepPartial) order.push_back(&*places.keepPartial);
    if (places.partial) order.push_back(&*places.partial);
    return order;
}

// The --out place is left out on purpose: a capture that is cut short must not look like a
// finished dump. When out is a stream and no other option is given the list is empty, and the
// temporary folder is the first place tried.
std::vector<const Target*> partialCapturePlaces(const SavePlaces& places) {
    std::vector<const Target*> order;
    if (places.keepPartial) order.push_back(&*places.keepPartial);
    if (places.fallback) order.push_back(&*places.fallback);
    if (places.partial) order.push_back(&*places.partial);
    return order;
}

// Each place is tested in turn and the first bad one ends the run with its own message, before an
// instrument has been asked for anything.
bool checkSavePlaces(const std::string& out, const std::string& fallback, const std::string& keepPartial,
                     SavePlaces& places, std::ostream& err) {
    std::optional<Target> first;
    if (!checkOne("--out", out, first, err)) return false;
    if (!checkOne("--fallback", fallback, places.fallback, err)) return false;
    if (!checkOne("--keep-partial", keepPartial, places.keepPartial, err)) return false;
    places.out = *first;
    // Only a file has a folder in which a partial capture can lie beside it; for a stream there is
    // just the name used in the temporary folder.
    if (places.out.kind == TargetKind::File) {
        places.partial = partialBeside(places.out);
        places.rescueName = fileNameOf(places.out.path) + std::string(kPartialEnding);
    } else {
        places.rescueName = kStreamRescueName;
    }
    bool streams = false;
    for (const std::optional<Target>& place :
         {std::optional<Target>(places.out), places.fallback, places.keepPartial, places.partial}) {
        if (!place || !isCopied(*place)) continue;
        streams = true;
        // Once any place is standard output, the messages have to move to standard error, or their
        // text would be mixed into the saved bytes.
        if (place->kind == TargetKind::StandardOutput) places.messagesToStandardError = true;
    }
    if (!streams) return true;
    std::string reason;
    // The private folder is made only when some place needs a copy, and made now, so that a
    // failure shows before the dump is requested and not after it has arrived.
    if (places.streamFolder.create(reason)) return true;
    err << "pelk-cli: cannot save to " << places.out.shown << ": " << reason << "; nothing was sent\n";
    return false;
}

SaveAttempt::SaveAttempt(App& app, std::vector<const Target*> places, const SavePlaces& run,
                         std::ostream& standardOutput)
    : app_(app),
      places_(std::move(places)),
      streamFolder_(run.streamFolder),
      rescueName_(run.rescueName),
      midiRescue_(run.out.midiFile),
      out_(run.out),
      standardOutput_(standardOutput) {}

// Adds the last resort to the list, once. It returns true only when a place was really added,
// which is what lets the loops that call it go on to read places_[next_] and still come to an end.
bool SaveAttempt::addRescue() {
    if (rescue_ || rescueName_.empty()) return false;
    Target rescue;
    std::string reason;
    if (!rescueFolder_.create(reason)) {
        failures_.push_back("the capture could not be kept in the temporary folder: " + reason);
        // Setting rescue_ even after a failure stops further attempts, so the same reason is not
        // reported again. This empty target is never put into the list.
        rescue_ = rescue;
        return false;
    }
    rescueFolder_.keep();
    rescue.path = rescueFolder_.file(rescueName_);
    rescue.shown = printable(rescue.path);
    rescue.midiFile = midiRescue_;
    rescue_ = rescue;
    // The list points at the member itself, so rescue_ has to be filled before its address is
    // taken.
    places_.push_back(&*rescue_);
    return true;
}

// Has to run before the write, because afterwards a new file could not be told from a replaced
// one. Devices are not counted, as writing to them replaces nothing.
void SaveAttempt::noteExisting(const Target& place) {
    if (place.kind != TargetKind::File) return;
    const std::optional<PathFacts> facts = lookAt(place.path);
    if (facts && facts->regular) replaced_.push_back(&place);
}

std::optional<std::string> SaveAttempt::laterPlace() {
    laterPending_ = false;
    // Every call counts against the limit, whether or not its save succeeds, so a core that keeps
    // asking is turned away after four places.
    if (laterTries_ >= kLaterTries) {
        failures_.push_back("the " + std::to_string(app_.state.capture.savingBytes) +
                            " bytes that came after the dump could not be kept anywhere");
        return std::nullopt;
    }
    ++laterTries_;
    // The core writes what it is given as raw SysEx: a Standard MIDI File's name is not kept.
    Target besideOut = out_;
    // With out "a.mid" a later capture goes to "a.mid.syx.partial", so its name shows that it
    // holds raw bytes.
    if (besideOut.midiFile) besideOut.path += ".syx";
    Target place = partialBeside(besideOut);
    place.midiFile = false;
    // The temporary folder is used when an earlier later save failed, when out is a stream with no
    // folder beside it, or when the neighbouring name cannot be written.
    if (laterBesideFailed_ || out_.kind != TargetKind::File || fileTargetProblem(place)) {
        std::string reason;
        // The folder is created on the first need and used again for further captures; its empty
        // path shows that it is not there yet.
        if (laterFolder_.path().empty() && !laterFolder_.create(reason)) {
            failures_.push_back("a capture that came after the dump could not be kept in the temporary folder: " +
                                reason);
            return std::nullopt;
        }
        laterFolder_.keep();
        // The ending is taken off because partialBeside adds it again: "x.syx.partial" becomes
        // "x.syx" and then "x.syx.partial", or "x.syx.2.partial" if that is taken.
        std::string name = rescueName_;
        if (name.ends_with(kPartialEnding)) name.resize(name.size() - kPartialEnding.size());
        place = partialBeside(Target{TargetKind::File, laterFolder_.file(name), {}});
    }
    // The entry is made before the core has written anything. It stands unless showBox() hears of
    // a failure and removes it, so what remains in later_ is what gets reported as saved.
    later_.push_back(LaterSave{place, app_.state.capture.savingBytes});
    laterPending_ = true;
    return place.path;
}

bool SaveAttempt::replaced(const Target* place) const {
    return std::find(replaced_.begin(), replaced_.end(), place) != replaced_.end();
}

// Answers the core's question where to save. It returns a path, or nothing when every place has
// been used up.
std::optional<std::string> SaveAttempt::choose() {
    ++asked_;
    // A failed save is followed by its box, which ends the pending place; a dialog that comes
    // while the place is still pending is for a later capture (the first one is written): it is
    // not the job's, and goes where a capture that is not --out's goes.
    if (pending_ || saved_) {
        // Remembered separately because finish() clears pending_: a dialog that comes after that
        // must still not be given one of the job's own places.
        saved_ = true;
        return laterPlace();
    }
    // The size is noted while the core still has this capture in hand; written() later compares
    // the file with it.
    bytes_ = app_.state.capture.savingBytes;
    while (next_ < places_.size() || addRescue()) {
        // The index moves on before the place is tried, so neither a failure here nor a later call
        // can offer the same place twice.
        const std::size_t index = next_++;
        const Target& place = *places_[index];
        if (isCopied(place)) {
            // The core writes to the private folder and finish() does the real write, so the
            // checks on the target itself are left until then.
            pending_ = index;
            return streamFile(streamFolder_);
        }
        if (const std::optional<std::string> problem = fileTargetProblem(place)) {
            failures_.push_back("cannot save to " + place.shown + ": " + *problem);
            continue;
        }
        pending_ = index;
        noteExisting(place);
        return place.path;
    }
    return std::nullopt;
}

// Returns false for a box this save has dealt with and true for one that is none of its business,
// which the caller then handles.
bool SaveAttempt::showBox(const model::BoxRecord& box) {
    const unsigned buttons = box.type & kMessageBoxButtonMask;
    // What to do with a capture no place took: the report says what became of it.
    if (asked_ > 0 && buttons == MB_SAVEDISCARDKEEP) return false;
    // Whether to save the capture under way before the ports close: it is saved, and said where.
    if (buttons == MB_YESNOCANCEL && box.text.starts_with(kSaveQuestion)) return false;
    // Tested before pending_, because the first capture's place can still be pending when a later
    // one fails. The box belongs to the latest save, and taking it for the first would give up a
    // file that was written.
    if (laterPending_ && box.caption == kSaveFailureCaption) {
        failures_.push_back("saving to " + later_.back().place.shown + " failed (" + std::string(kSaveFailureCaption) +
                            ": " + firstLine(box.text) + ")");
        later_.pop_back();
        laterPending_ = false;
        laterBesideFailed_ = true;
        return false;
    }
    if (!pending_ || box.caption != kSaveFailureCaption) return true;
    failures_.push_back("saving to " + places_[*pending_]->shown + " failed (" +
                        std::string(kSaveFailureCaption) + ": " + firstLine(box.text) + ")");
    // With the place released, the next dialog counts as another try for the same capture and gets
    // the next place in the list.
    pending_.reset();
    return false;
}

// The absence of an error box does not prove the save, so the file is looked at again: it has to
// be there and hold as many bytes as were received.
bool SaveAttempt::written(const Target& file) {
    const std::optional<PathFacts> facts = lookAt(file.path);
    if (!facts) {
        failures_.push_back(file.shown + " was not there after the save");
        return false;
    }
    // Written through a link or in place, the file is what it was; only a regular file's size
    // says what it holds.
    const auto expected = static_cast<std::uint64_t>(bytes_);
    if (facts->regular && facts->size != expected) {
        failures_.push_back(file.shown + " holds " + std::to_string(facts->size) + " of the " +
                            std::to_string(expected) + " bytes received");
        return false;
    }
    return true;
}

bool SaveAttempt::copied(const Target& stream, const std::string& bytes) {
    std::uint64_t count = 0;
    std::string reason;
    bool ok = false;
    if (stream.kind == TargetKind::StandardOutput) {
        // Cleared so that the reason given below comes from this write and not from some earlier
        // call.
        errno = 0;
        standardOutput_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Output is buffered, so a full disk or a closed pipe may show only at the flush; the
        // state is therefore read after it. The stream does not tell how much went through, so the
        // count stays 0 on failure.
        standardOutput_.flush();
        ok = standardOutput_.good();
        if (ok) count = bytes.size();
        if (!ok) reason = errno != 0 ? std::strerror(errno) : "the output was refused";
    } else {
        ok = writeToDevice(stream,
                           std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                           count, reason);
    }
    if (!ok) {
        failures_.push_back("writing to " + stream.shown + " failed after " + std::to_string(count) + " of " +
                            std::to_string(bytes.size()) + " bytes: " + reason);
    }
    return ok;
}

bool SaveAttempt::wroteMidiFile(const Target& file, const std::string& bytes) {
    const std::span<const std::uint8_t> capture(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // The capture is split into its messages, since a Standard MIDI File stores each as an event.
    // The spans point into bytes and copy nothing, so bytes has to stay unchanged until the file's
    // contents are built.
    const requests::MessageList list = requests::listMessages(capture);
    std::vector<std::span<const std::uint8_t>> messages;
    messages.reserve(list.messages.size());
    for (const requests::ListedMessage& message : list.messages)
        messages.push_back(capture.subspan(message.offset, message.length));
    const std::optional<std::vector<std::uint8_t>> midi = files::writeStandardMidiFile(messages);
    if (!midi) {
        failures_.push_back("saving to " + file.shown + " failed: the capture is too large for a Standard MIDI File");
        return false;
    }
    noteExisting(file);
    const files::SafeWriteResult result = files::writeFileSafely(file.path, *midi);
    if (result.outcome != files::SafeWriteOutcome::Written) {
        failures_.push_back("saving to " + file.shown + " failed: " + result.reason);
        return false;
    }
    // The size is compared with the contents just built, not with bytes_: headers and event data
    // make the file differ in length from the raw capture, so written() cannot be used here.
    const std::optional<PathFacts> facts = lookAt(file.path);
    if (!facts || facts->size != midi->size()) {
        failures_.push_back(file.shown + " does not hold the Standard MIDI File written");
        return false;
    }
    return true;
}

// Completes the pending place and returns the one that holds the capture, or null when none does.
// Null also comes back when no save was under way or its failure box has already released it.
const Target* SaveAttempt::finish() {
    if (!pending_) return nullptr;
    const Target& place = *places_[*pending_];
    pending_.reset();
    // The core wrote this file itself, so only the check is left.
    if (!isCopied(place)) return written(place) ? &place : nullptr;

    const std::string file = streamFile(streamFolder_);
    std::string bytes;
    std::string reason;
    const bool read = readWholeFile(file, bytes, reason);
    // Removed whether or not the read worked; from here on the capture lives in memory only.
    removeFile(file);
    if (!read) {
        failures_.push_back("the capture for " + place.shown + " could not be read back: " + reason);
        return nullptr;
    }
    if (place.midiFile ? wroteMidiFile(place, bytes) : copied(place, bytes)) return &place;
    // The capture is still at hand: the places after this one get it.
    while (next_ < places_.size() || addRescue()) {
        const Target& other = *places_[next_++];
        if (isStream(other)) {
            if (copied(other, bytes)) return &other;
            continue;
        }
        if (const std::optional<std::string> problem = fileTargetProblem(other)) {
            failures_.push_back("cannot save to " + other.shown + ": " + *problem);
            continue;
        }
        if (other.midiFile) {
            if (wroteMidiFile(other, bytes)) return &other;
            continue;
        }
        noteExisting(other);
        // A raw file goes through the core's own writer, which takes a receive chain, so the bytes
        // are packed into blocks first.
        const CaptureFileResult result = writeCaptureFile(chainOf(bytes), other.path);
        if (result.outcome != CaptureFileOutcome::Written) {
            failures_.push_back("saving to " + other.shown + " failed: " + result.reason);
            continue;
        }
        if (written(other)) return &other;
    }
    return nullptr;
}

// Returns true only for a whole capture in its first place. Places are compared by address, so
// first has to be the very object from the list and not a copy of it.
bool reportSave(const SaveAttempt& attempt, const Target* saved, const Target& first,
                const SavePlaces& places, Console& console, bool partialCapture) {
    // Failures are printed even when a later place took the capture, so the user learns why it is
    // not where it was asked for.
    for (const std::string& failure : attempt.failures()) console.err << "pelk-cli: " << failure << '\n';
    if (saved == nullptr) return false;
    // A partial or diverted capture is announced on standard error, where it is seen even if a
    // script discards standard output. A dump diverted from a.syx reads "Saved 4104 bytes to b.syx
    // instead of a.syx".
    const bool elsewhere = partialCapture || saved != &first;
    std::ostream& out = places.messagesToStandardError || elsewhere ? console.err : console.out;
    out << "Saved " << attempt.bytes() << " bytes to " << saved->shown;
    if (saved != &first) out << " instead of " << first.shown;
    out << '\n';
    if (attempt.replaced(saved)) console.err << "pelk-cli: replaced " << saved->shown << '\n';
    return saved == &first && !partialCapture;
}

// Meant to follow reportSave(), since "after it" refers to the capture named there. These captures
// do not change the result of the run here; they are only announced.
void reportLaterSaves(const SaveAttempt& attempt, Console& console) {
    for (const SaveAttempt::LaterSave& later : attempt.laterSaves()) {
        console.err << "pelk-cli: " << later.bytes << " bytes more arrived after it; saved to " << later.place.shown
                    << '\n';
    }
}

}  // namespace pelk::cli
