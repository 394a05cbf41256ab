// Least-squares fits of tones whose amplitude may move slowly: the
// measuring side of the moving-material tests (swells, decaying notes,
// hits over a bed), where a fit of constant tones would count the
// material's own envelope, or a limiter's slow release, as distortion.
//
// Each tone's in-phase and quadrature amplitudes are polynomials of the
// given degree over the stretch (Chebyshev polynomials, so the fit stays
// well conditioned): with degree 6 over 200 ms, an exponential decay of
// 20 dB is matched to better than -130 dB, and any gain movement slower
// than about 15 Hz belongs to the tone, while a gain that moves within a
// low note's cycle does not.
#pragma once

#include <cstddef>
#include <vector>

namespace analysis {

struct SmoothToneFit {
    // RMS over the stretch of each tone as fitted (its whole moving
    // component) and of what the fit leaves; the residual itself.
    std::vector<double> toneRms;
    double residualRms = 0.0;
    std::vector<double> residual;
};

// Fits DC and the tones at hz[] (each with amplitudes of `degree`) to
// samples[begin, end) at sampleRate.
SmoothToneFit FitSmoothTones(const std::vector<double>& samples, size_t begin, size_t end, double sampleRate,
                             const std::vector<double>& hz, int degree);

// The amplitude polynomials' degree of the moving-material measures.
inline constexpr int EnvelopeDegree = 6;

// THD+N in dB of the first tone of hz[] over [begin, end): what the smooth
// fit of all of them leaves, RMS, over the first tone's RMS.
double SmoothThdPlusNoiseDb(const std::vector<double>& samples, size_t begin, size_t end, double sampleRate,
                            const std::vector<double>& hz);

// The RMS of x[begin, end) in the band (0, hz]: the sum of its DFT bins
// there (Parseval), a low-passed view of a residual.
double BandRms(const std::vector<double>& x, size_t begin, size_t end, double sampleRate, double hz);

} // namespace analysis
