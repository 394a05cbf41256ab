#include "truepeak/true_peak_interpolator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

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
// The wide band's 8x, up to where 4x reaches 192 kHz.
constexpr int EightTimesBelowHz = 48000;
// From here up the samples are as dense as the oversampled points would be
// at 48 kHz: the annex's meter reads the sample peak.
constexpr int TwiceBelowHz = 192000;

// The kernels work on the compiler's vector types (GCC and clang), one
// register wide for the form they are built for: arithmetic element by
// element, so that each lane is one point. Plain loops over the points do
// not do: for the longer filters the compiler vectorises across the taps
// instead and then sums the taps lane by lane, in order.
// (Spelled out for each width: GCC drops the attribute on a type that
// depends on a template parameter.)
template <int Bytes>
struct Register;

template <>
struct Register<16> {
    using Floats = float __attribute__((vector_size(16)));
    using Bits = uint32_t __attribute__((vector_size(16)));
    static constexpr std::size_t Width = 4;
};

template <>
struct Register<32> {
    using Floats = float __attribute__((vector_size(32)));
    using Bits = uint32_t __attribute__((vector_size(32)));
    static constexpr std::size_t Width = 8;
};

// Registers of points side by side: enough to hide the latency of the
// additions, few enough that the accumulators of all phases stay in
// registers (even the eight of the 32-bit builds).
constexpr std::size_t RegistersPerStep = 2;
constexpr uint32_t MagnitudeBits = 0x7fffffffu;

// No second filter: the kernel of one filter alone.
struct NoCompanion {};

// The running sums of one filter's phases over the registers of a step.
template <typename Filter, int Bytes, int TapOffset>
[[gnu::always_inline]] inline void StepPeak(const float* first, typename Register<Bytes>::Floats* best) noexcept {
    using Floats = typename Register<Bytes>::Floats;
    using Bits = typename Register<Bytes>::Bits;
    constexpr std::size_t Width = Register<Bytes>::Width;
    constexpr int Taps = Filter::TapsPerPhase;
    constexpr int Phases = Filter::Phases;
    constexpr const auto& c = Filter::coefficients;
    Floats acc[Phases][RegistersPerStep] = {};
    for (int k = 0; k < Taps; ++k) {
        for (std::size_t r = 0; r < RegistersPerStep; ++r) {
            Floats x;
            std::memcpy(&x, first + TapOffset + k + r * Width, sizeof x);
            for (int p = 0; p < Phases; ++p) acc[p][r] += c[p][k] * x;
        }
    }
    for (int p = 0; p < Phases; ++p) {
        for (std::size_t r = 0; r < RegistersPerStep; ++r) {
            const Floats magnitude = reinterpret_cast<Floats>(reinterpret_cast<Bits>(acc[p][r]) & MagnitudeBits);
            // std::max's rule lane by lane: a NaN never replaces the best.
            best[r] = best[r] < magnitude ? magnitude : best[r];
        }
    }
}

template <typename Filter, int TapOffset>
[[gnu::always_inline]] inline float PointPeak(const float* first) noexcept {
    float peak = 0.0f;
    for (int p = 0; p < Filter::Phases; ++p) {
        float acc = 0.0f;
        for (int k = 0; k < Filter::TapsPerPhase; ++k) acc += Filter::coefficients[p][k] * first[TapOffset + k];
        peak = std::max(peak, std::fabs(acc));
    }
    return peak;
}

// The largest magnitude over the interpolated points of `points` samples:
// point j lies after the sample at oldest[j + CentreTap], between it and
// its successor, and is formed from oldest[j .. j + TapsPerPhase - 1].
// A companion filter, shorter, adds its own estimates of the points after
// the same samples (its taps centred on the same sample).
// Every point sees the same operations in the same order at any width (the
// remainder loop too), so every form of the kernel gives the same bits.
template <typename Filter, typename Companion, int Bytes>
[[gnu::always_inline]] inline float InterpolatedPeak(const float* oldest, std::size_t points) noexcept {
    using Floats = typename Register<Bytes>::Floats;
    constexpr std::size_t Width = Register<Bytes>::Width;
    constexpr std::size_t Step = Width * RegistersPerStep;
    constexpr bool WithCompanion = !std::is_same_v<Companion, NoCompanion>;
    constexpr int CompanionOffset = [] {
        if constexpr (WithCompanion) return Filter::CentreTap - Companion::CentreTap;
        return 0;
    }();
    if constexpr (WithCompanion)
        static_assert(CompanionOffset >= 0 && CompanionOffset + Companion::TapsPerPhase <= Filter::TapsPerPhase);

    Floats best[RegistersPerStep] = {};
    std::size_t j = 0;
    for (; j + Step <= points; j += Step) {
        StepPeak<Filter, Bytes, 0>(oldest + j, best);
        if constexpr (WithCompanion) StepPeak<Companion, Bytes, CompanionOffset>(oldest + j, best);
    }
    float peak = 0.0f;
    for (std::size_t r = 0; r < RegistersPerStep; ++r)
        for (std::size_t w = 0; w < Width; ++w) peak = std::max(peak, best[r][w]);
    for (; j < points; ++j) {
        peak = std::max(peak, PointPeak<Filter, 0>(oldest + j));
        if constexpr (WithCompanion) peak = std::max(peak, PointPeak<Companion, CompanionOffset>(oldest + j));
    }
    return peak;
}

