#include "capture/ReceiveChain.h"

#include "app/App.h"
#include "app/StatusBar.h"

#include <algorithm>
#include <cstring>

namespace pelk {

namespace {

// Tells the user once per capture that it has stopped growing.
void reportNoMemory(App& app) {
    app.state.receiveChain.outOfMemory = true;
    app.windows.messageBox(app.state.mainWindow,
                           "There is not enough memory to go on capturing. The bytes received so far are "
                           "kept; bytes that arrive from now on are lost until the capture is saved or "
                           "cleared.",
                           "Memory Error", MB_OK | MB_ICONWARNING);
}

// An empty block of inputBufferSize bytes; one without data when the memory was refused.
ReceiveBlock makeBlock(App& app) {
    const std::uint32_t size = app.state.settings.inputBufferSize;
    ReceiveBlock block;
    if (!app.memory.admit(size)) return block;
    block.data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    block.capacity = static_cast<std::uint16_t>(size);
    return block;
}

}  // namespace

bool resetReceiveChain(App& app) {
    AppState& state = app.state;
    ReceiveChain& chain = state.receiveChain;
    chain.blocks.clear();
    chain.outOfMemory = false;
    state.capture.lossReported = false;
    chain.blocks.push_back(makeBlock(app));
    chain.current = 0;
    state.bytesReceived = 0;
    state.expectedBytes = 0;
    resetStatusText(app);
    if (!chain.blocks.front().data) reportNoMemory(app);
    return true;
}

bool freeReceiveChain(App& app) {
    ReceiveChain& chain = app.state.receiveChain;
    chain.blocks.clear();
    chain.blocks.shrink_to_fit();
    chain.current = 0;
    return true;
}

bool storeReceivedBytes(App& app, const midi::MidiHeader& header) {
    ReceiveChain& chain = app.state.receiveChain;
    if (chain.outOfMemory || chain.current >= chain.blocks.size()) return false;
    ReceiveBlock& block = chain.blocks[chain.current];
    if (!block.data) return false;
    const std::uint32_t count =
        std::min({header.dwBytesRecorded, header.dwBufferLength, static_cast<std::uint32_t>(block.capacity)});
    if (count == 0) return false;
    app.state.bytesReceived += static_cast<std::int32_t>(count);
    block.used = static_cast<std::uint16_t>(count);
    std::memcpy(block.data.get(), header.lpData, count);
    return true;
}

void extendReceiveChain(App& app) {
    ReceiveChain& chain = app.state.receiveChain;
    if (chain.outOfMemory) return;
    if (!app.memory.admit(sizeof(ReceiveBlock))) {
        reportNoMemory(app);
        return;
    }
    ReceiveBlock block = makeBlock(app);
    if (!block.data) {
        reportNoMemory(app);
        return;
    }
    chain.blocks.push_back(std::move(block));
    chain.current = chain.blocks.size() - 1;
}

}  // namespace pelk
