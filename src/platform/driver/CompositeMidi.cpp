/*
 * Presents several MIDI drivers as one by forwarding each call to the driver it belongs to. Calls
 * that name a device number go through route, which turns a position in the joined list into a
 * driver and that driver's own number. A successful open records the driver under the handle it
 * returned, and later calls look the handle up there until a successful close removes it. Handles
 * pass through unchanged, so the drivers must give out handles that differ from one another's.
 */
#include "platform/driver/CompositeMidi.h"

#include "platform/driver/HeaderRules.h"

#include <utility>

namespace pelk::driver {

using namespace midi;

// The order of this list fixes the joined numbering, as the counts and route walk it from front to
// back.
CompositeMidi::CompositeMidi(std::vector<std::unique_ptr<MidiInterface>> drivers) : drivers_(std::move(drivers)) {}

unsigned CompositeMidi::midiOutGetNumDevs() {
    // The counts are kept per driver, not just summed, because route needs them to find where each
    // driver's devices begin.
    outCounts_.clear();
    unsigned total = 0;
    for (auto& driver : drivers_) {
        outCounts_.push_back(driver->midiOutGetNumDevs());
        total += outCounts_.back();
    }
    return total;
}

unsigned CompositeMidi::midiInGetNumDevs() {
    inCounts_.clear();
    unsigned total = 0;
    for (auto& driver : drivers_) {
        inCounts_.push_back(driver->midiInGetNumDevs());
        total += inCounts_.back();
    }
    return total;
}

std::optional<CompositeMidi::Route> CompositeMidi::route(std::uint32_t device, bool output) {
    auto& counts = output ? outCounts_ : inCounts_;
    // The sizes differ until the first listing, which is then made here. Afterwards the kept
    // counts are used without asking again, so a number still means the device the caller saw
    // listed, even if a driver's devices have changed since.
    if (counts.size() != drivers_.size()) {
        if (output) midiOutGetNumDevs();
        else midiInGetNumDevs();
    }
    for (std::size_t i = 0; i < drivers_.size(); ++i) {
        // With counts 2 and 3, device 3 is not below 2, becomes 1, and is device 1 of the second
        // driver; device 5 runs past both and gives nullopt. Testing before subtracting keeps the
        // unsigned number from wrapping.
        if (device < counts[i]) return Route{drivers_[i].get(), device};
        device -= counts[i];
    }
    return std::nullopt;
}

// Gives nullptr for a handle that was not opened here or is already closed, which the callers turn
// into MMSYSERR_INVALHANDLE.
MidiInterface* CompositeMidi::outOwner(MidiOutHandle out) const {
    const auto found = outOwners_.find(out);
    return found == outOwners_.end() ? nullptr : found->second;
}

MidiInterface* CompositeMidi::inOwner(MidiInHandle in) const {
    const auto found = inOwners_.find(in);
    return found == inOwners_.end() ? nullptr : found->second;
}

MidiStatus CompositeMidi::midiOutGetDevCaps(std::uint32_t device, MidiOutCaps& caps) {
    const auto target = route(device, true);
    if (!target) return MMSYSERR_BADDEVICEID;
    // The driver gets its own device number, not the joined one.
    return target->driver->midiOutGetDevCaps(target->device, caps);
}

MidiStatus CompositeMidi::midiInGetDevCaps(std::uint32_t device, MidiInCaps& caps) {
    const auto target = route(device, false);
    if (!target) return MMSYSERR_BADDEVICEID;
    return target->driver->midiInGetDevCaps(target->device, caps);
}

MidiStatus CompositeMidi::midiOutOpen(MidiOutHandle& out, std::uint32_t device, WindowHandle window) {
    const auto target = route(device, true);
    if (!target) return MMSYSERR_BADDEVICEID;
    // Opening into a local leaves the caller's handle untouched on failure, and the owner is
    // recorded just for a port that did open.
    MidiOutHandle opened = 0;
    const auto status = target->driver->midiOutOpen(opened, target->device, window);
    if (status != MMSYSERR_NOERROR) return status;
    outOwners_[opened] = target->driver;
    out = opened;
    return MMSYSERR_NOERROR;
}

MidiStatus CompositeMidi::midiOutPrepareHeader(MidiOutHandle out, MidiHeader& header) {
    auto* owner = outOwner(out);
    // The handle leads to the same driver for preparing, sending and unpreparing, so a header
    // stays with the driver that prepared it as long as the caller keeps to one handle.
    return owner == nullptr ? MMSYSERR_INVALHANDLE : owner->midiOutPrepareHeader(out, header);
}

MidiStatus CompositeMidi::midiOutUnprepareHeader(MidiOutHandle out, MidiHeader& header) {
    auto* owner = outOwner(out);
    return owner == nullptr ? MMSYSERR_INVALHANDLE : owner->midiOutUnprepareHeader(out, header);
}

MidiStatus CompositeMidi::midiOutLongMsg(MidiOutHandle out, MidiHeader& header) {
    auto* owner = outOwner(out);
    return owner == nullptr ? MMSYSERR_INVALHANDLE : owner->midiOutLongMsg(out, header);
}

MidiStatus CompositeMidi::midiOutShortMsg(MidiOutHandle out, std::uint32_t message) {
    auto* owner = outOwner(out);
    return owner == nullptr ? MMSYSERR_INVALHANDLE : owner->midiOutShortMsg(out, message);
}

MidiStatus CompositeMidi::midiOutClose(MidiOutHandle out) {
    auto* owner = outOwner(out);
    if (owner == nullptr) return MMSYSERR_INVALHANDLE;
    const auto status = owner->midiOutClose(out);
    // A refused close keeps the entry, so the port can still be used and closed again later.
    if (status == MMSYSERR_NOERROR) outOwners_.erase(out);
    return status;
}

MidiStatus CompositeMidi::midiOutGetErrorText(MidiStatus status, char* text, unsigned capacity) {
    // The call carries no handle, so the driver is picked by what is open: the owner of the lowest
    // output handle, then of the lowest input handle. With no port open the shared text is used.
    if (!outOwners_.empty()) return outOwners_.begin()->second->midiOutGetErrorText(status, text, capacity);
    if (!inOwners_.empty()) return inOwners_.begin()->second->midiInGetErrorText(status, text, capacity);
    return copyErrorText(status, text, capacity);
}

MidiStatus CompositeMidi::midiInOpen(MidiInHandle& in, std::uint32_t device, WindowHandle window) {
    const auto target = route(device, false);
    if (!target) return MMSYSERR_BADDEVICEID;
    // Works as midiOutOpen does, with the input counts and the input owners; the two directions
    // share no state but the driver list.
    MidiInHandle opened = 0;
    const auto status = target->driver->midiInOpen(opened, target->device, window);
    if (status != MMSYSERR_NOERROR) return status;
    inOwners_[opened] = target->driver;
    in = opened;
    return MMSYSERR_NOERROR;
}

MidiStatus CompositeMidi::midiInPrepareHeader(MidiInHandle in, MidiHeader& header) {
    auto* owner = inOwner(in);
    return owner == nullptr ? MMSYSERR_INVALHANDLE : owner->midiInPrepareHeader(in, header);
}

MidiStatus CompositeMidi::midiInUnprepareHeader(MidiInHandle in, MidiHeader& header) {
    auto* owner = inOwner(in);
    return owner == nullptr ? MMSYSERR_INVALHANDLE : owner->midiInUnprepareHeader(in, header);
}

MidiStatus CompositeMidi::midiInAddBuffer(MidiInHandle in, MidiHeader& header) {
    auto* owner = inOwner(in);
    return owner == nullptr ? MMSYSERR_INVALHANDLE : owner->midiInAddBuffer(in, header);
}

MidiStatus CompositeMidi::midiInStart(MidiInHandle in) {
    auto* owner = inOwner(in);
    return owner == nullptr ? MMSYSERR_INVALHANDLE : owner->midiInStart(in);
}

MidiStatus CompositeMidi::midiInStop(MidiInHandle in) {
    auto* owner = inOwner(in);
    return owner == nullptr ? MMSYSERR_INVALHANDLE : owner->midiInStop(in);
}

MidiStatus CompositeMidi::midiInReset(MidiInHandle in) {
    auto* owner = inOwner(in);
    // Resetting leaves the owner entry in place, so the handle stays valid for unpreparing its
    // headers and for closing.
    return owner == nullptr ? MMSYSERR_INVALHANDLE : owner->midiInReset(in);
}

MidiStatus CompositeMidi::midiInClose(MidiInHandle in) {
    auto* owner = inOwner(in);
    if (owner == nullptr) return MMSYSERR_INVALHANDLE;
    const auto status = owner->midiInClose(in);
    // Erased after the driver agrees, as for outputs; dropping the entry earlier would cut the
    // caller off from a port that is still open.
    if (status == MMSYSERR_NOERROR) inOwners_.erase(in);
    return status;
}

MidiStatus CompositeMidi::midiInGetErrorText(MidiStatus status, char* text, unsigned capacity) {
    // The mirror of the output version: input owners are asked first, so a failed input call is
    // worded by an input's driver when one is open.
    if (!inOwners_.empty()) return inOwners_.begin()->second->midiInGetErrorText(status, text, capacity);
    if (!outOwners_.empty()) return outOwners_.begin()->second->midiOutGetErrorText(status, text, capacity);
    return copyErrorText(status, text, capacity);
}

}  // namespace pelk::driver
