#pragma once
// Raw .syx files: loading one into the LoadedFile, and the filter lists of the file dialogs.

#include "app/Messages.h"

#include <array>
#include <cstdint>
#include <memory>

namespace pelk {

struct App;

struct LoadedFile {
    std::unique_ptr<std::uint8_t[]> block;
    std::uint8_t* data = nullptr;  // set exactly while a file is held
    std::int32_t size = 0;
};

// The buffers the open and save dialogs share for the whole run.
struct FileDialogBuffers {
    std::array<char, 512> fileName{};
    std::array<char, 40> customFilter{};  // starts as "SysEx Files|*.syx|"
};

bool loadSyxFile(App& app, WindowHandle owner);
void releaseLoadedFile(App& app);
void separatorsToNulls(char* text, char separator);

}  // namespace pelk
