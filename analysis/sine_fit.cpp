/*
 * Fits a constant and a set of harmonics to samples by least squares and derives distortion
 * figures from the fit. FitHarmonics accumulates the normal equations, has Solve find the weights,
 * then runs over the samples again to measure what the model leaves. The three functions at the
 * end differ in how many harmonics they fit and over which stretch, and turn amplitudes or the
 * residual into dB.
 */
#include "analysis/sine_fit.h"

#include <cmath>
#include <numbers>

namespace analysis {
namespace {

constexpr double DbPerDecade = 20.0;

double Db(double ratio) { return DbPerDecade * std::log10(ratio); }

// Solves a x = b in place by Gaussian elimination with partial pivoting
// (n is small: the normal equations of a few harmonics).
std::vector<double> Solve(std::vector<double> a, std::vector<double> b) {
    const size_t n = b.size();
    for (size_t col = 0; col < n; ++col) {
        size_t pivot = col;
        for (size_t r = col + 1; r < n; ++r)
            if (std::fabs(a[r * n + col]) > std::fabs(a[pivot * n + col])) pivot = r;
        // Swapping in the row with the largest entry keeps the divisor below away from zero where
        // it can; b must follow, or its values would belong to other equations.
        if (pivot != col) {
            for (size_t c = 0; c < n; ++c) std::swap(a[col * n + c], a[pivot * n + c]);
            std::swap(b[col], b[pivot]);
        }
        for (size_t r = col + 1; r < n; ++r) {
            const double factor = a[r * n + col] / a[col * n + col];
            for (size_t c = col; c < n; ++c) a[r * n + c] -= factor * a[col * n + c];
            b[r] -= factor * b[col];
        }
    }
    std::vector<double> x(n);
    for (size_t i = n; i-- > 0;) {
        double s = b[i];
        for (size_t c = i + 1; c < n; ++c) s -= a[i * n + c] * x[c];
        x[i] = s / a[i * n + i];
    }
    return x;
}

} // namespace

HarmonicFit FitHarmonics(const std::vector<double>& samples, size_t begin, size_t end, double sampleRate,
                         double hz, int harmonics) {
    // Basis: 1, then cos and sin of each harmonic.
    const size_t n = 1 + 2 * static_cast<size_t>(harmonics);
    std::vector<double> ata(n * n, 0.0), atb(n, 0.0), basis(n);
    const double w = 2.0 * std::numbers::pi * hz / sampleRate;
    auto fill = [&](size_t i) {
        basis[0] = 1.0;
        const double t = static_cast<double>(i - begin);
        for (int k = 1; k <= harmonics; ++k) {
            // Harmonic k sits at 2k - 1 and 2k, so harmonic 3 uses entries 5 and 6.
            basis[2 * k - 1] = std::cos(w * k * t);
            basis[2 * k] = std::sin(w * k * t);
        }
    };
    for (size_t i = begin; i < end; ++i) {
        fill(i);
        for (size_t r = 0; r < n; ++r) {
            atb[r] += basis[r] * samples[i];
            // The matrix is symmetric, so only the upper triangle is summed here and the loop
            // after this one mirrors it.
            for (size_t c = r; c < n; ++c) ata[r * n + c] += basis[r] * basis[c];
        }
    }
    for (size_t r = 0; r < n; ++r)
        for (size_t c = 0; c < r; ++c) ata[r * n + c] = ata[c * n + r];
    const std::vector<double> x = Solve(ata, atb);

    HarmonicFit fit;
    fit.dc = x[0];
    // Joining the cosine and sine weights removes the phase: weights 3 and 4 give amplitude 5.
    for (int k = 1; k <= harmonics; ++k) fit.amplitude.push_back(std::hypot(x[2 * k - 1], x[2 * k]));
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i) {
        fill(i);
        double model = 0.0;
        for (size_t r = 0; r < n; ++r) model += x[r] * basis[r];
        const double e = samples[i] - model;
        sum += e * e;
    }
    fit.residualRms = end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
    return fit;
}

double ThdPlusNoiseDb(const std::vector<double>& samples, size_t begin, size_t end, double sampleRate, double hz) {
    const HarmonicFit fit = FitHarmonics(samples, begin, end, sampleRate, hz, 1);
    // With one harmonic fitted, harmonics 2 and up stay in the residual. The amplitude is a peak
    // value, so it is divided by the root of 2 to compare RMS with RMS.
    return Db(fit.residualRms / (fit.amplitude[0] / std::numbers::sqrt2));
}

double HarmonicDb(const std::vector<double>& samples, size_t begin, size_t end, double sampleRate, double hz,
                  int k, int maxHarmonic) {
    const HarmonicFit fit = FitHarmonics(samples, begin, end, sampleRate, hz, maxHarmonic);
    // k must lie in 1..maxHarmonic, as it indexes the fitted amplitudes.
    return Db(fit.amplitude[static_cast<size_t>(k - 1)] / fit.amplitude[0]);
}

double AmplitudeRippleDb(const std::vector<double>& samples, size_t begin, size_t end, double sampleRate, double hz) {
    // Rounded to whole samples: 997 Hz at 48 kHz gives 48, so a window may be slightly off one
    // cycle.
    const size_t cycle = static_cast<size_t>(std::lround(sampleRate / hz));
    double lowest = INFINITY, highest = 0.0;
    for (size_t b = begin; b + cycle <= end; b += cycle) {
        const double a = FitHarmonics(samples, b, b + cycle, sampleRate, hz, 1).amplitude[0];
        if (a < lowest) lowest = a;
        if (a > highest) highest = a;
    }
    return highest > 0.0 ? Db(highest / lowest) : 0.0;
}

} // namespace analysis
