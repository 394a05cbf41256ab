// The interpolation filter of the true-peak measurement: a polyphase FIR
// that estimates the signal between its samples at Factor - 1 evenly spaced
// points, the way ITU-R BS.1770's true-peak annex oversamples.
//
// The design keeps the annex's order (48 taps across all phases: 12 a phase
// at 4x, 24 at 2x) but not its coefficients: the annex's four phases sit at
// odd eighths of a sample, so they never hit a sample instant, can read a
// full-scale sample below itself and miss a crest halfway between samples
// (a sine at a quarter of the rate, 45 degrees off, by 0.17 dB). Here the
// phases sit at k / Factor, phase 0 is the sample itself and needs no
// arithmetic, and the others are a sinc under a Kaiser window whose
// passband is flat within 0.015 dB up to a third of the sample rate at 4x
// (0.44 dB down at 0.4) and up to 0.42 of it at 2x.
// The table is computed at compile time from the formula alone, so every
// target and compiler gets the same bits.
#pragma once

#include <array>
#include <cstddef>

#include "truepeak/true_peak_interpolator.h"

namespace true_peak {

// The meter's filter: the annex's order across all its phases (as in its
// example filter), so that its readings agree with meters built on it.
struct MeterShape {
    static constexpr int FilterOrder = 48;
    static constexpr int TapsPerPhase(int factor) { return FilterOrder / factor; }
    // The Kaiser window's shape: trades passband ripple against the width
    // of the transition at the input's Nyquist frequency.
    static constexpr double KaiserBeta = 5.75;
};

// The detector's filter: 32 taps a phase at 4x under a narrow Kaiser window
// (beta 3.5), so that its passband reaches close to the input's Nyquist
// frequency, where broadband and clipped material and the sidebands of a
// moving gain put much of their peaks; a softer window rolls off there and
// under-reads such material by tenths of a dB against a sharp
// reconstruction (sharper still costs more taps than it gains). Its
// ripple near the band edge reads some content a little high.
struct WideShape {
    static constexpr int TapsPerPhase(int) { return 32; }
    static constexpr double KaiserBeta = 3.5;
    // Raises the points by WideBandAllowanceDb (true_peak_interpolator.h).
    static constexpr double AllowanceDb = WideBandAllowanceDb;
    static constexpr double Allowance(int factor);
};

// The meter's filter beside the detector's: the annex's meters let
// through a little of the image above the Nyquist frequency, which on
// dense full-band material reads above any sharp reconstruction; judged by
// it too, with the same allowance, the output passes them as well.
struct CompanionShape : MeterShape {
    static constexpr double Allowance(int factor);
};

namespace design {

inline constexpr double Pi = 3.14159265358979323846;

// sin(x) for |x| <= pi by its Taylor series, to double precision.
constexpr double Sine(double x) {
    double term = x, sum = x;
    for (int k = 1; k < 30; ++k) {
        term *= -x * x / ((2.0 * k) * (2.0 * k + 1.0));
        sum += term;
    }
    return sum;
}

// The modified Bessel function I0 at z, given (z/2)^2.
constexpr double BesselI0(double halfZSquared) {
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 60; ++k) {
        term *= halfZSquared / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

// The ideal interpolator at distance d samples from the point, windowed to
// halfWidth samples either side.
constexpr double WindowedSinc(double d, double fractionSine, int integerPart, double halfWidth, double beta) {
    const double u = d / halfWidth;
    if (u * u >= 1.0) return 0.0;
    const double window = BesselI0(beta * beta * (1.0 - u * u) / 4.0) / BesselI0(beta * beta / 4.0);
    // sin(pi (f - i)) = (-1)^i sin(pi f) for the integer i, so one sine serves every tap.
    const double sine = (integerPart % 2 == 0) ? fractionSine : -fractionSine;
    return sine / (Pi * d) * window;
}

// e^x for |x| well under 1, by its Taylor series.
constexpr double Exp(double x) {
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 30; ++k) {
        term *= x / k;
        sum += term;
    }
    return sum;
}

inline constexpr double Ln10 = 2.30258509299404568402;

} // namespace design

constexpr double WideShape::Allowance(int) { return design::Exp(AllowanceDb / 20.0 * design::Ln10); }
constexpr double CompanionShape::Allowance(int factor) { return WideShape::Allowance(factor); }

// Phases 1 .. Factor - 1 of the Factor-times interpolator of a shape,
// TapsPerPhase taps each. Phase p estimates the point p / Factor of a sample after the sample
// at offset CentreTap of the taps' span, oldest tap first.
template <int Factor, typename Shape = MeterShape>
struct InterpolationFilter {
    static constexpr int TapsPerPhase = Shape::TapsPerPhase(Factor);
    static_assert(Factor >= 2 && TapsPerPhase >= 2 && TapsPerPhase % 2 == 0);
    static constexpr int Phases = Factor - 1;
    // The newest tap lies this many samples after the point's sample, so a
    // point is known that many samples after its sample arrived.
    static constexpr int Lookahead = TapsPerPhase / 2;
    static constexpr int CentreTap = TapsPerPhase - 1 - Lookahead;

