#include "midi/InputPort.h"
#include "app/App.h"
// STUB: replaced by the capture work.
namespace pelk {
int openInputPort(App& app, WindowHandle window) {
    midi::MidiInHandle in = 0;
    const auto status = app.midi.midiInOpen(in, static_cast<std::uint32_t>(static_cast<std::int32_t>(app.state.settings.inDevice)), window);
    if (status != 0) { showMidiError(app, window, status, MidiDirection::Input); return static_cast<int>(status); }
    app.state.midiIn = in;
    return 0;
}
bool buildInputBufferPool(App&, WindowHandle) { return true; }
bool requeueInputBuffer(App&, WindowHandle, midi::MidiHeader&) { return true; }
int closeInputPort(App&, WindowHandle) { return 0; }
void freeInputBufferPool(App&) {}
void onInputBufferReturned(App&, WindowHandle, LParam, bool) {}
}  // namespace pelk
