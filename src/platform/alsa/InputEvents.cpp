/*
 * Hands out a SysEx event's payload as a view, not a copy, so the bytes stay readable only while
 * the event's own buffer does.
 */
#include "platform/alsa/InputEvents.h"

namespace pelk::alsa {

std::span<const std::uint8_t> sysExBytesFor(const snd_seq_event_t& event, int port) {
    if (event.type != SND_SEQ_EVENT_SYSEX || event.dest.port != port) return {};
    if ((event.flags & SND_SEQ_EVENT_LENGTH_MASK) != SND_SEQ_EVENT_LENGTH_VARIABLE) return {};
    if (event.data.ext.len == 0 || event.data.ext.ptr == nullptr) return {};
    return {static_cast<const std::uint8_t*>(event.data.ext.ptr), event.data.ext.len};
}

}  // namespace pelk::alsa
