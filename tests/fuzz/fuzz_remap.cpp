// Remap On Send over arbitrary file headers, with the dialog answered from the input: nothing is
// read or written past the loaded file (the sanitizers see to that), only bytes 2 to 6 can
// change, and a cancelled dialog, or an answer its dialog refuses with a box (a value outside its
// field's range), sends nothing.
// Input: a flags byte (bit 7 answers OK, bit 3 is prophecyBankMode, the rest picks the speed),
// the number and the channel to type, a byte of which check boxes and radio buttons to click,
// then the file, whose first byte is made 0xF0 so that it loads.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/SimProgram.h"
#include "resources/Resources.h"

namespace {

constexpr unsigned kTransmitCommand = 40006;
constexpr unsigned kRemapOnCommand = 40009;
constexpr std::size_t kAnswerBytes = 4;

std::filesystem::path& scratchFolder() {
    static std::filesystem::path folder;
    return folder;
}

void removeScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(scratchFolder(), ignored);
}

const std::string& scratchFile() {
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelk-fuzz-remap-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        scratchFolder() = pattern;
        std::atexit(removeScratchFolder);
        return pattern + "/input.syx";
    }();
    return path;
}

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kAnswerBytes + 1) return 0;
    const std::uint8_t flags = data[0];
    const std::int32_t number = static_cast<std::int8_t>(data[1]) * 3;
    const std::int32_t channel = static_cast<std::int8_t>(data[2]);
    const std::uint8_t clicks = data[3];
    std::vector<std::uint8_t> file(data + kAnswerBytes, data + size);
    file[0] = 0xF0;
    {
        std::ofstream out(scratchFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }

    pelk::sim::SimProgram program;
    if (!program.start()) return 0;
    program.app.state.settings.speedIndex = static_cast<std::int16_t>(flags % 7);
    program.app.state.requests.prophecyBankMode = (flags >> 3) & 1;
    program.app.state.selection.number = number;
    program.app.state.selection.channel = channel;
    program.command(kRemapOnCommand);

    const bool answerOk = (flags & 0x80) != 0;
    program.windows.scriptDialog([&](pelk::sim::DialogSession& dialog) {
        int clickBit = 0;
        for (const pelk::resources::DialogControl& control : dialog.dialogTemplate().controls) {
            using pelk::resources::ControlKind;
            if (control.kind == ControlKind::Edit && control.id == 1018 && dialog.enabled(1018))
                dialog.type(1018, std::to_string(number));
            if (control.kind == ControlKind::Edit && control.id == 1017)
                dialog.type(1017, std::to_string(channel + 1));
            if ((control.kind == ControlKind::AutoCheckBox || control.kind == ControlKind::AutoRadioButton) &&
                ((clicks >> (clickBit++ & 7)) & 1) != 0)
                dialog.click(control.id);
        }
        if (answerOk)
            dialog.ok();
        else
            dialog.cancel();
    });
    program.windows.scriptOpenFile(scratchFile());
    program.command(kTransmitCommand);

    const auto& dialogs = program.windows.dialogs();
    check(dialogs.size() <= 1);
    const auto& messages = program.midi.longMessages();
    check(program.app.state.transmit.loadedFile.data == nullptr);
    check(!program.windows.progressBarExists());
    const bool refused = !program.windows.boxes().empty();
    if (!dialogs.empty() && (!answerOk || refused)) {
        check(messages.empty());
        return 0;
    }

    std::vector<std::uint8_t> sent;
    for (const auto& message : messages) sent.insert(sent.end(), message.begin(), message.end());
    check(sent.size() == file.size());
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (i < 2 || i > 6) check(sent[i] == file[i]);
    }
    if (dialogs.empty()) check(sent == file);
    return 0;
}
