#include "truepeak/true_peak_interpolator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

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
    int latency;
    std::size_t history;
};

template <typename Filter>
Setup SetupFor(Kernel kernel) noexcept {
    return {kernel, Filter::Lookahead, Filter::TapsPerPhase - 1};
}

// No points between the samples: nothing to add to the sample peak.
float NoPoints(const double*, float*, std::size_t) noexcept { return 0.0f; }

// The meter's factor as the annex has it; the wide band's 4x at every
// rate: its error comes from the band, not the points (4x reads within a
// few hundredths of a dB of 8x on the same filter), and at 192 kHz the
// samples alone miss the crests of full-band content by whole dB.
int FactorFor(int sampleRate, Band band) noexcept {
    if (band == Band::Wide) return WideFactor;
    if (sampleRate < FourTimesBelowHz) return 4;
    return sampleRate < TwiceBelowHz ? 2 : 1;
}

Setup SetupFor(int sampleRate, Band band, KernelForm form) noexcept {
    const Kernels& kernels = KernelsFor(form == KernelForm::Fastest ? simd::Widest() : simd::Form::Portable);
    const int factor = FactorFor(sampleRate, band);
    if (band == Band::Meter) {
        if (factor == 4) return SetupFor<InterpolationFilter<4>>(kernels.meter4);
        if (factor == 2) return SetupFor<InterpolationFilter<2>>(kernels.meter2);
        return {&NoPoints, 0, 0};
    }
    // The detector's filter, and beside it the meter's where the annex
    // has one at the rate (CompanionShape).
    const int meterFactor = FactorFor(sampleRate, Band::Meter);
    if (meterFactor == 4) return SetupFor<WideFilter>(kernels.wideAndMeter4);
    if (meterFactor == 2) return SetupFor<WideFilter>(kernels.wideAndMeter2);
    return SetupFor<WideFilter>(kernels.wide);
}

} // namespace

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
    latency_ = setup.latency;
    historySamples_ = setup.history;
    buffer_.assign(historySamples_ + pieceSamples_, 0.0f);
}

void TruePeakInterpolator::Reset() noexcept { std::fill(buffer_.begin(), buffer_.end(), 0.0f); }

BlockPeaks TruePeakInterpolator::Process(const double* samples, std::size_t count, std::size_t stride) noexcept {
    double samplePeak = 0.0;
    float interpolatedPeak = 0.0f;
    while (count > 0) {
        const std::size_t piece = std::min(count, pieceSamples_);
        float* incoming = buffer_.data() + historySamples_;
        for (std::size_t i = 0; i < piece; ++i) {
            const double x = samples[i * stride];
            samplePeak = std::max(samplePeak, std::fabs(x));
            incoming[i] = static_cast<float>(x);
        }
        interpolatedPeak = std::max(interpolatedPeak, kernel_(nullptr, buffer_.data(), piece));
        // The newest samples become the history of the next piece.
        std::memmove(buffer_.data(), buffer_.data() + piece, historySamples_ * sizeof(float));
        samples += piece * stride;
        count -= piece;
    }
    return {samplePeak, interpolatedPeak, std::max(samplePeak, static_cast<double>(interpolatedPeak))};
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
