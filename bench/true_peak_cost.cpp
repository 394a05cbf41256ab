// Measures the true peak of program material with one meter, for counting
// instructions under callgrind and for paired timings:
// true_peak_cost METER SECONDS [CHANNELS [RATE]], METER ours, libebur128 or
// none (the same material and loop, unmeasured).
//
// The material is made once and looped, so everything but the metering
// costs the same whatever SECONDS is: the difference of two runs over the
// difference of their sample counts is the meter's cost of one sample.
#include <ebur128.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/program_material.h"
#include "truepeak/true_peak_meter.h"

namespace {

constexpr double MaterialSeconds = 4.0;
// Frames per call, as the tool's render feeds its meters.
constexpr size_t ChunkFrames = 4096;
constexpr int DefaultChannels = 2;
constexpr int DefaultRate = 48000;

int Usage() {
    std::fprintf(stderr, "usage: true_peak_cost ours|libebur128|none SECONDS [CHANNELS [RATE]]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) return Usage();
    const bool ours = std::strcmp(argv[1], "ours") == 0;
    const bool reference = std::strcmp(argv[1], "libebur128") == 0;
    if (!ours && !reference && std::strcmp(argv[1], "none") != 0) return Usage();
    const double seconds = std::atof(argv[2]);
    const int channels = argc > 3 ? std::atoi(argv[3]) : DefaultChannels;
    const int rate = argc > 4 ? std::atoi(argv[4]) : DefaultRate;
    if (!(seconds >= 0.0) || channels < 1 || rate < 1) return Usage();

    // Each channel the material a little later than the one before, full scale 1.0.
    const std::vector<double> mono = bench::ProgramMaterial(rate, MaterialSeconds);
    const size_t materialFrames = mono.size() - mono.size() % ChunkFrames;
    std::vector<double> material(materialFrames * static_cast<size_t>(channels));
    for (size_t i = 0; i < materialFrames; ++i)
        for (int c = 0; c < channels; ++c)
            material[i * channels + c] = mono[(i + 31 * c) % mono.size()] / bench::HostFullScale16Bit;

    true_peak::TruePeakMeter meter(channels, rate);
    ebur128_state* state = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                                        EBUR128_MODE_TRUE_PEAK);
    if (state == nullptr) return 1;
    const long chunks = static_cast<long>(seconds * rate / ChunkFrames + 0.5);
    double sink = 0.0;
    for (long k = 0; k < chunks; ++k) {
        const double* chunk = material.data() + (k * ChunkFrames % materialFrames) * channels;
        if (ours)
            meter.Add(chunk, ChunkFrames);
        else if (reference)
            ebur128_add_frames_double(state, chunk, ChunkFrames);
        else
            sink += chunk[0];
    }
    double peak = 0.0;
    for (int c = 0; c < channels; ++c) {
        double v = 0.0;
        if (reference) ebur128_true_peak(state, static_cast<unsigned>(c), &v);
        if (ours) v = meter.truePeak(c);
        peak = v > peak ? v : peak;
    }
    ebur128_destroy(&state);
    // Samples measured, then the reading (so that nothing is optimised away).
    std::printf("%ld %.6f\n", chunks * static_cast<long>(ChunkFrames) * channels, peak + sink * 0.0);
    return 0;
}
