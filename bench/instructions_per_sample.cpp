// Renders program material through Process for counting instructions under
// callgrind: instructions_per_sample FORMAT SECONDS [process|copy].
//
// Everything but the render loop (loading the module, making and encoding
// the material) costs the same whatever SECONDS is, so the difference of two
// runs divided by the difference of their sample counts is the cost of one
// sample. The material is a fixed length and loops; "copy" renders the same
// buffers through the pass-through baseline instead of the effect.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/program_material.h"
#include "bench/stream_driver.h"

namespace {

constexpr double MaterialSeconds = 4.0;

int Usage() {
    std::fprintf(stderr, "usage: instructions_per_sample FORMAT SECONDS [process|copy]\n"
                         "  FORMAT: f64 f32 i32 i16 u8\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) return Usage();
    const bench::FormatCase* format = bench::FindFormat(argv[1]);
    char* end = nullptr;
    const double seconds = std::strtod(argv[2], &end);
    const bool copy = argc == 4 && std::strcmp(argv[3], "copy") == 0;
    if (format == nullptr || end == argv[2] || *end != '\0' || !(seconds >= 0.0) ||
        (argc == 4 && !copy && std::strcmp(argv[3], "process") != 0))
        return Usage();

    const refhost::Module module(LIMITER_MODULE_PATH);
    const std::vector<double> material = bench::ProgramMaterial(bench::SampleRate, MaterialSeconds);
    bench::StreamDriver driver(module, *format, material);

    const long calls = static_cast<long>(seconds * bench::SampleRate / bench::HostBufferSamples + 0.5);
    for (long i = 0; i < calls; ++i) {
        if (copy)
            driver.CopyCall();
        else
            driver.ProcessCall();
    }
    std::printf("%ld\n", calls * bench::HostBufferSamples);
    return 0;
}
