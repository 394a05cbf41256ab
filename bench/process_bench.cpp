// Process at the default settings, one benchmark per pin format, on loud
// program material, through the built module's table as the host calls it.
//
// Each Process benchmark reports samples per second and, measured in the
// same run on the same buffers, how many times longer Process takes than
// passing the buffers through without the effect (x_copy: converted to
// double and back; x_memcpy: copied bytewise). The ratios come from rounds
// that alternate the two sides, so a clock that drifts or a neighbour that
// steals the core affects both alike; the bare times are only context.
// limited is the share of output samples the limiter changed, which shows
// that the material keeps the gain stage busy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/program_material.h"
#include "bench/stream_driver.h"

namespace {

using bench::StreamDriver;

// Four seconds: several hits, bursts and full releases, and a whole
// number of host buffers.
constexpr double MaterialSeconds = 4.0;
// Each round covers one whole pass of the material on each side, so that
// every round meets the same mix of quiet, limited and releasing blocks.
constexpr int RatioRounds = 21;

const refhost::Module& BuiltModule() {
    static const refhost::Module module(LIMITER_MODULE_PATH);
    return module;
}

const std::vector<double>& Material() {
    static const std::vector<double> material = bench::ProgramMaterial(bench::SampleRate, MaterialSeconds);
    return material;
}

using Call = void (StreamDriver::*)();

double TimeCalls(StreamDriver& driver, Call call) {
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < driver.CallsPerPass(); ++i) {
        (driver.*call)();
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median over rounds of time(measured) / time(baseline), the two sides
// taking turns to go first.
double InterleavedRatio(StreamDriver& driver, Call measured, Call baseline) {
    std::vector<double> ratios;
    for (int round = 0; round < RatioRounds; ++round) {
        double m, b;
        if (round % 2 == 0) {
            m = TimeCalls(driver, measured);
            b = TimeCalls(driver, baseline);
        } else {
            b = TimeCalls(driver, baseline);
            m = TimeCalls(driver, measured);
        }
        ratios.push_back(m / b);
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    return ratios[ratios.size() / 2];
}

template <Call call>
void RunCalls(benchmark::State& state, StreamDriver& driver) {
    for (auto _ : state) {
        (driver.*call)();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * bench::HostBufferSamples);
}

void BM_Process(benchmark::State& state, const bench::FormatCase* format) {
    StreamDriver driver(BuiltModule(), *format, Material());
    RunCalls<&StreamDriver::ProcessCall>(state, driver);
    state.counters["x_copy"] = InterleavedRatio(driver, &StreamDriver::ProcessCall, &StreamDriver::CopyCall);
    state.counters["x_memcpy"] = InterleavedRatio(driver, &StreamDriver::ProcessCall, &StreamDriver::MemcpyCall);
    state.counters["limited"] = bench::LimitedFraction(BuiltModule(), *format, Material());
}

void BM_Copy(benchmark::State& state, const bench::FormatCase* format) {
    StreamDriver driver(BuiltModule(), *format, Material());
    RunCalls<&StreamDriver::CopyCall>(state, driver);
}

void BM_Memcpy(benchmark::State& state, const bench::FormatCase* format) {
    StreamDriver driver(BuiltModule(), *format, Material());
    RunCalls<&StreamDriver::MemcpyCall>(state, driver);
}

} // namespace

int main(int argc, char** argv) {
    for (const bench::FormatCase& format : bench::Formats) {
        const std::string suffix = std::string("/") + format.name;
        benchmark::RegisterBenchmark(("Process" + suffix).c_str(), BM_Process, &format);
        benchmark::RegisterBenchmark(("Copy" + suffix).c_str(), BM_Copy, &format);
        benchmark::RegisterBenchmark(("Memcpy" + suffix).c_str(), BM_Memcpy, &format);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
