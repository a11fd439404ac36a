/*
 * Supplies a MIDI transport with one silent input and no output, and adds it to a MIDI front that
 * lists no input device, so that opening an input succeeds.
 */
#include "NullInput.h"

#include "platform/driver/MidiFront.h"
#include "platform/driver/Transport.h"

#include <memory>
#include <string>
#include <vector>

namespace pelk::cli {

namespace {

using driver::TransportResult;

// One input device on which nothing ever arrives, and no output.
class NullInput final : public driver::Transport {
public:
    // The host is not kept, because there is never a message to hand it.
    void attach(driver::TransportHost&) override {}
    driver::TransportTraits traits() const override {
        driver::TransportTraits traits;
        traits.output = driver::OutputStyle::WholeMessages;
        return traits;
    }
    std::vector<std::string> outputNames() override { return {}; }
    std::vector<std::string> inputNames() override { return {std::string(kNullInputName)}; }
    TransportResult openOutput(std::size_t) override { return TransportResult::failure(midi::MMSYSERR_BADDEVICEID); }
    void closeOutput() override {}
    TransportResult openInput(std::size_t) override { return TransportResult::success(); }
    void closeInput() override {}
    TransportResult sendShort(const driver::ShortMessageBytes&) override {
        return TransportResult::failure(midi::MMSYSERR_NOTSUPPORTED);
    }
};

}  // namespace

bool addNullInput(midi::MidiInterface& midi) {
    // Only a MidiFront can take another transport; a different MidiInterface is left as it is. The
    // front owns the transport once it is added.
    auto* front = dynamic_cast<driver::MidiFront*>(&midi);
    if (front == nullptr || midi.midiInGetNumDevs() != 0) return false;
    front->addTransport(std::make_unique<NullInput>());
    return true;
}

}  // namespace pelk::cli
