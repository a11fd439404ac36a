#pragma once
// Time as the drivers see it: microseconds on a steady clock, and the pace of a MIDI cable.

#include <chrono>

namespace pelk::driver {

using WireTime = std::chrono::microseconds;  // since the steady clock's epoch

// A 31250-baud cable carries one byte (ten bits) in 320 microseconds.
inline constexpr WireTime kWireTimePerByte{320};

class Clock {
public:
    virtual ~Clock() = default;
    // The current time; never goes backwards.
    virtual WireTime now() const = 0;
};

// The system's steady clock, the one the driver threads wait on.
class SteadyClock final : public Clock {
public:
    WireTime now() const override {
        return std::chrono::duration_cast<WireTime>(std::chrono::steady_clock::now().time_since_epoch());
    }
};

// The steady-clock instant of a wire time, for timed waits.
inline std::chrono::steady_clock::time_point toSteady(WireTime time) {
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(time));
}

}  // namespace pelk::driver
