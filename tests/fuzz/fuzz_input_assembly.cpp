// The drivers' input assembly and staging under a byte stream interleaved with buffers queued,
// handed back, input started, stopped and reset, all decoded from the input. The model in
// InputModel.h checks that the bytes come out in order and nothing is invented, that a loss
// comes back at its place, and that bytes are lost only when the waiting queue is full: never
// when receive() is given no more than room(), and never behind the staging store.
// Input: a mode byte (bit 0: the bytes are SysEx events' rather than a stream; bit 1: they go
// through a staging store), the waiting queue's capacity, then operations.

#include "InputModel.h"

#include <cstdint>

using namespace pelk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader input(std::span(data, size));
    const std::uint8_t mode = input.byte();
    const auto origin = (mode & 1) != 0 ? driver::ByteOrigin::SysExEvent : driver::ByteOrigin::Stream;
    const bool staged = (mode & 2) != 0;
    const std::size_t capacity = 1 + input.byte() * 4;

    fuzz::InputModel model(origin, capacity);
    fuzz::StagedInput staging(model, origin);
    while (!input.done()) {
        const std::uint8_t code = input.byte() % 10;
        if (fuzz::bufferOperation(code, input, model)) continue;
        switch (code) {
        case 4: model.reset(); break;
        case 5:
        case 6: {
            const auto bytes = input.take(1 + input.byte() % 96);
            if (staged) {
                staging.append(bytes);
            } else {
                model.receive(bytes, origin);
            }
            break;
        }
        case 7:
            if (staged) {
                staging.markLoss();
            } else {
                model.markLoss(input.byte());
            }
            break;
        case 8:
            if (staged) staging.feed(input.byte() % 2 == 0 ? SIZE_MAX : input.byte());
            break;
        default:
            if (staged) staging.clear();
            break;
        }
    }
    staging.drainAll();
    model.finish();
    return 0;
}
