// Reading every built-in instrument description, as the programs do at start: the goal is at
// most 5 ms for all of them. Also the largest alone, and a lookup of each request's bytes.
//
//   bench_instruments --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <string>

#include "instruments/Builtin.h"

namespace {

void BM_LoadEveryBuiltin(benchmark::State& state) {
    std::size_t requests = 0;
    for (auto _ : state) {
        const pelk::instruments::LoadedSet set = pelk::instruments::loadBuiltins();
        requests = 0;
        for (const pelk::instruments::Instrument& instrument : set.instruments)
            requests += instrument.requests.size();
        benchmark::DoNotOptimize(set.instruments.data());
        if (!set.problems.empty()) state.SkipWithError(set.problems.front().text().c_str());
    }
    state.counters["instruments"] = static_cast<double>(pelk::instruments::builtinTexts().size());
    state.counters["requests"] = static_cast<double>(requests);
}
BENCHMARK(BM_LoadEveryBuiltin)->Unit(benchmark::kMicrosecond);

void BM_LoadLargestBuiltin(benchmark::State& state) {
    pelk::instruments::BuiltinText largest{};
    for (const pelk::instruments::BuiltinText& text : pelk::instruments::builtinTexts()) {
        if (text.text.size() > largest.text.size()) largest = text;
    }
    for (auto _ : state) {
        const pelk::instruments::Loaded loaded =
            pelk::instruments::loadDescription(largest.text, largest.file);
        benchmark::DoNotOptimize(loaded.instrument.has_value());
    }
    state.counters["bytes"] = static_cast<double>(largest.text.size());
}
BENCHMARK(BM_LoadLargestBuiltin)->Unit(benchmark::kMicrosecond);

}  // namespace
