#pragma once
// The chain of blocks that holds every captured byte since the last reset.

#include "core/MidiInterface.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pelk {

struct Capture;

// The bytes of one returned input buffer, copied to the start of the block; never topped up.
struct ReceiveBlock {
    std::unique_ptr<std::uint8_t[]> data;
    std::uint16_t capacity = 0;
    std::uint16_t used = 0;
};

struct ReceiveChain {
    std::vector<ReceiveBlock> blocks;  // blocks[0] is the first block
    std::size_t current = 0;           // index of currentBlock, always the last block
    // Memory for a block was refused: the capture keeps what it holds and takes no more bytes
    // until the next reset.
    bool outOfMemory = false;
};

// Empties the chain to one empty block of bufferSize bytes (made current), sets bytesReceived
// and expectedBytes to 0 and has the status bar's text say "Bytes Received 0", not yet shown.
// Always true.
bool resetReceiveChain(const Capture& capture);
// Releases every block; only a reset makes the chain usable again. Always true.
bool freeReceiveChain(const Capture& capture);
// Copies the returned buffer's bytes into currentBlock and adds them to bytesReceived; false
// when the chain cannot take them (they are dropped).
bool storeReceivedBytes(const Capture& capture, const midi::MidiHeader& header);
// Appends an empty block of inputBufferSize bytes and makes it current.
void extendReceiveChain(const Capture& capture);

}  // namespace pelk
