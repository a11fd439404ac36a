#pragma once
// The ALSA sequencer as a MIDI transport: every port other programs and devices offer is a
// device (the sequencer's own System client and this program's client left out), named by its
// port name. Output goes out as SysEx events of at most 256 bytes sent direct, at the times the
// front's pacer gives. The sequencer's announcements tell when a device a port is connected to
// goes (MM_MIDI_LOST, once every byte read before the news is handed over) and when a device of
// the same name comes again: the port connects to it and MM_MIDI_BACK is posted. Each port goes
// and comes back on its own. Ports that share a name are named by their client, their name and
// their place among the ports of that name, which stay the same from run to run.

#include "core/WindowSystem.h"
#include "core/MidiInterface.h"
#include "platform/driver/MidiFront.h"
#include "platform/driver/Transport.h"

#include <memory>
#include <string>

namespace pelk::alsa {

// The sequencer as a transport, on a sequencer client of its own with a reading thread that
// copies what the kernel holds and hands the front only what it can take without a loss; and
// what became of opening the client.
struct AlsaOpening {
    std::unique_ptr<driver::Transport> transport;  // with empty device lists without a sequencer
    bool available = false;                        // the sequencer client is open
    std::string problem;  // why the client could not be opened, in ALSA's words; empty when it
                          // is open or when there is no sequencer at all
    int clientId = -1;    // this program's sequencer client number, -1 without a sequencer
};

// Opens a sequencer client named clientName and makes the transport on it.
AlsaOpening openAlsaTransport(std::string clientName = "Pelk");

// The MIDI interface on the ALSA sequencer alone.
class AlsaMidi final : public driver::MidiFront {
public:
    // Opens a sequencer client; without a sequencer the device lists stay empty.
    explicit AlsaMidi(MessageQueue& queue, std::string clientName = "Pelk");

    // True when the sequencer client is open.
    bool available() const { return available_; }
    // Why the sequencer client could not be opened; empty when it is open or there is none.
    const std::string& openProblem() const { return problem_; }
    // This program's sequencer client number, -1 without a sequencer.
    int clientId() const { return clientId_; }

private:
    bool available_ = false;
    std::string problem_;
    int clientId_ = -1;
};

inline constexpr const char* kSequencerDevice = "/dev/snd/seq";

// What a look at the sequencer device found.
struct SequencerProbe {
    bool present = false;  // the device is there (or cannot even be looked at)
    bool usable = false;   // it opens for reading and writing
    std::string problem;   // when present and not usable: why, with the system's reason
};

// Looks at the sequencer device without keeping it open.
SequencerProbe probeSequencer(const char* device = kSequencerDevice);
// True when the ALSA sequencer device can be opened.
bool alsaSequencerAvailable();

}  // namespace pelk::alsa
