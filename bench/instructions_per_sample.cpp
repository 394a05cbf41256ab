// Renders program material through Process for counting instructions under
// callgrind:
// instructions_per_sample FORMAT SECONDS [process|copy] [HOST_BUFFER].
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
// The largest buffer that still leaves several calls in one pass of the material.
constexpr long MaxHostBuffer = 65536;

int Usage() {
    std::fprintf(stderr, "usage: instructions_per_sample FORMAT SECONDS [process|copy] [HOST_BUFFER]\n"
                         "  FORMAT: f64 f32 i32 i16 u8; HOST_BUFFER: samples per call (default %d)\n",
                 static_cast<int>(bench::HostBufferSamples));
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) return Usage();
    const bench::FormatCase* format = bench::FindFormat(argv[1]);
    char* end = nullptr;
    const double seconds = std::strtod(argv[2], &end);
    const bool copy = argc >= 4 && std::strcmp(argv[3], "copy") == 0;
    if (format == nullptr || end == argv[2] || *end != '\0' || !(seconds >= 0.0) ||
        (argc >= 4 && !copy && std::strcmp(argv[3], "process") != 0))
        return Usage();
    long hostBuffer = bench::HostBufferSamples;
    if (argc == 5) {
        hostBuffer = std::strtol(argv[4], &end, 10);
        if (end == argv[4] || *end != '\0' || hostBuffer < 1 || hostBuffer > MaxHostBuffer) return Usage();
    }

    const refhost::Module module(LIMITER_MODULE_PATH);
    const std::vector<double> material = bench::ProgramMaterial(bench::SampleRate, MaterialSeconds);
    bench::StreamDriver driver(module, *format, material, {}, static_cast<int32_t>(hostBuffer));

    const long calls = static_cast<long>(seconds * bench::SampleRate / static_cast<double>(hostBuffer) + 0.5);
    for (long i = 0; i < calls; ++i) {
        if (copy)
            driver.CopyCall();
        else
            driver.ProcessCall();
    }
    std::printf("%ld\n", calls * hostBuffer);
    return 0;
}