// SSE2's width, which every x86 processor the builds run on has; elsewhere
// the compiler splits or joins the registers as the machine needs.
constexpr int PortableBytes = 16;
constexpr int Avx2Bytes = 32;

template <typename Filter, typename Companion>
float PortableKernel(const float* oldest, std::size_t points) noexcept {
    return InterpolatedPeak<Filter, Companion, PortableBytes>(oldest, points);
}

#if TRUE_PEAK_AVX2_KERNELS
template <typename Filter, typename Companion>
[[gnu::target("avx2")]] float Avx2Kernel(const float* oldest, std::size_t points) noexcept {
    return InterpolatedPeak<Filter, Companion, Avx2Bytes>(oldest, points);
}
#endif

template <typename Filter, typename Companion>
auto KernelFor(KernelForm form) noexcept {
#if TRUE_PEAK_AVX2_KERNELS
    if (form == KernelForm::Fastest && __builtin_cpu_supports("avx2")) return &Avx2Kernel<Filter, Companion>;
#else
    (void)form;
#endif
    return &PortableKernel<Filter, Companion>;
}

struct Setup {
    float (*kernel)(const float* oldest, std::size_t points) noexcept;
    int latency;
    std::size_t history;
};

template <typename Filter, typename Companion = NoCompanion>
Setup SetupFor(KernelForm form) noexcept {
    return {KernelFor<Filter, Companion>(form), Filter::Lookahead, Filter::TapsPerPhase - 1};
}

// No points between the samples: nothing to add to the sample peak.
float NoPoints(const float*, std::size_t) noexcept { return 0.0f; }

// The meter's factor; the wide band's is the least power of two (to 8)
// that reaches 192 kHz, where the meter's 4x stops at 176.4 kHz for
// 44.1 kHz and misses crests that a meter resampling to 192 kHz finds.
int FactorFor(int sampleRate, Band band) noexcept {
    if (band == Band::Wide) {
        if (sampleRate < EightTimesBelowHz) return 8;
        if (sampleRate < FourTimesBelowHz) return 4;
    } else if (sampleRate < FourTimesBelowHz) {
        return 4;
    }
    return sampleRate < TwiceBelowHz ? 2 : 1;
}

Setup SetupFor(int sampleRate, Band band, KernelForm form) noexcept {
    const int factor = FactorFor(sampleRate, band);
    if (band == Band::Meter) {
        if (factor == 4) return SetupFor<InterpolationFilter<4>>(form);
        if (factor == 2) return SetupFor<InterpolationFilter<2>>(form);
        return {&NoPoints, 0, 0};
    }
    // The wide filter reads near the Nyquist frequency as a resampler does;
    // the meter's filter beside it lets through, as the annex's meters do,
    // a little of the image above it. A frame judged by the larger of the
    // two passes neither kind of meter.
    using Wide8 = InterpolationFilter<8, WideShape>;
    using Wide4 = InterpolationFilter<4, WideShape>;
    using Wide2 = InterpolationFilter<2, WideShape>;
    if (factor == 8) return SetupFor<Wide8, InterpolationFilter<4>>(form);
    if (factor == 4) return SetupFor<Wide4, InterpolationFilter<4>>(form);
    if (factor == 2) return SetupFor<Wide2, InterpolationFilter<2>>(form);
    return {&NoPoints, 0, 0};
}

} // namespace

int OversamplingFactor(int sampleRate, Band band) noexcept { return FactorFor(sampleRate, band); }

int InterpolationLatency(int sampleRate, Band band) noexcept {
    return SetupFor(sampleRate, band, KernelForm::Portable).latency;
}

static_assert(InterpolationFilter<2>::Lookahead == MaximumInterpolationLatency &&
              InterpolationFilter<4>::Lookahead < MaximumInterpolationLatency &&
              InterpolationFilter<2, WideShape>::Lookahead <= MaximumInterpolationLatency);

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
        interpolatedPeak = std::max(interpolatedPeak, kernel_(buffer_.data(), piece));
        // The newest samples become the history of the next piece.
        std::memmove(buffer_.data(), buffer_.data() + piece, historySamples_ * sizeof(float));
        samples += piece * stride;
        count -= piece;
    }
    return {samplePeak, interpolatedPeak, std::max(samplePeak, static_cast<double>(interpolatedPeak))};
}

} // namespace true_peak
