// The message list over 10 MB of SysEx held in memory, as the message view lists it: dumps of
// 1 KiB messages (a bank of voices), of 17-byte messages (single parameters) and of one message
// of 10 MB; and the same bytes fed to the splitter in 64 KiB pieces, as `pelk-cli info` reads a
// file. The goal is under 0.2 s for each.
//
//   bench_message_list --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "requests/MessageList.h"

namespace {

constexpr std::size_t kTenMB = 10'000'000;

// Korg Prophecy voice dumps of length bytes each, up to about 10 MB.
std::vector<std::uint8_t> dumps(std::size_t length) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kTenMB + length);
    for (std::size_t message = 0; bytes.size() + length <= kTenMB; ++message) {
        bytes.insert(bytes.end(), {0xF0, 0x42, 0x30, 0x41, 0x4C, 0x00, static_cast<std::uint8_t>(message & 0x7F)});
        for (std::size_t i = 7; i + 1 < length; ++i) bytes.push_back(static_cast<std::uint8_t>((i * 13 + message) & 0x7F));
        bytes.push_back(0xF7);
    }
    return bytes;
}

void report(benchmark::State& state, const std::vector<std::uint8_t>& bytes, std::size_t messages) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["messages"] = static_cast<double>(messages);
}

void BM_ListWhole(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = state.range(0) > 0 ? dumps(static_cast<std::size_t>(state.range(0)))
                                                               : dumps(kTenMB);
    std::size_t messages = 0;
    for (auto _ : state) {
        const pelk::requests::MessageList list = pelk::requests::listMessages(bytes);
        messages = list.messages.size();
        benchmark::DoNotOptimize(list.messages.data());
    }
    report(state, bytes, messages);
}
BENCHMARK(BM_ListWhole)->Arg(1024)->Arg(17)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ListInPieces(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = dumps(static_cast<std::size_t>(state.range(0)));
    constexpr std::size_t kPiece = 64 * 1024;
    std::size_t messages = 0;
    for (auto _ : state) {
        messages = 0;
        pelk::requests::MessageSplitter splitter([&messages](const pelk::requests::ListedMessage&) { ++messages; });
        for (std::size_t start = 0; start < bytes.size(); start += kPiece)
            splitter.feed(std::span(bytes).subspan(start, std::min(kPiece, bytes.size() - start)));
        splitter.finish();
        benchmark::DoNotOptimize(messages);
    }
    report(state, bytes, messages);
}
BENCHMARK(BM_ListInPieces)->Arg(1024)->Arg(17)->Unit(benchmark::kMillisecond);

}  // namespace
