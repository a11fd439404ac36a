// The bytes the ALSA driver takes from a sequencer event: a SysEx event's data, for its input
// port only.

#include <gtest/gtest.h>

#include <vector>

#include "platform/alsa/InputEvents.h"

namespace pelk::alsa {
namespace {

constexpr int kPort = 2;

TEST(AlsaInputEvents, OnlyASysExEventForTheInputPortBringsBytes) {
    std::vector<std::uint8_t> data = {0xF0, 0x43, 0x10, 0xF7};
    snd_seq_event_t sysEx{};
    snd_seq_ev_set_sysex(&sysEx, static_cast<unsigned>(data.size()), data.data());
    sysEx.dest.port = kPort;
    const auto bytes = sysExBytesFor(sysEx, kPort);
    EXPECT_EQ(bytes.data(), data.data());
    EXPECT_EQ(bytes.size(), data.size());

    snd_seq_event_t otherPort = sysEx;
    otherPort.dest.port = kPort + 1;
    snd_seq_event_t note{};
    snd_seq_ev_set_noteon(&note, 0, 60, 100);
    note.dest.port = kPort;
    snd_seq_event_t fixedLength = sysEx;  // a SysEx type whose data is not outside the event
    fixedLength.flags = SND_SEQ_EVENT_LENGTH_FIXED;
    fixedLength.data.ext.ptr = nullptr;
    fixedLength.data.ext.len = 0x7FFFFFFF;
    for (const snd_seq_event_t* event : {&otherPort, &note, &fixedLength}) {
        EXPECT_TRUE(sysExBytesFor(*event, kPort).empty());
    }
}

}  // namespace
}  // namespace pelk::alsa
