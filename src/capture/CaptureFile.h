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

// Writes each block's used bytes in chain order to path. A regular file (or none) at path is
// replaced only once every byte has been written to a new file beside it; anything else there
// (a device, say) is written directly.
CaptureFileResult writeCaptureFile(const ReceiveChain& chain, std::string_view path);

}  // namespace pelk
