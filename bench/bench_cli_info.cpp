// `pelk-cli info` on files that once made it read without limit: 10 MiB of 0xF0 (as many
// one-byte messages), a sparse file of 3 GB and /dev/zero. Time per run, and the peak resident
// memory of the process after it (ru_maxrss, in KiB), which must stay near that of the program
// itself whatever the file: the file is read in 64 KiB pieces and each message is listed as it
// ends. The listing goes to a stream that only counts it.
//
//   bench_cli_info --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <vector>

#include "Commands.h"

namespace {

namespace fs = std::filesystem;

class CountingBuffer final : public std::streambuf {
public:
    std::size_t bytes = 0;

protected:
    int_type overflow(int_type c) override {
        ++bytes;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize count) override {
        bytes += static_cast<std::size_t>(count);
        return count;
    }
};

long peakKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

fs::path scratch() {
    static const fs::path folder =
        fs::temp_directory_path() / ("pelk-bench-info-" + std::to_string(::getpid()));
    return folder;
}

int info(const std::string& file, std::size_t& listed) {
    CountingBuffer counted;
    std::ostream out(&counted);
    std::ostringstream err;
    pelk::cli::Platform platform;
    const int status =
        pelk::cli::runCli({"pelk-cli", "info", file}, pelk::cli::Console{out, err, false}, platform);
    listed = counted.bytes;
    return status;
}

void run(benchmark::State& state, const std::string& file, int expected) {
    std::size_t listed = 0;
    for (auto _ : state) {
        if (info(file, listed) != expected) state.SkipWithError("unexpected exit status");
    }
    state.counters["listed_MB"] = static_cast<double>(listed) / 1e6;
    state.counters["peak_KiB"] = static_cast<double>(peakKiB());
}

void BM_InfoTenMiBOfF0(benchmark::State& state) {
    const fs::path file = scratch() / "f0.syx";
    std::ofstream(file, std::ios::binary) << std::string(10u << 20, '\xF0');
    run(state, file.string(), 1);  // listed whole, and failed: no message has its F7
}
BENCHMARK(BM_InfoTenMiBOfF0)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_InfoSparseThreeGB(benchmark::State& state) {
    const fs::path file = scratch() / "sparse.syx";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, 3LL << 30) != 0) state.SkipWithError("no sparse file");
    if (fd >= 0) ::close(fd);
    run(state, file.string(), 1);
}
BENCHMARK(BM_InfoSparseThreeGB)->Unit(benchmark::kMicrosecond);

void BM_InfoDevZero(benchmark::State& state) { run(state, "/dev/zero", 1); }
BENCHMARK(BM_InfoDevZero)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    fs::create_directories(scratch());
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
    return 0;
}
