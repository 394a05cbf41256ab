/*
 * Fits tones whose level and phase may drift slowly, and measures what such a fit leaves.
 * FitSmoothTones gives each tone a cosine and a sine weighted by polynomials in time, makes those
 * columns orthonormal, subtracts their projections from the samples, then recovers the original
 * coefficients to get each tone's own RMS. SmoothThdPlusNoiseDb forms its ratio from that fit.
 * BandRms stands apart and sums the energy of the frequency bins up to a limit.
 */
#include "analysis/smooth_tone_fit.h"

#include <cmath>
#include <numbers>

namespace analysis {
namespace {

constexpr double DbPerDecade = 20.0;
constexpr double TwoPi = 2.0 * std::numbers::pi;

} // namespace

SmoothToneFit FitSmoothTones(const std::vector<double>& samples, size_t begin, size_t end, double sampleRate,
                             const std::vector<double>& hz, int degree) {
    const size_t n = end - begin;
    // A cosine and a sine for each degree from 0: degree 4 gives 10 columns a tone, and two tones
    // with DC make m = 21.
    const size_t perTone = 2 * static_cast<size_t>(degree + 1);
    const size_t m = 1 + hz.size() * perTone;
    // The basis, column by column: DC, then for each tone T_k(u) cos and
    // T_k(u) sin, u running over [-1, 1].
    std::vector<double> basis(m * n);
    for (size_t i = 0; i < n; ++i) {
        const double u = n > 1 ? 2.0 * static_cast<double>(i) / static_cast<double>(n - 1) - 1.0 : 0.0;
        std::vector<double> chebyshev(static_cast<size_t>(degree) + 1);
        chebyshev[0] = 1.0;
        if (degree >= 1) chebyshev[1] = u;
        // The Chebyshev recurrence: at u = 0.5, T_2 is 2 * 0.5 * 0.5 - 1 = -0.5. These stay within
        // [-1, 1] and are far less alike than plain powers of u, which helps the
        // orthogonalisation.
        for (int k = 2; k <= degree; ++k)
            chebyshev[static_cast<size_t>(k)] =
                2.0 * u * chebyshev[static_cast<size_t>(k) - 1] - chebyshev[static_cast<size_t>(k) - 2];
        basis[i] = 1.0;
        const double t = static_cast<double>(begin + i) / sampleRate;
        for (size_t f = 0; f < hz.size(); ++f) {
            // Whole cycles are dropped before scaling, so the argument of cos and sin stays small:
            // 1250.05 cycles become 0.05.
            const double phase = TwoPi * std::fmod(hz[f] * t, 1.0);
            const double c = std::cos(phase), s = std::sin(phase);
            for (int k = 0; k <= degree; ++k) {
                const size_t col = 1 + f * perTone + 2 * static_cast<size_t>(k);
                basis[col * n + i] = chebyshev[static_cast<size_t>(k)] * c;
                basis[(col + 1) * n + i] = chebyshev[static_cast<size_t>(k)] * s;
            }
        }
    }
    // Modified Gram-Schmidt, twice over each column for accuracy near the
    // float floor; r holds the triangle, so that the coefficients of the
    // original columns, and so each tone's part, can be had back.
    std::vector<double> q = basis, r(m * m, 0.0);
    for (size_t j = 0; j < m; ++j) {
        double* qj = &q[j * n];
        for (int pass = 0; pass < 2; ++pass)
            for (size_t k = 0; k < j; ++k) {
                const double* qk = &q[k * n];
                double dot = 0.0;
                for (size_t i = 0; i < n; ++i) dot += qk[i] * qj[i];
                for (size_t i = 0; i < n; ++i) qj[i] -= dot * qk[i];
                // Added, not assigned: the second pass finds a small remainder, and r needs the
                // sum of both for q times r to give back the basis.
                r[k * m + j] += dot;
            }
        double norm = 0.0;
        for (size_t i = 0; i < n; ++i) norm += qj[i] * qj[i];
        norm = std::sqrt(norm);
        r[j * m + j] = norm;
        // A column that vanishes entirely stays zero, takes nothing from the residual, and gets
        // coefficient 0 in the back-substitution.
        if (norm > 0.0)
            for (size_t i = 0; i < n; ++i) qj[i] /= norm;
    }
    std::vector<double> qty(m, 0.0);
    SmoothToneFit fit;
    fit.residual.assign(samples.begin() + static_cast<std::ptrdiff_t>(begin),
                        samples.begin() + static_cast<std::ptrdiff_t>(end));
    for (size_t j = 0; j < m; ++j) {
        const double* qj = &q[j * n];
        double dot = 0.0;
        // Projects what the earlier columns left, not the raw samples, so rounding errors in q
        // build up less.
        for (size_t i = 0; i < n; ++i) dot += qj[i] * fit.residual[i];
        for (size_t i = 0; i < n; ++i) fit.residual[i] -= dot * qj[i];
        qty[j] += dot;
    }
    // Back-substitution for the coefficients of the original columns.
    std::vector<double> coef(m, 0.0);
    // Runs from the last column up, since each coefficient depends on those after it.
    for (size_t j = m; j-- > 0;) {
        double s = qty[j];
        for (size_t k = j + 1; k < m; ++k) s -= r[j * m + k] * coef[k];
        coef[j] = r[j * m + j] > 0.0 ? s / r[j * m + j] : 0.0;
    }
    double residualEnergy = 0.0;
    for (double v : fit.residual) residualEnergy += v * v;
    fit.residualRms = std::sqrt(residualEnergy / static_cast<double>(n));
    for (size_t f = 0; f < hz.size(); ++f) {
        double energy = 0.0;
        for (size_t i = 0; i < n; ++i) {
            double v = 0.0;
            for (size_t k = 0; k < perTone; ++k) {
                const size_t col = 1 + f * perTone + k;
                // Uses the original basis, because a column of q can mix in parts of earlier
                // tones.
                v += coef[col] * basis[col * n + i];
            }
            energy += v * v;
        }
        fit.toneRms.push_back(std::sqrt(energy / static_cast<double>(n)));
    }
    return fit;
}

double SmoothThdPlusNoiseDb(const std::vector<double>& samples, size_t begin, size_t end, double sampleRate,
                            const std::vector<double>& hz) {
    const SmoothToneFit fit = FitSmoothTones(samples, begin, end, sampleRate, hz, EnvelopeDegree);
    // The first entry of hz is the reference, so hz must not be empty. Further tones are fitted
    // too and so do not count as noise, and neither does a drift the polynomials can follow.
    return DbPerDecade * std::log10(fit.residualRms / fit.toneRms[0]);
}

double BandRms(const std::vector<double>& x, size_t begin, size_t end, double sampleRate, double hz) {
    const size_t n = end - begin;
    const double binHz = sampleRate / static_cast<double>(n);
    double energy = 0.0;
    // Starting at bin 1 leaves out DC. With n = 4800 at 48 kHz the bins are 10 Hz apart, so hz =
    // 100 takes bins 1 to 10. hz must stay under half the sample rate, where each bin has a
    // separate mirror. Every bin costs a full pass over the stretch.
    for (size_t k = 1; static_cast<double>(k) * binHz <= hz; ++k) {
        // Goertzel for bin k.
        const double w = TwoPi * static_cast<double>(k) / static_cast<double>(n);
        const double coeff = 2.0 * std::cos(w);
        double s1 = 0.0, s2 = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double s0 = x[begin + i] + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // Gives |X_k|^2 from the last two states alone, with no complex arithmetic.
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        // A bin and its mirror: 2 |X_k|^2 / n^2 of the mean square.
        energy += 2.0 * power / (static_cast<double>(n) * static_cast<double>(n));
    }
    return std::sqrt(energy);
}

} // namespace analysis
