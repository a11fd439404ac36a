/*
 * Keeps the captured bytes as a list of blocks, one for each input buffer stored. A reset leaves
 * one empty block, a store fills the current block, and an extension appends the next. An
 * extension must come between two stores, or the second overwrites the first while bytesReceived
 * counts both. Once memory is refused, stores and extensions do nothing until a reset.
 */
#include "capture/ReceiveChain.h"

#include "capture/Capture.h"
#include "capture/HeldBoxes.h"

#include <algorithm>
#include <cstring>

namespace pelk {

namespace {

// Tells the user once per capture that it has stopped growing.
void reportNoMemory(const Capture& capture) {
    // Set before the box is shown, since notifications handled while it is open must already find
    // the chain closed.
    capture.state.receiveChain.outOfMemory = true;
    showWhenNoCaptureDialog(capture, capture.mainWindow,
                                     "There is not enough memory to go on capturing. The bytes received so far are "
                                     "kept; bytes that arrive from now on are lost until the capture is saved or "
                                     "cleared.",
                                     "Memory Error", MB_OK | MB_ICONWARNING);
}

// An empty block of inputBufferSize bytes; one without data when the memory was refused.
ReceiveBlock makeBlock(const Capture& capture) {
    const std::uint32_t size = capture.bufferSize;
    ReceiveBlock block;
    if (!capture.ports.memory.admit(size)) return block;
    // The bytes start uninitialized, so only the first used bytes of a block mean anything.
    block.data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    block.capacity = static_cast<std::uint16_t>(size);
    return block;
}

}  // namespace

bool resetReceiveChain(const Capture& capture) {
    CaptureState& state = capture.state;
    ReceiveChain& chain = state.receiveChain;
    chain.blocks.clear();
    chain.outOfMemory = false;
    state.lossReported = false;
    state.keptBlocks = 0;
    // Pushed even when its memory was refused, so that front() below and index 0 stay valid.
    chain.blocks.push_back(makeBlock(capture));
    chain.current = 0;
    state.bytesReceived = 0;
    state.expectedBytes = 0;
    capture.host.showReceivedCount(0, false);
    if (!chain.blocks.front().data) reportNoMemory(capture);
    return true;
}

bool freeReceiveChain(const Capture& capture) {
    ReceiveChain& chain = capture.state.receiveChain;
    chain.blocks.clear();
    chain.blocks.shrink_to_fit();
    chain.current = 0;
    return true;
}

bool storeReceivedBytes(const Capture& capture, const midi::MidiHeader& header) {
    ReceiveChain& chain = capture.state.receiveChain;
    // After freeReceiveChain both current and size are 0, so the bytes are dropped here.
    if (chain.outOfMemory || chain.current >= chain.blocks.size()) return false;
    ReceiveBlock& block = chain.blocks[chain.current];
    if (!block.data) return false;
    // With 300 bytes recorded, a buffer length of 256 and a capacity of 256, 256 are copied.
    const std::uint32_t count =
        std::min({header.dwBytesRecorded, header.dwBufferLength, static_cast<std::uint32_t>(block.capacity)});
    if (count == 0) return false;
    capture.state.bytesReceived += static_cast<std::int32_t>(count);
    block.used = static_cast<std::uint16_t>(count);
    std::memcpy(block.data.get(), header.lpData, count);
    return true;
}

void extendReceiveChain(const Capture& capture) {
    ReceiveChain& chain = capture.state.receiveChain;
    if (chain.outOfMemory) return;
    if (!capture.ports.memory.admit(sizeof(ReceiveBlock))) {
        reportNoMemory(capture);
        return;
    }
    ReceiveBlock block = makeBlock(capture);
    // On a refusal current still names the last filled block; outOfMemory keeps a later store from
    // overwriting it.
    if (!block.data) {
        reportNoMemory(capture);
        return;
    }
    chain.blocks.push_back(std::move(block));
    chain.current = chain.blocks.size() - 1;
}

}  // namespace pelk
