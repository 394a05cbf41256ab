// Least-squares fits of harmonic series to a stretch of samples: the
// measuring side of the limiter's transparency tests and of the
// side-by-side comparison with other limiters.
//
// A fit over the very samples under test needs no window and no FFT bins:
// a clean tone, or a clean gated tone under one constant gain, is matched
// exactly, so whatever is left over is what the limiter added.
#pragma once

#include <cstddef>
#include <vector>

namespace analysis {

// Amplitudes (peak) of a DC term and harmonics 1..harmonics of `hz` fitted
// to samples[begin, end) at sampleRate; residualRms is what the fit leaves.
struct HarmonicFit {
    double dc = 0.0;
    std::vector<double> amplitude; // amplitude[k - 1] for harmonic k
    double residualRms = 0.0;
};
HarmonicFit FitHarmonics(const std::vector<double>& samples, size_t begin, size_t end, double sampleRate,
                         double hz, int harmonics);

// THD+N in dB: everything but the fundamental (and DC), RMS over the
// fundamental's RMS.
double ThdPlusNoiseDb(const std::vector<double>& samples, size_t begin, size_t end, double sampleRate, double hz);

// Harmonic k's amplitude in dB re the fundamental, from a fit of harmonics
// 1..maxHarmonic.
double HarmonicDb(const std::vector<double>& samples, size_t begin, size_t end, double sampleRate, double hz,
                  int k, int maxHarmonic);

// The spread in dB (largest over smallest) of the fundamental's amplitude
// fitted over each whole cycle in [begin, end): the ripple of a gain on a
// steady tone.
double AmplitudeRippleDb(const std::vector<double>& samples, size_t begin, size_t end, double sampleRate, double hz);

} // namespace analysis
