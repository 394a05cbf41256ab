// The audio the fuzz targets feed their front ends: signals that make the
// limiter work, or any bit pattern. One generator, so that an input means
// the same audio to every target that shares it.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzzed_audio {

inline constexpr double DbPerDecade = 20.0;
// Levels from well under the default threshold to far over it.
inline constexpr double QuietestDb = -30.0;
inline constexpr double LoudestDb = 40.0;
// Sine and square steps in radians per sample: from near DC to Nyquist.
inline constexpr double SlowestStep = 1e-4;
inline constexpr double FastestStep = 3.1;

inline double Amplitude(double db) { return std::pow(10.0, db / DbPerDecade); }

// The signals Signal() makes.
inline constexpr int SignalKinds = 3;

// out[0, count) from the bytes the input has left, zeros past their end.
template <typename Sample>
void Bits(FuzzedDataProvider& data, Sample* out, std::size_t count) {
    const std::vector<uint8_t> bytes = data.ConsumeBytes<uint8_t>(count * sizeof(Sample));
    std::memset(out, 0, count * sizeof(Sample));
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
}

// A sine (kind 0), a square (1) or white noise (2) of `count` samples, at a
// level (times `scale`), step and seed taken from the input.
template <typename Sample>
void Signal(FuzzedDataProvider& data, Sample* out, std::size_t count, int kind, double scale) {
    const double level = Amplitude(data.ConsumeFloatingPointInRange<double>(QuietestDb, LoudestDb)) * scale;
    const double step = data.ConsumeFloatingPointInRange<double>(SlowestStep, FastestStep);
    uint32_t noise = data.ConsumeIntegral<uint32_t>() | 1u; // xorshift32 never leaves a nonzero state
    for (std::size_t i = 0; i < count; ++i) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const double phase = step * static_cast<double>(i);
        const double v = kind == 0   ? std::sin(phase)
                         : kind == 1 ? (std::sin(phase) >= 0.0 ? 1.0 : -1.0)
                                     : static_cast<double>(noise) / 2147483648.0 - 1.0;
        out[i] = static_cast<Sample>(level * v);
    }
}

} // namespace fuzzed_audio
