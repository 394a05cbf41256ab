// What one run() call of an LV2 plug-in costs beyond its samples: the
// plug-in is run CALLS times on FRAMES-sample buffers (1 unless given) of
// the program material, every control at its default.
//
//   lv2_call_cost URI CALLS [FRAMES]
//
// Under `valgrind --tool=callgrind`, the difference of two runs' totals
// over the difference of their calls is the instructions per call, free of
// loading and start-up (the last line printed is the calls made). The
// figure includes the host's own loop (copying the input in, the call):
// about 10 instructions a call on one-sample buffers, callgrind's count
// for main.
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

    // The host's side of each call: the next samples copied in, then the
    // call; the material replays from its start when it runs out. A
    // one-sample buffer is filled by a store, not a call to the C
    // library's copy, as a host would fill it.
    const float* const source = material.data();
    float* const input = in.data();
    for (long done = 0; done < calls;) {
        const size_t pass = std::min(n / frames, static_cast<size_t>(calls - done));
        if (frames == 1)
            for (size_t i = 0; i < pass; ++i) {
                input[0] = source[i];
                lilv_instance_run(instance, 1);
            }
        else
            for (size_t i = 0; i < pass; ++i) {
                std::copy_n(source + i * frames, frames, input);
                lilv_instance_run(instance, frames);
            }
        done += static_cast<long>(pass);
    }
    std::printf("%ld calls\n", calls);
    return 0;
}
