#include "truepeak/true_peak_interpolator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "truepeak/interpolation_filter.h"
#include "truepeak/interpolation_kernels.h"

namespace true_peak {
namespace {

constexpr int FourTimesBelowHz = 96000;
// From here up the samples are as dense as the oversampled points would be
// at 48 kHz: the annex's meter reads the sample peak.
constexpr int TwiceBelowHz = 192000;

struct Setup {
    Kernel kernel;
    Stage stage;
    int latency;
    std::size_t history;
    double pointGain; // see TruePeakInterpolator::pointGain_
};

// A point is a sum of taps times samples, so its magnitude is at most the
// largest sum of its phase's tap magnitudes times the largest sample.
template <typename Filter>
constexpr double LargestPhaseGain() {
    double largest = 0.0;
    for (const auto& phase : Filter::coefficients) {
        double sum = 0.0;
        for (float tap : phase) sum += tap < 0.0f ? -static_cast<double>(tap) : static_cast<double>(tap);
        largest = sum > largest ? sum : largest;
    }
    return largest;
}

// The same bound for a filter run folded (FoldedFilter): a point's
// magnitude |E| + |O| is at most the sum of its folded taps' magnitudes
// times the largest magnitude of S and D, twice the largest sample.
template <typename Filter>
constexpr double LargestFoldedGain() {
    using F = FoldedFilter<Filter>;
    double largest = 0.0;
    for (int q = 0; q < F::Pairs; ++q) {
        double sum = 0.0;
        for (int k = 0; k < F::Half; ++k) sum += std::fabs(F::even[q][k]) + std::fabs(F::odd[q][k]);
        largest = std::max(largest, 2.0 * sum);
    }
    double middle = 0.0;
    for (int k = 0; k < F::Half; ++k) middle += std::fabs(F::middle[k]);
    return std::max(largest, 2.0 * middle);
}

// The meter's filters run plainly, so their phase gains bound their points;
// the detector's run folded and scaled, so their folded taps do, the larger
// of its two filters' where a companion runs beside it.
template <typename Filter>
Setup SetupFor(Kernel kernel) noexcept {
    return {kernel, nullptr, Filter::Lookahead, Filter::TapsPerPhase - 1, LargestPhaseGain<Filter>()};
}
template <typename Filter, typename Companion>
Setup FoldedSetupFor(Kernel kernel) noexcept {
    double gain = LargestFoldedGain<Filter>();
    if constexpr (!std::is_same_v<Companion, void>) gain = std::max(gain, LargestFoldedGain<Companion>());
    return {kernel, nullptr, Filter::Lookahead, Filter::TapsPerPhase - 1, gain};
}

// No points between the samples: nothing to add to the sample peak.
float NoPoints(const double*, float*, std::size_t) noexcept { return 0.0f; }

// The points' sums run in single precision over at most this many taps
// (and the samples were rounded to it): each of those roundings raises a
// magnitude by at most 2^-24 of the sum of the terms' magnitudes, and an
// underflowing term by less than the smallest normal number. The slack
// covers them many times over.
constexpr double PointBoundSlack = 1e-5;
static_assert(PointBoundSlack > 64.0 * FLT_EPSILON);

// Samples a run of points is judged by before it is measured: a few dozen,
// so that a loud sample spares only its neighbourhood, and at least the
// history, so that a run's points reach back into the run before it only.
constexpr std::size_t RunSamples = 64;
static_assert(RunSamples >= MaximumInterpolationLatency * 2);

using Floats = float __attribute__((vector_size(4 * sizeof(float))));
using FloatBits = uint32_t __attribute__((vector_size(4 * sizeof(float))));
constexpr uint32_t FloatMagnitudeBits = 0x7fffffffu;

// The largest magnitude among count floats (the history: a few dozen), a
// register at a time, by std::max's rule lane by lane.
float LargestMagnitude(const float* samples, std::size_t count) noexcept {
    Floats best = {};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Floats x;
        std::memcpy(&x, samples + i, sizeof x);
        const Floats magnitude = reinterpret_cast<Floats>(reinterpret_cast<FloatBits>(x) & FloatMagnitudeBits);
        best = best < magnitude ? magnitude : best;
    }
    float peak = std::max(std::max(best[0], best[1]), std::max(best[2], best[3]));
    for (; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// The meter's factor as the annex has it; the wide band's 4x at every
// rate: its error comes from the band, not the points (4x reads within a
// few hundredths of a dB of 8x on the same filter), and at 192 kHz the
// samples alone miss the crests of full-band content by whole dB.
int FactorFor(int sampleRate, Band band) noexcept {
    if (band == Band::Wide) return WideFactor;
    if (sampleRate < FourTimesBelowHz) return 4;
    return sampleRate < TwiceBelowHz ? 2 : 1;
}

Setup FilterSetupFor(const Kernels& kernels, int sampleRate, Band band) noexcept {
    const int factor = FactorFor(sampleRate, band);
    if (band == Band::Meter) {
        if (factor == 4) return SetupFor<InterpolationFilter<4>>(kernels.meter4);
        if (factor == 2) return SetupFor<InterpolationFilter<2>>(kernels.meter2);
        return {&NoPoints, nullptr, 0, 0, 0.0};
    }
    // The detector's filter, and beside it the meter's where the annex
    // has one at the rate (CompanionShape).
    const int meterFactor = FactorFor(sampleRate, Band::Meter);
    if (meterFactor == 4)
        return FoldedSetupFor<WideFilter, InterpolationFilter<4, CompanionShape>>(kernels.wideAndMeter4);
    if (meterFactor == 2)
        return FoldedSetupFor<WideFilter, InterpolationFilter<2, CompanionShape>>(kernels.wideAndMeter2);
    return FoldedSetupFor<WideFilter, void>(kernels.wide);
}

Setup SetupFor(int sampleRate, Band band, KernelForm form) noexcept {
    const Kernels& kernels = KernelsFor(form == KernelForm::Fastest ? simd::Widest() : simd::Form::Portable);
    Setup setup = FilterSetupFor(kernels, sampleRate, band);
    setup.stage = kernels.stage;
    return setup;
}

} // namespace

double WideBandAllowance() noexcept { return WideShape::Allowance(WideFactor); }

int OversamplingFactor(int sampleRate, Band band) noexcept { return FactorFor(sampleRate, band); }

int InterpolationLatency(int sampleRate, Band band) noexcept {
    return SetupFor(sampleRate, band, KernelForm::Portable).latency;
}

static_assert(WideFilter::Lookahead == MaximumInterpolationLatency &&
              InterpolationFilter<2>::Lookahead <= MaximumInterpolationLatency &&
              InterpolationFilter<4>::Lookahead <= MaximumInterpolationLatency);

TruePeakInterpolator::TruePeakInterpolator(int sampleRate, std::size_t pieceSamples, KernelForm form, Band band)
    : factor_(FactorFor(sampleRate, band)), pieceSamples_(pieceSamples) {
    if (sampleRate <= 0) throw std::invalid_argument("true peak: the sample rate must be positive");
    if (pieceSamples == 0) throw std::invalid_argument("true peak: the piece size must be positive");
    const Setup setup = SetupFor(sampleRate, band, form);
    kernel_ = setup.kernel;
    stage_ = setup.stage;
    latency_ = setup.latency;
    historySamples_ = setup.history;
    pointGain_ = setup.pointGain;
    buffer_.assign(historySamples_ + pieceSamples_, 0.0f);
    runPeaks_.assign((pieceSamples_ + RunSamples - 1) / RunSamples, 0.0);
}

void TruePeakInterpolator::Reset() noexcept { std::fill(buffer_.begin(), buffer_.end(), 0.0f); }

BlockPeaks TruePeakInterpolator::Process(const double* samples, std::size_t count, std::size_t stride,
                                         double floor) noexcept {
    double samplePeak = 0.0;
    float interpolatedPeak = 0.0f;
    // The largest bound of the runs left unmeasured: the answer stays over
    // every point, so a caller whose floor falls later may still trust it.
    double spared = 0.0;
    while (count > 0) {
        const std::size_t piece = std::min(count, pieceSamples_);
        float* const incoming = buffer_.data() + historySamples_;
        // The largest sample the points of the next run reach back to.
        double reached = LargestMagnitude(buffer_.data(), historySamples_);
        // The whole piece is narrowed as its runs are judged (in one pass
        // over its samples), so a run measured after one left unmeasured
        // finds its history in place, and the next piece its own.
        stage_(samples, stride, incoming, piece, RunSamples, runPeaks_.data());
        for (std::size_t start = 0; start < piece; start += RunSamples) {
            const std::size_t run = std::min(RunSamples, piece - start);
            const double runPeak = runPeaks_[start / RunSamples];
            samplePeak = std::max(samplePeak, runPeak);
            // The run's points lie among its samples and the history before
            // them; those that cannot rise above the floor go unmeasured.
            const double bound = pointGain_ * std::max(reached, runPeak) * (1.0 + PointBoundSlack) + FLT_MIN;
            reached = runPeak;
            if (bound < floor) {
                spared = std::max(spared, bound);
                continue;
            }
            interpolatedPeak = std::max(interpolatedPeak, kernel_(nullptr, buffer_.data() + start, run));
        }
        // The newest samples become the history of the next piece.
        std::memmove(buffer_.data(), buffer_.data() + piece, historySamples_ * sizeof(float));
        samples += piece * stride;
        count -= piece;
    }
    const double pointPeak = std::max(static_cast<double>(interpolatedPeak), spared);
    return {samplePeak, pointPeak, std::max(samplePeak, pointPeak)};
}

double TruePeakInterpolator::PointPeak(const double* samples, std::size_t count) noexcept {
    float interpolatedPeak = 0.0f;
    while (count > 0) {
        const std::size_t piece = std::min(count, pieceSamples_);
        interpolatedPeak = std::max(interpolatedPeak, kernel_(samples, buffer_.data(), piece));
        std::memmove(buffer_.data(), buffer_.data() + piece, historySamples_ * sizeof(float));
        samples += piece;
        count -= piece;
    }
    return interpolatedPeak;
}

} // namespace true_peak
