#include "capture/HeldBoxes.h"

#include <utility>

namespace pelk {

void showWhenNoCaptureDialog(const Capture& capture, WindowHandle owner, std::string text, std::string_view caption,
                             unsigned type) {
    CaptureState& state = capture.state;
    state.heldBoxes.push_back(HeldBox{owner, std::move(text), std::string(caption), type});
    showHeldBoxes(capture);
}

void showHeldBoxes(const Capture& capture) {
    CaptureState& state = capture.state;
    // A box shown here may let a notification bring another: it joins the queue and comes next.
    while (!state.modalOpen && !state.showingHeldBox && !state.heldBoxes.empty()) {
        const HeldBox box = std::move(state.heldBoxes.front());
        state.heldBoxes.pop_front();
        state.showingHeldBox = true;
        capture.ports.windows.messageBox(box.owner, box.text, box.caption, box.type);
        state.showingHeldBox = false;
    }
}

}  // namespace pelk
