#include "bench/program_material.h"

#include <cmath>
#include <numbers>

namespace bench {
namespace {

// xorshift64*: a fixed sequence on every platform, unlike the standard
// distributions, whose output is left to the library.
class Noise {
public:
    // A value in [-1, 1).
    double Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        const uint64_t bits = (state_ * 0x2545F4914F6CDD1DULL) >> 11; // 53 bits
        return static_cast<double>(bits) / 4503599627370496.0 - 1.0;   // bits / 2^52 - 1
    }

private:
    uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

constexpr double TwoPi = 2.0 * std::numbers::pi;

// The bed: three partials under a swell of 0.5 Hz, peaking near -6 dBFS.
constexpr double BedFrequencies[] = {110.0, 440.0, 1750.0};
constexpr double BedAmplitudes[] = {0.22, 0.14, 0.08};
constexpr double SwellHz = 0.5;
constexpr double SwellDepth = 0.35;

// Noise bursts: 30 ms every 250 ms, nearly full scale.
constexpr double BurstPeriodS = 0.25;
constexpr double BurstLengthS = 0.030;
constexpr double BurstAmplitude = 0.95;

// Hits: a 70 Hz body and a click, decaying over 25 ms, every 375 ms,
// starting 100 ms in so they fall between and onto bursts in turn.
constexpr double HitPeriodS = 0.375;
constexpr double HitOffsetS = 0.100;
constexpr double HitDecayS = 0.025;
constexpr double HitBodyHz = 70.0;
constexpr double HitClickHz = 3100.0;
constexpr double HitAmplitude = 1.0;

} // namespace

std::vector<double> ProgramMaterial(int32_t sampleRate, double seconds) {
    const size_t count = static_cast<size_t>(seconds * sampleRate);
    std::vector<double> samples(count);
    Noise noise;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        double v = 0.0;
        const double swell = 1.0 - SwellDepth + SwellDepth * std::sin(TwoPi * SwellHz * t);
        for (size_t k = 0; k < std::size(BedFrequencies); ++k)
            v += swell * BedAmplitudes[k] * std::sin(TwoPi * BedFrequencies[k] * t);

        const double n = noise.Next();
        if (std::fmod(t, BurstPeriodS) < BurstLengthS) v += BurstAmplitude * n;

        if (t >= HitOffsetS) {
            const double since = std::fmod(t - HitOffsetS, HitPeriodS);
            const double envelope = std::exp(-since / HitDecayS);
            v += HitAmplitude * envelope *
                 (0.8 * std::sin(TwoPi * HitBodyHz * since) + 0.4 * std::sin(TwoPi * HitClickHz * since));
        }

        if (v > 1.0) v = 1.0;
        if (v < -1.0) v = -1.0;
        // Whole 16-bit values, as from a 16-bit source: the last bits of
        // sin and exp vary between math libraries (the 32-bit one differs),
        // the rounded values do not, so every build sees the same input.
        samples[i] = std::nearbyint(v * HostFullScale16Bit);
    }
    return samples;
}

} // namespace bench
