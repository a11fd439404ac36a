// The .syx loader on arbitrary file contents: it holds a file exactly when the file starts with
// 0xF0, and then holds every byte of it; otherwise it says so and holds nothing. The first byte
// of the input also picks a separator for separatorsToNulls, run over the rest as text.

#include "support/SimProgram.h"
#include "transmit/SyxFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::string& scratchName() {
    static std::string name;
    return name;
}

void removeScratchFile() { std::remove(scratchName().c_str()); }

// A file of this process's own in TMPDIR, so that processes fuzzing side by side never share one.
const std::filesystem::path& scratchFile() {
    static const std::filesystem::path path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelk-fuzz-syx-loader-XXXXXX.syx").string();
        const int descriptor = ::mkstemps(pattern.data(), 4);
        if (descriptor < 0) std::abort();
        ::close(descriptor);
        scratchName() = pattern;
        std::atexit(removeScratchFile);
        return std::filesystem::path(pattern);
    }();
    return path;
}

void checkSeparators(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const char separator = static_cast<char>(data[0]);
    std::vector<char> text(data + 1, data + size);
    text.push_back('\0');
    const std::size_t length = std::strlen(text.data());
    const std::vector<char> before = text;
    pelk::files::separatorsToNulls(text.data(), separator);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char expected = i <= length && before[i] == separator ? '\0' : before[i];
        if (text[i] != expected) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkSeparators(data, size);

    const std::filesystem::path& path = scratchFile();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    pelk::sim::SimProgram program;
    program.windows.scriptOpenFile(path.string());
    const bool loaded = pelk::loadSyxFile(program.app.transmit(), program.window());
    const pelk::LoadedFile& file = program.app.state.transmit.loadedFile;

    const bool valid = size > 0 && data[0] == 0xF0;
    if (loaded != valid) std::abort();
    if (loaded != (file.data != nullptr)) std::abort();
    if (loaded) {
        if (file.size != static_cast<std::int32_t>(size)) std::abort();
        if (std::memcmp(file.data, data, size) != 0) std::abort();
    }
    if (!loaded && program.windows.boxes().size() != 1) std::abort();
    if (std::string(program.app.state.settings.readWritePath.data()) != path.parent_path().string() + "/")
        std::abort();
    pelk::releaseLoadedFile(program.app.state.transmit);
    if (program.app.state.transmit.loadedFile.data != nullptr) std::abort();
    return 0;
}
