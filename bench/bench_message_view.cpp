// The message view over 10 MB of SysEx: the window made and its list filled, for dumps of 1 KiB
// messages and of 17-byte messages; and a view of a growing capture that lists 1 KiB more of its
// 10 MB. The goal is under 0.2 s for the first two; the last is what each poll costs.
//
//   QT_QPA_PLATFORM=offscreen bench_message_view --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/WindowSystem.h"
#include "platform/qt/MessageView.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kTenMB = 10'000'000;

Bytes dumps(std::size_t length) {
    Bytes bytes;
    bytes.reserve(kTenMB + length);
    for (std::size_t message = 0; bytes.size() + length <= kTenMB; ++message) {
        bytes.insert(bytes.end(), {0xF0, 0x42, 0x30, 0x41, 0x4C, 0x00, static_cast<std::uint8_t>(message & 0x7F)});
        for (std::size_t i = 7; i + 1 < length; ++i) bytes.push_back(static_cast<std::uint8_t>((i * 13 + message) & 0x7F));
        bytes.push_back(0xF7);
    }
    return bytes;
}

pelk::MessageViewSource sourceOf(std::shared_ptr<Bytes> bytes, std::shared_ptr<std::size_t> shown, bool follows) {
    pelk::MessageViewSource source;
    source.size = [shown] { return *shown; };
    source.read = [bytes, shown](std::size_t offset, std::size_t length) {
        if (offset >= *shown) return Bytes{};
        const auto first = bytes->begin() + static_cast<std::ptrdiff_t>(offset);
        return Bytes(first, first + static_cast<std::ptrdiff_t>(std::min(length, *shown - offset)));
    };
    source.follows = follows;
    return source;
}

void BM_OpenView(benchmark::State& state) {
    auto bytes = std::make_shared<Bytes>(dumps(static_cast<std::size_t>(state.range(0))));
    auto shown = std::make_shared<std::size_t>(bytes->size());
    int rows = 0;
    for (auto _ : state) {
        pelk::qt::MessageView view("dump.syx", sourceOf(bytes, shown, false), nullptr);
        rows = view.table()->model()->rowCount();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["MB"] = static_cast<double>(bytes->size()) / 1e6;
    state.counters["rows"] = rows;
}
BENCHMARK(BM_OpenView)->Arg(1024)->Arg(17)->Unit(benchmark::kMillisecond);

void BM_FollowOneMoreKiB(benchmark::State& state) {
    auto bytes = std::make_shared<Bytes>(dumps(1024));
    auto shown = std::make_shared<std::size_t>(bytes->size() - 64 * 1024);
    pelk::qt::MessageView view("Receive Buffer", sourceOf(bytes, shown, true), nullptr);
    for (auto _ : state) {
        *shown = std::min(bytes->size(), *shown + 1024);
        if (*shown == bytes->size()) *shown = bytes->size() - 64 * 1024;  // a clear, then it grows again
        view.refresh();
    }
}
BENCHMARK(BM_FollowOneMoreKiB)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
