/*
 * Turns a receive chain into a file, either as its raw bytes or as a Standard MIDI File, and
 * leaves the writing to files::writeFileSafely. Each writer gathers the bytes of the blocks in
 * chain order, and resultOf translates the outcome of the write into the capture's own terms.
 */
#include "capture/CaptureFile.h"

#include "files/SafeFile.h"
#include "files/StandardMidiFile.h"

#include <algorithm>
#include <cctype>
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
    // The pieces are views into bytes, which must outlive them, and joined in order they give the
    // input back. 01 F0 02 F7 03 becomes 01, then F0 02 F7, then 03; a 0xF0 inside an unfinished
    // message closes that piece and begins another.
    std::vector<std::span<const std::uint8_t>> messages;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 0xF0 && i > start) {
            messages.push_back(bytes.subspan(start, i - start));
            start = i;
        }
        if (bytes[i] == 0xF7) {
            messages.push_back(bytes.subspan(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < bytes.size()) messages.push_back(bytes.subspan(start));
    return messages;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view end) {
    // Without this test the range below would begin before the text. Just the text's characters
    // are lowered, so end has to be given in lower case.
    if (text.size() < end.size()) return false;
    return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char lower, char c) { return std::tolower(static_cast<unsigned char>(c)) == lower; });
}

// The temporary files that a save of a capture killed half-way left in the folder where path
// is written; settings and other programs' files are left alone.
void removeStaleCaptureTemporaries(std::string_view path) {
    int error = 0;
    const std::string target = files::finalTarget(path, error);
    // The cleaning is skipped when the target cannot be resolved; the write that follows is still
    // tried.
    if (error != 0) return;
    const std::size_t separator = target.find_last_of("/\\");
    const std::string folder = separator == std::string::npos ? std::string(".") : target.substr(0, separator + 1);
    files::removeStaleTemporaries(folder, isCaptureFileName);
}

}  // namespace

bool isCaptureFileName(std::string_view name) {
    return endsWithIgnoringCase(name, ".syx") || endsWithIgnoringCase(name, ".mid") || endsWithIgnoringCase(name, ".midi");
}

CaptureFileResult writeCaptureFile(const ReceiveChain& chain, std::string_view path) {
    removeStaleCaptureTemporaries(path);
    // The pieces point into the chain's blocks without copying, so the chain must stay unchanged
    // until the write returns.
    std::vector<std::span<const std::uint8_t>> pieces;
    pieces.reserve(chain.blocks.size());
    for (const ReceiveBlock& block : chain.blocks) {
        if (block.used == 0) continue;
        pieces.emplace_back(block.data.get(), block.used);
    }
    return resultOf(files::writeFileSafely(path, pieces, files::DeviceTargets::WriteCharacterDevices));
}

CaptureFileResult writeCaptureMidiFile(const ReceiveChain& chain, std::string_view path) {
    removeStaleCaptureTemporaries(path);
    std::vector<std::uint8_t> bytes;
    // A message can run across a block's edge, so the blocks are joined before messagesOf looks
    // for its ends.
    for (const ReceiveBlock& block : chain.blocks) bytes.insert(bytes.end(), block.data.get(), block.data.get() + block.used);
    const std::optional<std::vector<std::uint8_t>> file = files::writeStandardMidiFile(messagesOf(bytes));
    if (!file) return {CaptureFileOutcome::NotCreated, "the capture is too large for a Standard MIDI File"};
    return resultOf(files::writeFileSafely(path, *file, files::DeviceTargets::WriteCharacterDevices));
}

}  // namespace pelk
