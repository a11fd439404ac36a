// The ALSA driver's input: sequencer events decoded into bytes, staged, and fed to the input
// assembler in bounded batches as its reading thread does, interleaved with the buffer operations
// and losses (an overflowed kernel pool) decoded from the input. Only the bytes of SysEx events
// with their data outside the event, addressed to the input port, are taken; the model in
// InputModel.h checks what comes out of the assembler.
// Input: the batch size, then operations; an event is a kind byte, a length and its bytes.

#include "InputModel.h"
#include "platform/alsa/InputEvents.h"

#include <cstdint>
#include <cstring>

using namespace pelk;

namespace {

constexpr int kInputPort = 3;

snd_seq_event_t eventFrom(fuzz::Reader& input, std::vector<std::uint8_t>& body) {
    const std::uint8_t kind = input.byte();
    const auto bytes = input.take(input.byte() % 128);
    body.assign(bytes.begin(), bytes.end());
    snd_seq_event_t event{};
    event.type = SND_SEQ_EVENT_SYSEX;
    event.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
    event.dest.port = kInputPort;
    event.data.ext.len = static_cast<unsigned>(body.size());
    event.data.ext.ptr = body.data();
    switch (kind % 8) {
    case 5: event.dest.port = kInputPort + 1; break;
    case 6: event.type = SND_SEQ_EVENT_NOTEON; [[fallthrough]];
    case 7:
        // Data held in the event itself: its bytes are anything.
        event.flags = SND_SEQ_EVENT_LENGTH_FIXED;
        if (!body.empty()) std::memcpy(&event.data, body.data(), std::min(body.size(), sizeof event.data));
        break;
    default: break;
    }
    if (kind >= 0xF0) event.type = SND_SEQ_EVENT_USR_VAR0;
    return event;
}

bool carriesSysEx(const snd_seq_event_t& event) {
    return event.type == SND_SEQ_EVENT_SYSEX && event.dest.port == kInputPort &&
           (event.flags & SND_SEQ_EVENT_LENGTH_MASK) == SND_SEQ_EVENT_LENGTH_VARIABLE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader input(std::span(data, size));
    const std::size_t batch = 1 + input.byte() * 16;

    fuzz::InputModel model(driver::ByteOrigin::SysExEvent, driver::kDefaultPendingCapacity);
    fuzz::StagedInput staging(model, driver::ByteOrigin::SysExEvent);
    std::vector<std::uint8_t> body;
    while (!input.done()) {
        const std::uint8_t code = input.byte() % 8;
        if (fuzz::bufferOperation(code, input, model)) continue;
        switch (code) {
        case 4: model.reset(); break;
        case 5: {
            const snd_seq_event_t event = eventFrom(input, body);
            const std::span<const std::uint8_t> bytes = alsa::sysExBytesFor(event, kInputPort);
            if (carriesSysEx(event)) {
                fuzz::check(bytes.data() == (body.empty() ? bytes.data() : body.data()));
                fuzz::check(bytes.size() == body.size());
            } else {
                fuzz::check(bytes.empty());
            }
            staging.append(bytes);
            break;
        }
        case 6: staging.markLoss(); break;
        default: staging.feed(batch); break;
        }
    }
    staging.drainAll();
    model.finish();
    return 0;
}
