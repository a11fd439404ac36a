// Reading every built-in instrument description, as the programs do at start: the goal is at
// most 5 ms for all of them. Also the largest alone, and a lookup of each request's bytes.
//
//   bench_instruments --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <random>
#include <vector>

#include "instruments/Builtin.h"
#include "instruments/Places.h"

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

// What the window does at start and on Reload Instruments once the built-ins are read: the
// built-ins taken, and a folder of a user's holding copies of the largest built-in under other ids.
void BM_LoadWithAUsersFolder(benchmark::State& state) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pelk-bench-instruments-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    pelk::instruments::BuiltinText largest{};
    for (const pelk::instruments::BuiltinText& text : pelk::instruments::builtinTexts()) {
        if (text.text.size() > largest.text.size()) largest = text;
    }
    const auto files = static_cast<int>(state.range(0));
    for (int i = 0; i < files; ++i) {
        std::string text(largest.text);
        const std::size_t id = text.find("id = \"");
        text.insert(id + 6, "user-" + std::to_string(i) + "-");
        std::ofstream(folder / ("user-" + std::to_string(i) + ".toml")) << text;
    }
    pelk::instruments::builtinInstruments();
    const std::vector<std::string> places{folder.string()};
    std::size_t loaded = 0;
    for (auto _ : state) {
        const pelk::instruments::LoadedSet set = pelk::instruments::loadInstruments(places, {42000, 49999});
        loaded = set.instruments.size();
        if (set.refused != 0) state.SkipWithError(set.problems.front().text().c_str());
    }
    state.counters["instruments"] = static_cast<double>(loaded);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoadWithAUsersFolder)->Arg(0)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
