#pragma once
// The chain of blocks that holds every captured byte since the last reset.

#include "midi/MidiInterface.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pelk {

struct App;

struct ReceiveBlock {
    std::unique_ptr<std::uint8_t[]> data;
    std::uint16_t capacity = 0;
    std::uint16_t used = 0;
};

struct ReceiveChain {
    std::vector<ReceiveBlock> blocks;  // blocks[0] is the first block
    std::size_t current = 0;           // index of currentBlock
};

bool resetReceiveChain(App& app);
bool freeReceiveChain(App& app);
void storeReceivedBytes(App& app, const midi::MidiHeader& header);
void extendReceiveChain(App& app);

}  // namespace pelk
