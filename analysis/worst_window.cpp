/*
 * Slides a short window over a stretch, fits the tones afresh in each position and keeps the
 * highest distortion ratio, so one bad window decides the result.
 */
#include "analysis/worst_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/smooth_tone_fit.h"

namespace analysis {
namespace {

constexpr double DbPerDecade = 20.0;

double WindowThdDb(const std::vector<double>& samples, size_t begin, size_t end, double sampleRate,
                   const std::vector<double>& hz, int degree) {
    const SmoothToneFit fit = FitSmoothTones(samples, begin, end, sampleRate, hz, degree);
    // A ratio of RMS values, hence 20 per decade; hz must hold at least one tone.
    return DbPerDecade * std::log10(fit.residualRms / fit.toneRms[0]);
}

} // namespace

double WorstWindowThdDb(const std::vector<double>& samples, size_t from, size_t to, double sampleRate,
                        const std::vector<double>& hz, size_t window, size_t hop, int degree) {
    to = std::min(to, samples.size());
    // Testing to < from first keeps the unsigned subtraction from wrapping.
    if (window == 0 || hop == 0 || to < from || to - from < window) return std::numeric_limits<double>::quiet_NaN();
    // With from 0, to 10, window 4 and hop 4, the loop measures 0 and 4; this one adds 6.
    double worst = WindowThdDb(samples, to - window, to, sampleRate, hz, degree);
    for (size_t at = from; at + window <= to; at += hop)
        worst = std::max(worst, WindowThdDb(samples, at, at + window, sampleRate, hz, degree));
    return worst;
}

} // namespace analysis
