#pragma once
// Writing the receive chain to a raw .syx file without ever destroying the file it replaces.

#include "capture/ReceiveChain.h"

#include <string>
#include <string_view>

namespace pelk {

enum class CaptureFileOutcome { Written, NotCreated, NotWritten };

struct CaptureFileResult {
    CaptureFileOutcome outcome = CaptureFileOutcome::Written;
    std::string reason;  // the system's words for a failure
};

// True for the names a capture is saved under: .syx, .mid and .midi, in any case.
bool isCaptureFileName(std::string_view name);

// Both writers first remove the temporary files that a save of a capture killed half-way left
// in the target's folder (".<name>.syx." and six letters or digits), as the settings store does
// with its own.
// Writes each block's used bytes in chain order to path, keeping what stood there: a link stays
// a link, a replaced file keeps its mode and owner, and the older file survives a failed write.
// NotCreated means nothing was changed (a file this user may not write, a pipe, a folder, a
// missing folder); a character device such as /dev/null is written directly.
CaptureFileResult writeCaptureFile(const ReceiveChain& chain, std::string_view path);
// The same for a format-0 Standard MIDI File with one SysEx event per message (bytes outside a
// message are an event of their own), written as safely; reading it back gives the bytes unchanged.
CaptureFileResult writeCaptureMidiFile(const ReceiveChain& chain, std::string_view path);

}  // namespace pelk
