#include "truepeak/true_peak_interpolator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "truepeak/interpolation_filter.h"

// A second form of each kernel for AVX2, chosen once at construction, where
// the compiler can build it and the processor's features can be asked. The
// 32-bit Windows build keeps to SSE2: its stack is only 4-byte aligned,
// which 256-bit spills would need realigned.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(_WIN32)
#define TRUE_PEAK_AVX2_KERNELS 1
#else
#define TRUE_PEAK_AVX2_KERNELS 0
#endif

namespace true_peak {
namespace {

constexpr int FourTimesBelowHz = 96000;

// Points computed side by side: whole registers of floats at SSE2 and AVX2
// widths, few enough that the accumulators of all phases stay in registers.
constexpr std::size_t Lanes = 16;

// The largest magnitude over the interpolated points of `points` samples:
// point j lies after the sample at oldest[j + CentreTap], between it and
// its successor, and is formed from oldest[j .. j + TapsPerPhase - 1].
// Written for the compiler to vectorise across the lanes; every point sees
// the same operations in the same order at any width, so every form of the
// kernel gives the same bits.
template <int Factor>
[[gnu::always_inline]] inline float InterpolatedPeak(const float* oldest, std::size_t points) noexcept {
    using Filter = InterpolationFilter<Factor>;
    constexpr int Taps = Filter::TapsPerPhase;
    constexpr int Phases = Filter::Phases;
    constexpr const auto& c = Filter::coefficients;

    float best[Lanes] = {};
    std::size_t j = 0;
    for (; j + Lanes <= points; j += Lanes) {
        float acc[Phases][Lanes] = {};
        for (int k = 0; k < Taps; ++k) {
            const float* x = oldest + j + k;
            for (int p = 0; p < Phases; ++p)
                for (std::size_t w = 0; w < Lanes; ++w) acc[p][w] += c[p][k] * x[w];
        }
        for (int p = 0; p < Phases; ++p)
            for (std::size_t w = 0; w < Lanes; ++w) best[w] = std::max(best[w], std::fabs(acc[p][w]));
    }
    for (; j < points; ++j) {
        for (int p = 0; p < Phases; ++p) {
            float acc = 0.0f;
            for (int k = 0; k < Taps; ++k) acc += c[p][k] * oldest[j + k];
            best[0] = std::max(best[0], std::fabs(acc));
        }
    }
    float peak = 0.0f;
    for (float b : best) peak = std::max(peak, b);
    return peak;
}

template <int Factor>
float PortableKernel(const float* oldest, std::size_t points) noexcept {
    return InterpolatedPeak<Factor>(oldest, points);
}

#if TRUE_PEAK_AVX2_KERNELS
template <int Factor>
[[gnu::target("avx2")]] float Avx2Kernel(const float* oldest, std::size_t points) noexcept {
    return InterpolatedPeak<Factor>(oldest, points);
}
#endif

template <int Factor>
auto KernelFor(KernelForm form) noexcept {
#if TRUE_PEAK_AVX2_KERNELS
    if (form == KernelForm::Fastest && __builtin_cpu_supports("avx2")) return &Avx2Kernel<Factor>;
#else
    (void)form;
#endif
    return &PortableKernel<Factor>;
}

struct Setup {
    float (*kernel)(const float* oldest, std::size_t points) noexcept;
    int latency;
    std::size_t history;
};

template <int Factor>
Setup SetupFor(KernelForm form) noexcept {
    return {KernelFor<Factor>(form), InterpolationFilter<Factor>::Lookahead,
            InterpolationFilter<Factor>::TapsPerPhase - 1};
}

} // namespace

int OversamplingFactor(int sampleRate) noexcept { return sampleRate < FourTimesBelowHz ? 4 : 2; }

TruePeakInterpolator::TruePeakInterpolator(int sampleRate, std::size_t pieceSamples, KernelForm form)
    : factor_(OversamplingFactor(sampleRate)), pieceSamples_(pieceSamples) {
    if (sampleRate <= 0) throw std::invalid_argument("true peak: the sample rate must be positive");
    if (pieceSamples == 0) throw std::invalid_argument("true peak: the piece size must be positive");
    const Setup setup = factor_ == 4 ? SetupFor<4>(form) : SetupFor<2>(form);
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
        interpolatedPeak = std::max(interpolatedPeak, kernel_(buffer_.data(), piece));
        // The newest samples become the history of the next piece.
        std::memmove(buffer_.data(), buffer_.data() + piece, historySamples_ * sizeof(float));
        samples += piece * stride;
        count -= piece;
    }
    return {samplePeak, std::max(samplePeak, static_cast<double>(interpolatedPeak))};
}

} // namespace true_peak
