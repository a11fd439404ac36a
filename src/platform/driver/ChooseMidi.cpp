#include "platform/driver/ChooseMidi.h"

#include "platform/driver/CompositeMidi.h"

#if defined(PELK_WITH_ALSA)
#include "platform/alsa/AlsaMidi.h"
#endif
#if defined(PELK_WITH_JACK)
#include "platform/jack/JackMidi.h"
#endif

#include <vector>

namespace pelk::driver {

std::unique_ptr<midi::MidiInterface> chooseMidi([[maybe_unused]] MessageQueue& queue) {
    std::vector<std::unique_ptr<midi::MidiInterface>> drivers;
    bool reachable = false;
#if defined(PELK_WITH_ALSA)
    if (alsa::alsaSequencerAvailable()) {
        auto driver = std::make_unique<alsa::AlsaMidi>(queue);
        reachable = reachable || driver->available();
        drivers.push_back(std::move(driver));
    }
#endif
#if defined(PELK_WITH_JACK)
    auto jackDriver = std::make_unique<jack::JackMidi>(queue);
    reachable = reachable || jackDriver->connected();
    drivers.push_back(std::move(jackDriver));
#endif
    if (!reachable) return nullptr;
    return std::make_unique<CompositeMidi>(std::move(drivers));
}

}  // namespace pelk::driver
