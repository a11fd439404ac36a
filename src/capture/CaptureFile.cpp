/*
 * Turns a receive chain into a file, either as the raw bytes or as a Standard MIDI File. Both ways
 * hand their bytes to files::writeFileSafely and translate its outcome through resultOf; the MIDI
 * form first joins the blocks, since a message may run across a block's end.
 */
#include "capture/CaptureFile.h"

#include "files/SafeFile.h"
#include "files/StandardMidiFile.h"

#include <vector>

namespace pelk {

namespace {

CaptureFileResult resultOf(const files::SafeWriteResult& written) {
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

// Each message from its 0xF0 through its 0xF7, and each run of bytes between messages.
std::vector<std::span<const std::uint8_t>> messagesOf(std::span<const std::uint8_t> bytes) {
    // The spans point into bytes, which must outlive them. F0 01 F7 FE F0 02 F7 gives three
    // pieces: F0 01 F7, then FE, then F0 02 F7.
    std::vector<std::span<const std::uint8_t>> messages;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // An 0xF0 also closes a message that never got its 0xF7; i > start avoids an empty piece.
        if (bytes[i] == 0xF0 && i > start) {
            messages.push_back(bytes.subspan(start, i - start));
            start = i;
        }
        if (bytes[i] == 0xF7) {
            messages.push_back(bytes.subspan(start, i + 1 - start));
            start = i + 1;
        }
    }
    // An unfinished message at the end is kept as a last piece.
    if (start < bytes.size()) messages.push_back(bytes.subspan(start));
    return messages;
}

}  // namespace

CaptureFileResult writeCaptureFile(const ReceiveChain& chain, std::string_view path) {
    std::vector<std::span<const std::uint8_t>> pieces;
    pieces.reserve(chain.blocks.size());
    for (const ReceiveBlock& block : chain.blocks) {
        if (block.used == 0) continue;
        // The pieces are views of the blocks, so nothing is copied and the chain must stay
        // unchanged during the write.
        pieces.emplace_back(block.data.get(), block.used);
    }
    return resultOf(files::writeFileSafely(path, pieces, files::DeviceTargets::WriteCharacterDevices));
}

CaptureFileResult writeCaptureMidiFile(const ReceiveChain& chain, std::string_view path) {
    std::vector<std::uint8_t> bytes;
    for (const ReceiveBlock& block : chain.blocks) bytes.insert(bytes.end(), block.data.get(), block.data.get() + block.used);
    const std::optional<std::vector<std::uint8_t>> file = files::writeStandardMidiFile(messagesOf(bytes));
    // Found out before path is touched, hence NotCreated.
    if (!file) return {CaptureFileOutcome::NotCreated, "the capture is too large for a Standard MIDI File"};
    return resultOf(files::writeFileSafely(path, *file, files::DeviceTargets::WriteCharacterDevices));
}

}  // namespace pelk
