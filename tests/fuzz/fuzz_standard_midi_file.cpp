// The Standard MIDI File reader on arbitrary bytes: it gives events or an error, never both;
// what it reads, written again as a format-0 file and read back, gives the same bytes.

#include "files/StandardMidiFile.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto contents = pelk::files::readStandardMidiFile(std::span(data, size), error);
    if (!contents) {
        check(!error.empty());
        return 0;
    }
    check(contents->format <= 2);
    const std::vector<std::uint8_t> joined = pelk::files::joinedSysEx(*contents);
    std::vector<std::span<const std::uint8_t>> events(contents->sysEx.begin(), contents->sysEx.end());
    const auto written = pelk::files::writeStandardMidiFile(events);
    check(written.has_value());
    std::string again;
    const auto back = pelk::files::readStandardMidiFile(*written, again);
    check(back.has_value() && back->format == 0 && back->tracks == 1 && back->ignoredEvents == 0);
    check(pelk::files::joinedSysEx(*back) == joined);
    return 0;
}