    using Table = std::array<std::array<float, TapsPerPhase>, Phases>;

    static constexpr Table Design() {
        Table table{};
        for (int p = 1; p < Factor; ++p) {
            const double fraction = static_cast<double>(p) / Factor;
            const double fractionSine = design::Sine(design::Pi * fraction);
            for (int k = 0; k < TapsPerPhase; ++k) {
                const int offset = k - CentreTap; // the tap's sample, relative to the point's sample
                table[p - 1][k] = static_cast<float>(
                    design::WindowedSinc(fraction - offset, fractionSine, offset, Lookahead, Shape::KaiserBeta));
            }
        }
        return table;
    }

    static constexpr Table coefficients = Design();
    static constexpr double Allowance = [] {
        if constexpr (requires { Shape::Allowance(Factor); }) return Shape::Allowance(Factor);
        return 1.0;
    }();
};

// The same filter folded on its mirror symmetry: phase Factor - p is phase p
// reversed, so with S = x[k] + x[T-1-k] and D = x[k] - x[T-1-k] over the
// first half of the taps, the two points are E + O and E - O, where E sums
// the even half of phase p's taps times S and O the odd half times D. The
// larger magnitude of the two is |E| + |O|: half the multiplications, and
// the sums S and D serve every pair and the middle phase.
template <typename Filter>
struct FoldedFilter {
    static constexpr double Allowance = Filter::Allowance;
    static constexpr int Half = Filter::TapsPerPhase / 2;
    static constexpr int Pairs = Filter::Phases / 2;
    using Rows = std::array<std::array<float, Half>, Pairs>;

    // even (the sum halved) and odd (the difference halved) of each pair's taps.
    static constexpr Rows Fold(bool odd) {
        Rows rows{};
        const auto& c = Filter::coefficients;
        for (int q = 0; q < Pairs; ++q)
            for (int k = 0; k < Half; ++k) {
                const float a = c[q][k], b = c[q][Filter::TapsPerPhase - 1 - k];
                rows[q][k] = static_cast<float>(Allowance * (odd ? (a - b) * 0.5f : (a + b) * 0.5f));
            }
        return rows;
    }
    // The middle phase, half a sample on, is its own mirror.
    static constexpr std::array<float, Half> Middle() {
        std::array<float, Half> row{};
        for (int k = 0; k < Half; ++k) row[k] = static_cast<float>(Allowance * Filter::coefficients[Pairs][k]);
        return row;
    }

    static constexpr Rows even = Fold(false);
    static constexpr Rows odd = Fold(true);
    static constexpr std::array<float, Half> middle = Middle();
};

} // namespace true_peak
