// The loops of the true-peak kernels, written once over the register width
// and included by each form's own translation unit, which is compiled for
// that form's instruction set (interpolation_kernels.h).
//
// Everything here sits in an anonymous namespace, so each including unit
// gets copies of its own: a 256-bit copy can never be the one the linker
// keeps for the baseline unit, and a processor without the wide registers
// runs none of it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "truepeak/interpolation_filter.h"
#include "truepeak/interpolation_kernels.h"

namespace true_peak {
namespace {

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

// A register of doubles, and the same samples in single precision.
template <int Bytes>
struct DoubleRegister;

template <>
struct DoubleRegister<16> {
    using Doubles = double __attribute__((vector_size(16)));
    using Bits = uint64_t __attribute__((vector_size(16)));
    using Narrowed = float __attribute__((vector_size(8)));
    static constexpr std::size_t Width = 2;
};

template <>
struct DoubleRegister<32> {
    using Doubles = double __attribute__((vector_size(32)));
    using Bits = uint64_t __attribute__((vector_size(32)));
    using Narrowed = float __attribute__((vector_size(16)));
    static constexpr std::size_t Width = 4;
};

// Registers of points side by side: enough to hide the latency of the
// additions, few enough that the accumulators of all phases stay in
// registers (even the eight of the 32-bit builds).
constexpr std::size_t RegistersPerStep = 2;
constexpr uint32_t MagnitudeBits = 0x7fffffffu;

// The largest magnitude over the interpolated points of `points` samples:
// point j lies after the sample at oldest[j + CentreTap], between it and
// its successor, and is formed from oldest[j .. j + TapsPerPhase - 1].
// Every point sees the same operations in the same order at any width (the
// remainder loop too), so every form of the kernel gives the same bits.
template <typename Filter, int Bytes>
[[gnu::always_inline]] inline float InterpolatedPeak(const float* oldest, std::size_t points) noexcept {
    using Floats = typename Register<Bytes>::Floats;
    using Bits = typename Register<Bytes>::Bits;
    constexpr std::size_t Width = Register<Bytes>::Width;
    constexpr std::size_t Step = Width * RegistersPerStep;
    constexpr int Taps = Filter::TapsPerPhase;
    constexpr int Phases = Filter::Phases;
    constexpr const auto& c = Filter::coefficients;

    Floats best[RegistersPerStep] = {};
    std::size_t j = 0;
    for (; j + Step <= points; j += Step) {
        Floats acc[Phases][RegistersPerStep] = {};
        for (int k = 0; k < Taps; ++k) {
            for (std::size_t r = 0; r < RegistersPerStep; ++r) {
                Floats x;
                std::memcpy(&x, oldest + j + k + r * Width, sizeof x);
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
    float peak = 0.0f;
    for (std::size_t r = 0; r < RegistersPerStep; ++r)
        for (std::size_t w = 0; w < Width; ++w) peak = std::max(peak, best[r][w]);
    for (; j < points; ++j) {
        for (int p = 0; p < Phases; ++p) {
            float acc = 0.0f;
            for (int k = 0; k < Taps; ++k) acc += c[p][k] * oldest[j + k];
            peak = std::max(peak, std::fabs(acc));
        }
    }
    return peak;
}

// Lanes of points for the folded kernel: a register of them, or one point
// (the remainder), with the same operations on each. (Results through
// references: a 256-bit value passed by value would change the calling
// convention between the forms.)
template <int Bytes>
struct VectorLanes {
    using Floats = typename Register<Bytes>::Floats;
    static constexpr std::size_t Width = Register<Bytes>::Width;
    [[gnu::always_inline]] static void Load(const float* at, Floats& x) noexcept { std::memcpy(&x, at, sizeof x); }
    [[gnu::always_inline]] static void Magnitude(const Floats& v, Floats& magnitude) noexcept {
        using Bits = typename Register<Bytes>::Bits;
        magnitude = reinterpret_cast<Floats>(reinterpret_cast<Bits>(v) & MagnitudeBits);
    }
};

struct OneLane {
    using Floats = float;
    static constexpr std::size_t Width = 1;
    [[gnu::always_inline]] static void Load(const float* at, float& x) noexcept { x = *at; }
    [[gnu::always_inline]] static void Magnitude(const float& v, float& magnitude) noexcept { magnitude = std::fabs(v); }
};

// best = the larger, by std::max's rule lane by lane: a NaN never replaces
// the best.
template <typename Floats>
[[gnu::always_inline]] inline void KeepLarger(Floats& best, const Floats& candidate) noexcept {
    best = best < candidate ? candidate : best;
}

// sum += term, or the first term alone: a sum started from zero differs
// from it at most in the sign of a zero, which the magnitude drops.
template <typename Floats>
[[gnu::always_inline]] inline void Accumulate(Floats& sum, const Floats& term, bool first) noexcept {
    sum = first ? term : sum + term;
}

// A filter alone, or a wide one with a narrow companion.
struct NoCompanion {};

// Raises best to the largest magnitude among the points of the
// Lanes::Width samples from `first` (see FoldedFilter), by Wide's phases
// and, unless it is NoCompanion, Narrow's, Narrow's shorter taps centred
// in Wide's span so that their sums S and D are Wide's own.
template <typename Wide, typename Narrow, typename Lanes>
[[gnu::always_inline]] inline void FoldedPeak(const float* first, typename Lanes::Floats& best) noexcept {
    using Floats = typename Lanes::Floats;
    using W = FoldedFilter<Wide>;
    constexpr bool HasNarrow = !std::is_same_v<Narrow, NoCompanion>;
    using Companion = std::conditional_t<HasNarrow, Narrow, Wide>;
    using N = FoldedFilter<Companion>;
    // The first of Wide's folded taps that Narrow's span reaches; without
    // a companion, none.
    constexpr int Offset = HasNarrow ? W::Half - N::Half : W::Half;
    static_assert(!HasNarrow || (Offset >= 0 && Wide::CentreTap - Companion::CentreTap == Offset));
    Floats wideEven[W::Pairs] = {}, wideOdd[W::Pairs] = {}, wideMiddle = {};
    Floats narrowEven[N::Pairs] = {}, narrowOdd[N::Pairs] = {}, narrowMiddle = {};
    // Unrolled whole, so that each coefficient is an operand in memory
    // rather than a broadcast in the loop; both filters take the same sums
    // S and D in one pass.
#pragma GCC unroll 32
    for (int k = 0; k < W::Half; ++k) {
        Floats older, newer;
        Lanes::Load(first + k, older);
        Lanes::Load(first + Wide::TapsPerPhase - 1 - k, newer);
        const Floats sum = older + newer, difference = older - newer;
        for (int q = 0; q < W::Pairs; ++q) {
            Accumulate(wideEven[q], W::even[q][k] * sum, k == 0);
            Accumulate(wideOdd[q], W::odd[q][k] * difference, k == 0);
        }
        Accumulate(wideMiddle, W::middle[k] * sum, k == 0);
        if (k >= Offset) {
            for (int q = 0; q < N::Pairs; ++q) {
                Accumulate(narrowEven[q], N::even[q][k - Offset] * sum, k == Offset);
                Accumulate(narrowOdd[q], N::odd[q][k - Offset] * difference, k == Offset);
            }
            Accumulate(narrowMiddle, N::middle[k - Offset] * sum, k == Offset);
        }
    }
    // The sums are formed before the magnitudes are taken: left free, the
    // compiler interleaves the next group of points' loads with this
    // group's magnitudes and spills (a fifth more instructions a point).
    asm volatile("" ::: "memory");
    Floats magnitude, other;
    Lanes::Magnitude(wideMiddle, magnitude);
    KeepLarger(best, magnitude);
    for (int q = 0; q < W::Pairs; ++q) {
        Lanes::Magnitude(wideEven[q], magnitude);
        Lanes::Magnitude(wideOdd[q], other);
        KeepLarger(best, magnitude + other);
    }
    if constexpr (HasNarrow) {
        Lanes::Magnitude(narrowMiddle, magnitude);
        KeepLarger(best, magnitude);
        for (int q = 0; q < N::Pairs; ++q) {
            Lanes::Magnitude(narrowEven[q], magnitude);
            Lanes::Magnitude(narrowOdd[q], other);
            KeepLarger(best, magnitude + other);
        }
    }
}

// The detector's kernel: the larger of the two filters' estimates at every
// point, a register of points at a time.
template <typename Wide, typename Narrow, int Bytes>
[[gnu::always_inline]] inline float WideAndNarrowPeak(const float* oldest, std::size_t points) noexcept {
    using Lanes = VectorLanes<Bytes>;
    typename Lanes::Floats best = {};
    std::size_t j = 0;
    for (; j + Lanes::Width <= points; j += Lanes::Width) FoldedPeak<Wide, Narrow, Lanes>(oldest + j, best);
    float peak = 0.0f;
    for (std::size_t w = 0; w < Lanes::Width; ++w) peak = std::max(peak, best[w]);
    for (; j < points; ++j) FoldedPeak<Wide, Narrow, OneLane>(oldest + j, peak);
    return peak;
}

// StageSamples over one form of loading: each register's samples loaded
// by load(i, x), each sample narrowed as static_cast<float> narrows it (the
// conversion's rounding in the default mode), each run's largest kept by
// std::max's rule lane by lane, which gives the same in any order.
template <int Bytes, typename Load>
[[gnu::always_inline]] inline void StageRuns(Load load, const double* samples, std::size_t stride, float* to,
                                             std::size_t count, std::size_t run, double* peaks) noexcept {
    using R = DoubleRegister<Bytes>;
    using Doubles = typename R::Doubles;
    using Bits = typename R::Bits;
    using Narrowed = typename R::Narrowed;
    constexpr std::size_t Width = R::Width;
    constexpr std::size_t Step = Width * RegistersPerStep;
    constexpr uint64_t Magnitude = 0x7fffffffffffffffu;
    for (std::size_t start = 0; start < count; start += run) {
        const std::size_t end = std::min(count, start + run);
        Doubles best[RegistersPerStep] = {};
        std::size_t i = start;
        for (; i + Step <= end; i += Step) {
            for (std::size_t r = 0; r < RegistersPerStep; ++r) {
                Doubles x;
                load(i + r * Width, x);
                const Narrowed narrow = __builtin_convertvector(x, Narrowed);
                std::memcpy(to + i + r * Width, &narrow, sizeof narrow);
                const Doubles magnitude = reinterpret_cast<Doubles>(reinterpret_cast<Bits>(x) & Magnitude);
                best[r] = best[r] < magnitude ? magnitude : best[r];
            }
        }
        for (std::size_t r = 1; r < RegistersPerStep; ++r) best[0] = best[0] < best[r] ? best[r] : best[0];
        double peak = 0.0;
        for (std::size_t w = 0; w < Width; ++w) peak = std::max(peak, best[0][w]);
        for (; i < end; ++i) {
            const double x = samples[i * stride];
            to[i] = static_cast<float>(x);
            peak = std::max(peak, std::fabs(x));
        }
        *peaks++ = peak;
    }
}

// See Stage. Contiguous samples and every other one (a stereo channel) are
// loaded whole registers at a time.
template <int Bytes>
[[gnu::always_inline]] inline void StageSamples(const double* samples, std::size_t stride, float* to,
                                                std::size_t count, std::size_t run, double* peaks) noexcept {
    using Doubles = typename DoubleRegister<Bytes>::Doubles;
    constexpr std::size_t Width = DoubleRegister<Bytes>::Width;
    if (stride == 1) {
        StageRuns<Bytes>([samples](std::size_t at, Doubles& x)
                             [[gnu::always_inline]] { std::memcpy(&x, samples + at, sizeof x); },
                         samples, stride, to, count, run, peaks);
    } else if (stride == 2) {
        StageRuns<Bytes>(
            [samples](std::size_t at, Doubles& x) [[gnu::always_inline]] {
                // The second register starts on the first's last sample,
                // so that neither reads past the last sample taken.
                Doubles a, b;
                std::memcpy(&a, samples + 2 * at, sizeof a);
                std::memcpy(&b, samples + 2 * at + Width - 1, sizeof b);
                if constexpr (Width == 2)
                    x = __builtin_shufflevector(a, b, 0, 3);
                else
                    x = __builtin_shufflevector(a, b, 0, 2, 5, 7);
            },
            samples, stride, to, count, run, peaks);
    } else {
        StageRuns<Bytes>(
            [samples, stride](std::size_t at, Doubles& x) [[gnu::always_inline]] {
                for (std::size_t w = 0; w < Width; ++w) x[w] = samples[(at + w) * stride];
            },
            samples, stride, to, count, run, peaks);
    }
}

template <typename Form>
void FormStage(const double* samples, std::size_t stride, float* to, std::size_t count, std::size_t run,
               double* peaks) noexcept {
    StageSamples<Form::Bytes>(samples, stride, to, count, run, peaks);
}

// The meter's filter by its plain loop; a filter folded on its symmetry,
// with or without a companion.
template <typename Filter>
struct Folded {};

template <typename Filter, typename Companion, int Bytes>
[[gnu::always_inline]] inline float KernelBody(const float* oldest, std::size_t points) noexcept {
    if constexpr (std::is_same_v<Companion, NoCompanion>)
        return InterpolatedPeak<Filter, Bytes>(oldest, points);
    else if constexpr (std::is_same_v<Companion, Folded<Filter>>)
        return WideAndNarrowPeak<Filter, NoCompanion, Bytes>(oldest, points);
    else
        return WideAndNarrowPeak<Filter, Companion, Bytes>(oldest, points);
}

// One form's kernel for every filter the interpolator runs. Form names the
// form (its unit's tag type, so that its functions carry its name) and its
// register width in bytes. The piece's samples, unless the caller has put
// them in already, go into the buffer after the history in single
// precision (the AVX2 form converts twice the samples an instruction, with
// the same rounding).
template <typename Form, typename Filter, typename Companion>
float FormKernel(const double* incoming, float* oldest, std::size_t points) noexcept {
    if (incoming != nullptr) {
        float* const to = oldest + (Filter::TapsPerPhase - 1);
        for (std::size_t i = 0; i < points; ++i) to[i] = static_cast<float>(incoming[i]);
    }
    return KernelBody<Filter, Companion, Form::Bytes>(oldest, points);
}

template <typename Form>
constexpr Kernels KernelsOf() noexcept {
    using Wide = WideFilter;
    return {
        &FormKernel<Form, InterpolationFilter<4>, NoCompanion>,
        &FormKernel<Form, InterpolationFilter<2>, NoCompanion>,
        &FormKernel<Form, Wide, InterpolationFilter<4, CompanionShape>>,
        &FormKernel<Form, Wide, InterpolationFilter<2, CompanionShape>>,
        &FormKernel<Form, Wide, Folded<Wide>>,
        &FormStage<Form>,
    };
}

} // namespace
} // namespace true_peak
