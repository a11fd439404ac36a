/*
 * Keeps the remap switch and, before a dump goes out, rewrites its destination in place. The
 * dump's own values are read into the selection and the working template, a dialog edits them, and
 * the result is written back over the same header bytes. True also covers files with nothing to
 * remap, which go out unchanged.
 */
#include "transmit/Remap.h"

#include <cstddef>
#include <span>

#include "core/Commands.h"
#include "transmit/SyxFile.h"

namespace pelk {

void onRemapCommand(const Transmit& transmit, MenuHandle menu, unsigned command) {
    const bool on = command == kCommandRemapOn;
    transmit.ports.windows.checkMenuItem(menu, kCommandRemapOn, on);
    transmit.ports.windows.checkMenuItem(menu, kCommandRemapOff, !on);
    transmit.state.remapOnSend = on ? 1 : 0;
}

bool remapLoadedFile(const Transmit& transmit, WindowHandle owner) {
    LoadedFile& file = transmit.state.loadedFile;
    if (file.data == nullptr || file.size <= 0) return true;
    const std::span<std::uint8_t> whole{file.data, static_cast<std::size_t>(file.size)};

    const instruments::RemapRule* rule = instruments::remapRule(transmit.instruments, whole);
    if (rule == nullptr) return true;
    const instruments::Instrument& instrument = *instruments::recognise(transmit.instruments, whole).instrument;
    const instruments::Request* request = instrument.request(rule->request);
    if (request == nullptr) return true;
    const std::span<std::uint8_t> header = whole.first(rule->extent());

    Selection& selection = transmit.selection;
    const std::span<std::uint8_t> working = transmit.requestDialogs.workingTemplate(instrument, *request);
    instruments::RemapValues values{selection.number, selection.channel};
    // Runs before the dialog so that it opens on what the dump holds, not on what an earlier
    // request left behind.
    instruments::remapRead(*rule, header, values, working);
    selection.number = values.number;
    selection.channel = values.channel;
    const std::intptr_t answer = transmit.requestDialogs.runRequestDialog(instrument, *request, owner, kRemapDialogTitle);
    // The dialog's own loop may have let the output port close, which releases the file.
    if (file.data != whole.data()) return false;
    if (answer == 0) {
        releaseLoadedFile(transmit.state);
        return false;
    }
    // header is a view into the loaded file, so this changes the bytes that will be sent; those
    // past rule->extent() stay as they are.
    instruments::remapWrite(*rule, header, {selection.number, selection.channel}, working);
    return true;
}

}  // namespace pelk
