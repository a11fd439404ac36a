#pragma once
// The stand-in's answers to the requests of instrument descriptions, in the shape each request's
// reply declares: what lets a description be tried without the instrument.

#include <cstdint>
#include <span>
#include <vector>

#include "instruments/Instrument.h"

namespace pelk::instrument {

// The dump a described instrument would send for message: the request it renders to (the values
// its fields read back from it), answered with as many bytes as its reply's size says (by its
// fields' values where the size depends on one), that many messages, a message and then one its
// end pattern matches, or for an unknown size one message of 64 bytes. Each message is F0, the
// instrument's manufacturer ID, data bytes seeded by the request, F7. None when no request of the
// instruments renders to message.
std::vector<std::vector<std::uint8_t>> describedAnswer(std::span<const instruments::Instrument> instruments,
                                                       std::span<const std::uint8_t> message);
// The longest request of the instruments, in bytes.
std::size_t longestRequest(std::span<const instruments::Instrument> instruments);

}  // namespace pelk::instrument
