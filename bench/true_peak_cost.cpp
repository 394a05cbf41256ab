// What true peaks cost, for counting instructions under callgrind and for
// paired timings: true_peak_cost WHAT SECONDS [CHANNELS [RATE]], WHAT one of
//   ours, libebur128   the true peak of program material by that meter;
//   none               the same material and loop, unmeasured;
//   limiter            the limiter core at its defaults, channels linked;
//   limiter-true-peak  the same with the core's true-peak detector on;
//   limiter-transparent  the core with the transparent gain law.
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
#include "core/limiter.h"
#include "truepeak/true_peak_meter.h"

namespace {

constexpr double MaterialSeconds = 4.0;
// Frames per call, as the tool's render feeds its meters.
constexpr size_t ChunkFrames = 4096;
constexpr int DefaultChannels = 2;
constexpr int DefaultRate = 48000;

int Usage() {
    std::fprintf(stderr,
                 "usage: true_peak_cost ours|libebur128|none|limiter|limiter-true-peak|limiter-transparent SECONDS "
                 "[CHANNELS [RATE]]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) return Usage();
    const bool ours = std::strcmp(argv[1], "ours") == 0;
    const bool reference = std::strcmp(argv[1], "libebur128") == 0;
    const bool truePeakLimiter = std::strcmp(argv[1], "limiter-true-peak") == 0;
    const bool transparentLimiter = std::strcmp(argv[1], "limiter-transparent") == 0;
    const bool limiting = truePeakLimiter || transparentLimiter || std::strcmp(argv[1], "limiter") == 0;
    if (!ours && !reference && !limiting && std::strcmp(argv[1], "none") != 0) return Usage();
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
    limiter_core::Limiter limiter;
    limiter.setGainLaw(transparentLimiter ? limiter_core::GainLaw::Transparent : limiter_core::GainLaw::Classic);
    limiter.setFullScale(1.0);
    limiter.setTruePeak(truePeakLimiter);
    limiter.prepare(rate, limiter_core::Reservation{channels});
    // The core takes planar channels: the chunk is split before each call,
    // in every limiter run alike.
    std::vector<double> planar(ChunkFrames * static_cast<size_t>(channels)), planarOut(planar.size());
    std::vector<const double*> in(static_cast<size_t>(channels));
    std::vector<double*> out(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        in[c] = planar.data() + c * ChunkFrames;
        out[c] = planarOut.data() + c * ChunkFrames;
    }
    const long chunks = static_cast<long>(seconds * rate / ChunkFrames + 0.5);
    double sink = 0.0;
    for (long k = 0; k < chunks; ++k) {
        const double* chunk = material.data() + (k * ChunkFrames % materialFrames) * channels;
        if (ours)
            meter.Add(chunk, ChunkFrames);
        else if (reference)
            ebur128_add_frames_double(state, chunk, ChunkFrames);
        else if (limiting) {
            for (size_t i = 0; i < ChunkFrames; ++i)
                for (int c = 0; c < channels; ++c) planar[c * ChunkFrames + i] = chunk[i * channels + c];
            limiter.process(in.data(), out.data(), static_cast<int32_t>(ChunkFrames));
            sink += planarOut[ChunkFrames - 1];
        } else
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
