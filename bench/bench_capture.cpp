// The capture path on the simulated driver: every returned 256-byte buffer is counted back,
// copied into the receive chain, handed back, tested for the end of a dump, followed by a new
// block, and the count shown. One iteration captures a whole dump of state.range(0) buffers
// (no 0xF7, so nothing completes) and then clears it. Bytes per second, and seconds per buffer
// for captures of different lengths: the second figure must not grow with the length.
//
// Instructions per captured byte: run under callgrind with the core's handler as the only
// collected function and divide its inclusive count by 256 times its number of calls:
//   valgrind --tool=callgrind --toggle-collect='pelk::onInputBufferReturned*' bench_capture
//       --benchmark_filter='BM_CaptureDump/64$' --benchmark_min_time=0.05   (one command line)
//   callgrind_annotate --tree=caller --inclusive=yes callgrind.out.<pid>

#include "app/MainWindow.h"
#include "support/SimProgram.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t kBufferSize = 256;
constexpr std::size_t kBuffersPerDelivery = 64;  // well inside the 129 queued buffers

std::vector<std::uint8_t> sysExWithoutEnd(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i % 0x80);
    bytes[0] = 0xF0;
    return bytes;
}

void BM_CaptureDump(benchmark::State& state) {
    const auto buffers = static_cast<std::size_t>(state.range(0));
    pelk::sim::SimProgram program;
    program.app.state.settings.inputBufferSize = kBufferSize;
    if (!program.start()) {
        state.SkipWithError("the simulated program did not start");
        return;
    }
    const std::size_t delivery = std::min(buffers, kBuffersPerDelivery);
    const std::vector<std::uint8_t> bytes = sysExWithoutEnd(delivery * kBufferSize);
    for (auto _ : state) {
        for (std::size_t done = 0; done < buffers; done += delivery) program.receive(bytes);
        if (program.app.state.capture.bytesReceived != static_cast<std::int32_t>(buffers * kBufferSize)) {
            state.SkipWithError("bytes were lost on the way");
            return;
        }
        program.command(pelk::kCommandClearReceiveBuffer);
    }
    const auto capturedPerIteration = static_cast<double>(buffers * kBufferSize);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffers * kBufferSize));
    state.counters["buffers"] = static_cast<double>(buffers);
    state.counters["s_per_buffer"] =
        benchmark::Counter(static_cast<double>(buffers),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_capture"] = capturedPerIteration;
}

BENCHMARK(BM_CaptureDump)->RangeMultiplier(8)->Range(64, 64 * 512)->Unit(benchmark::kMillisecond);

}  // namespace
