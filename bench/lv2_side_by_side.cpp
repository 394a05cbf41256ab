// Two LV2 limiters' run() per sample, side by side on the same mono
// program material (the instruction counts' material, scaled to +-1):
//
//   lv2_side_by_side URI_A URI_B [ROUNDS] [BLOCK]
//
// Both plug-ins are loaded by lilv from LV2_PATH and set to do the same
// job: a -1 dB ceiling, 8 ms lookahead, the release as alike as their
// ranges allow, no automatic level regulation and no boost (LSP's limiter
// otherwise raises and lowers the level on its own, a different job), and
// a urid:map given, which LSP requires. Each side's settings are printed
// beside its figures. Each round runs three
// passes of the material through A, a pass of the host's own copying
// alone, and three through B, and subtracts the copying from both sides;
// the ratio reported is the median of the rounds' ratios, so a clock that
// drifts or a neighbour on the core affects both sides alike. The bare
// nanoseconds are context only.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/lv2_bench_host.h"
#include "bench/program_material.h"

namespace {

constexpr int32_t SampleRate = 48000;
constexpr double MaterialSeconds = 4.0;
constexpr int PassesPerSide = 3;
constexpr double ThresholdDb = -1.0; // our default threshold
constexpr float LookaheadMs = 8.0f;  // our default lookahead
// Our release's shortest value, and LSP's longest: the nearest the two
// ranges come to each other.
constexpr float OurReleaseMs = 40.0f;
constexpr float LspReleaseMs = 20.0f;
constexpr float Off = 0.0f;

// The settings that make each plug-in do the same job; a plug-in not
// listed keeps its defaults.
std::vector<bench::ControlValue> ControlsFor(const std::string& uri) {
    if (uri.rfind("urn:lookahead-limiter:", 0) == 0)
        return {{"threshold", static_cast<float>(ThresholdDb)}, {"lookahead", LookaheadMs}, {"release", OurReleaseMs}};
    if (uri.rfind("http://lsp-plug.in/plugins/lv2/limiter", 0) == 0)
        return {{"th", static_cast<float>(std::pow(10.0, ThresholdDb / 20.0))},
                {"lk", LookaheadMs},
                {"rt", LspReleaseMs},
                {"alr", Off},
                {"boost", Off}};
    return {};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: lv2_side_by_side URI_A URI_B [ROUNDS] [BLOCK]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 15;
    const uint32_t block = argc > 4 ? static_cast<uint32_t>(std::atoi(argv[4])) : 512;
    if (rounds < 1 || block < 1) return 2;

    const std::vector<double> program = bench::ProgramMaterial(SampleRate, MaterialSeconds);
    const size_t n = program.size() / block * block;
    std::vector<float> material(n), in(block), out(block);
    for (size_t i = 0; i < n; ++i) material[i] = static_cast<float>(program[i] / bench::HostFullScale16Bit);

    const bench::Lv2World world;
    bench::Lv2Instance side[2];
    for (int k = 0; k < 2; ++k)
        if (!side[k].start(world, argv[1 + k], SampleRate, in.data(), out.data(), block, ControlsFor(argv[1 + k]),
                           "lv2_side_by_side"))
            return 1;

    using Clock = std::chrono::steady_clock;
    auto pass = [&](LilvInstance* instance) {
        const auto start = Clock::now();
        for (size_t offset = 0; offset < n; offset += block) {
            std::memcpy(in.data(), material.data() + offset, block * sizeof(float));
            if (instance != nullptr) lilv_instance_run(instance, block);
            asm volatile("" ::: "memory");
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    pass(side[0].get());
    pass(side[1].get());
    std::vector<double> a, b, ratio;
    for (int r = 0; r < rounds; ++r) {
        double ta = 0.0, tb = 0.0, copying = 0.0;
        for (int p = 0; p < PassesPerSide; ++p) {
            ta += pass(side[0].get());
            copying += pass(nullptr);
            tb += pass(side[1].get());
        }
        ta -= copying;
        tb -= copying;
        const double samples = static_cast<double>(PassesPerSide) * static_cast<double>(n);
        a.push_back(ta / samples * 1e9);
        b.push_back(tb / samples * 1e9);
        ratio.push_back(ta / tb);
    }
    std::printf("A %s: %.2f ns/sample;%s\nB %s: %.2f ns/sample;%s\n"
                "A/B, median of %d interleaved rounds, block %u: %.3f\n",
                argv[1], Median(a), side[0].settings().c_str(), argv[2], Median(b), side[1].settings().c_str(),
                rounds, block, Median(ratio));
    return 0;
}
