// Test signals for the true-peak tests, full scale 1.0.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace true_peak_test {

inline constexpr double TwoPi = 2.0 * std::numbers::pi;
// A raised-cosine fade-in long enough that the start rings no higher than
// the steady tone.
inline constexpr double FadeInSeconds = 0.02;

// amplitude * sin(2 pi f t + phase), phase in degrees, from t = 0 (an onset).
inline std::vector<double> Sine(int sampleRate, double hz, double phaseDegrees, double amplitude, std::size_t count) {
    std::vector<double> x(count);
    const double phase = phaseDegrees * std::numbers::pi / 180.0;
    for (std::size_t i = 0; i < count; ++i)
        x[i] = amplitude * std::sin(TwoPi * hz * static_cast<double>(i) / sampleRate + phase);
    return x;
}

// The same tone faded in, so that its largest magnitude is its amplitude.
inline std::vector<double> SteadySine(int sampleRate, double hz, double phaseDegrees, double amplitude,
                                      std::size_t count) {
    std::vector<double> x = Sine(sampleRate, hz, phaseDegrees, amplitude, count);
    const std::size_t fade = std::min(count, static_cast<std::size_t>(FadeInSeconds * sampleRate));
    for (std::size_t i = 0; i < fade; ++i)
        x[i] *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(fade));
    return x;
}

// xorshift64*, the same sequence on every platform; values in [-1, 1).
class Noise {
public:
    double Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return static_cast<double>((state_ * 0x2545F4914F6CDD1DULL) >> 11) / 4503599627370496.0 - 1.0;
    }

private:
    uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

inline std::vector<double> WhiteNoise(double amplitude, std::size_t count) {
    Noise noise;
    std::vector<double> x(count);
    for (double& v : x) v = amplitude * noise.Next();
    return x;
}

inline double Db(double linear) { return 20.0 * std::log10(linear); }

} // namespace true_peak_test
