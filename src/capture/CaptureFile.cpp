#include "capture/CaptureFile.h"

#include "files/SafeFile.h"

#include <vector>

namespace pelk {

CaptureFileResult writeCaptureFile(const ReceiveChain& chain, std::string_view path) {
    std::vector<std::span<const std::uint8_t>> pieces;
    pieces.reserve(chain.blocks.size());
    for (const ReceiveBlock& block : chain.blocks) {
        if (block.used == 0) continue;
        pieces.emplace_back(block.data.get(), block.used);
    }
    const files::SafeWriteResult written =
        files::writeFileSafely(path, pieces, files::DeviceTargets::WriteCharacterDevices);
    switch (written.outcome) {
        case files::SafeWriteOutcome::Written:
            return {};
        case files::SafeWriteOutcome::Refused:
            return {CaptureFileOutcome::NotCreated, written.reason};
        case files::SafeWriteOutcome::NotWritten:
            break;
    }
    return {CaptureFileOutcome::NotWritten, written.reason};
}

}  // namespace pelk
