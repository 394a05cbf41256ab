#include "analysis/program_fixtures.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

namespace analysis {
namespace {

constexpr double TwoPi = 2.0 * std::numbers::pi;
constexpr double BeatSeconds = 0.5;
constexpr int BeatsPerBar = 4;

// Uniform in [-1, 1) from a linear congruential generator: the same
// material on every platform.
class Noise {
public:
    double next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
    }

private:
    uint32_t state_ = 20240607u;
};

// A kick: a sine whose pitch falls from about 150 to 45 Hz, decaying.
double Kick(double t) {
    const double phase = TwoPi * (45.0 * t + 105.0 / 30.0 * (1.0 - std::exp(-30.0 * t)));
    return std::exp(-9.0 * t) * std::sin(phase);
}

double Snare(double t, Noise& noise) {
    return 0.45 * std::sin(TwoPi * 185.0 * t) * std::exp(-30.0 * t) + 0.55 * noise.next() * std::exp(-18.0 * t);
}

} // namespace

std::vector<double> DenseMix(double sampleRate, double seconds) {
    const size_t n = static_cast<size_t>(seconds * sampleRate);
    constexpr double BassRoots[] = {55.0, 41.2, 61.7, 49.0}; // one a bar
    constexpr double Pad[] = {220.0, 277.2, 329.6};
    // The bass alone peaks about 4 dB under the ceiling after the drive: the
    // hits take the mix over it, as on a master.
    constexpr double BassLevel = 0.3;
    Noise noise;
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double beats = t / BeatSeconds;
        const int beat = static_cast<int>(beats);
        const double sinceBeat = (beats - beat) * BeatSeconds;
        const double root = BassRoots[(beat / BeatsPerBar) % 4];
        double bass = 0.0;
        for (int h = 1; h <= 3; ++h) bass += std::sin(TwoPi * root * h * t) / h;
        double pad = 0.0;
        for (double f : Pad) pad += std::sin(TwoPi * f * t);
        double x = 0.9 * Kick(sinceBeat) + BassLevel * bass + 0.06 * pad + 0.08 * noise.next() * std::exp(-60.0 * sinceBeat);
        if (beat % 2 == 1) x += 0.7 * Snare(sinceBeat, noise);
        v[i] = 1.6 * x;
    }
    return v;
}

std::vector<double> SparseDrums(double sampleRate, double seconds) {
    const size_t n = static_cast<size_t>(seconds * sampleRate);
    const double bar = BeatsPerBar * BeatSeconds;
    constexpr double HitSeconds = 0.3; // then silence until the next hit
    Noise noise;
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = std::fmod(static_cast<double>(i) / sampleRate, bar);
        double x = 0.0;
        if (t < HitSeconds) x = 1.8 * Kick(t);
        const double sinceSnare = t - 2.0 * BeatSeconds;
        if (sinceSnare >= 0.0 && sinceSnare < HitSeconds) x = 1.6 * Snare(sinceSnare, noise);
        v[i] = x;
    }
    return v;
}

} // namespace analysis
