// Makes the ALSA sequencer refuse what a program sends, for the tests that a refusal reaches the
// user. Linked into a test, or loaded ahead of the library (LD_PRELOAD) into a program, it answers
// snd_seq_event_output_direct with -EPERM for every SysEx event after the first
// PELK_REFUSE_SYSEX_AFTER ones, and snd_midi_event_new with -ENOMEM while PELK_REFUSE_ENCODER is
// set; without them both calls go to the library.

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<long> sysExEvents{0};

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int snd_seq_event_output_direct(snd_seq_t* seq, snd_seq_event_t* event) {
    static const auto library = next<int (*)(snd_seq_t*, snd_seq_event_t*)>("snd_seq_event_output_direct");
    const char* after = std::getenv("PELK_REFUSE_SYSEX_AFTER");
    if (after != nullptr && event != nullptr && event->type == SND_SEQ_EVENT_SYSEX &&
        sysExEvents.fetch_add(1) >= std::atol(after)) {
        return -EPERM;
    }
    return library(seq, event);
}

extern "C" int snd_midi_event_new(size_t bufferSize, snd_midi_event_t** encoder) {
    static const auto library = next<int (*)(size_t, snd_midi_event_t**)>("snd_midi_event_new");
    if (std::getenv("PELK_REFUSE_ENCODER") != nullptr) return -ENOMEM;
    return library(bufferSize, encoder);
}

// The count of SysEx events starts again (for a test that sets PELK_REFUSE_SYSEX_AFTER anew).
extern "C" void pelkRefuseSendsRestart() { sysExEvents = 0; }
