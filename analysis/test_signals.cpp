/*
 * Synthesises the test signals in double precision, each from the constants in the header and a
 * sample rate. Times become sample indices by multiplying by the rate, and levels in dB pass
 * through DbToAmplitude. DrumBurst takes its bounds from the same two functions callers can use.
 */
#include "analysis/test_signals.h"

#include <cmath>
#include <numbers>

namespace analysis {

double DbToAmplitude(double db) { return std::pow(10.0, db / 20.0); }

std::vector<double> SineOverCeiling(double sampleRate, double hz, double seconds) {
    const double amplitude = DbToAmplitude(CeilingDb + OverCeilingDb);
    std::vector<double> s(static_cast<size_t>(seconds * sampleRate));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / sampleRate);
    return s;
}

size_t DrumHitSample(double sampleRate) { return static_cast<size_t>(DrumHitSeconds * sampleRate); }
// One past the burst's last sample: at 48000 Hz the hit is 24000 and 1.5 cycles of 60 Hz last 1200
// samples, giving 25200.
size_t DrumEndSample(double sampleRate) {
    return DrumHitSample(sampleRate) + static_cast<size_t>(std::lround(DrumCycles / DrumHz * sampleRate));
}

std::vector<double> DrumBurst(double sampleRate) {
    std::vector<double> s(static_cast<size_t>(DrumSeconds * sampleRate), DrumProbe);
    const double amplitude = DbToAmplitude(DrumLevelDb);
    const size_t hit = DrumHitSample(sampleRate), end = DrumEndSample(sampleRate);
    for (size_t i = hit; i < end; ++i)
        s[i] += amplitude * std::sin(2.0 * std::numbers::pi * DrumHz * static_cast<double>(i - hit) / sampleRate);
    return s;
}

std::vector<double> Impulse(double sampleRate, double seconds) {
    std::vector<double> s(static_cast<size_t>(seconds * sampleRate), 0.0);
    // The index is unchecked, so seconds must exceed ImpulseSeconds.
    s[static_cast<size_t>(ImpulseSeconds * sampleRate)] = ImpulseLevel;
    return s;
}

} // namespace analysis
