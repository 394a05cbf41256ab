// What one run() call of an LV2 plug-in costs beyond its samples: the
// plug-in is run CALLS times on FRAMES-sample buffers (1 unless given) of
// the program material, every control at its default.
//
//   lv2_call_cost URI CALLS [FRAMES]
//
// Under `valgrind --tool=callgrind`, the difference of two runs' totals
// over the difference of their calls is the instructions per call, free of
// loading and start-up (the last line printed is the calls made).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/lv2_bench_host.h"
#include "bench/program_material.h"

namespace {

constexpr int32_t SampleRate = 48000;
constexpr double MaterialSeconds = 1.0;

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: lv2_call_cost URI CALLS [FRAMES]\n");
        return 2;
    }
    const long calls = std::atol(argv[2]);
    const uint32_t frames = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 1;
    if (calls < 0 || frames < 1) return 2;

    const std::vector<double> program = bench::ProgramMaterial(SampleRate, MaterialSeconds);
    const size_t n = program.size() / frames * frames;
    std::vector<float> material(n), in(frames), out(frames);
    for (size_t i = 0; i < n; ++i) material[i] = static_cast<float>(program[i] / bench::HostFullScale16Bit);

    const bench::Lv2World world;
    bench::Lv2Instance plugin;
    if (!plugin.start(world, argv[1], SampleRate, in.data(), out.data(), frames, {}, "lv2_call_cost")) return 1;
    LilvInstance* instance = plugin.get();

    size_t offset = 0;
    for (long call = 0; call < calls; ++call) {
        // A host fills a one-sample buffer by a store, not a call to the C
        // library's copy: the loop counts what a host would spend.
        if (frames == 1)
            in[0] = material[offset];
        else
            std::copy_n(material.data() + offset, frames, in.data());
        lilv_instance_run(instance, frames);
        offset = offset + frames < n ? offset + frames : 0;
    }
    std::printf("%ld calls\n", calls);
    return 0;
}
