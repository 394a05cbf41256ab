// The output file's quantising of many samples at a time: each sample to
// the nearest step of an integer file (ties to the even one), but to the
// step under it where the nearest lies over the limiter's ceiling and the
// sample does not, then clipped at full scale, a NaN as 0. The choices are
// masks over the lanes of a vector, so every result is the one a sample
// at a time would give; one form per instruction set (the widest runs).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace limiter_tool {

// One file's levels, in its steps.
struct QuantiseLevels {
    double full;         // full scale: 2^(bits - 1)
    double ceiling;      // the limiter's ceiling
    double ceilingReach; // the ceiling with the scaling's last-bit error
    double highest, lowest;
};

// Doubles of this magnitude or more have no fraction bits: adding and
// taking away 2^52 rounds a smaller one to the nearest whole number, ties
// to even, where doubles are rounded to double precision at each step.
inline constexpr double NoFractionBits = 4503599627370496.0; // 2^52

// The vector of `Lanes` doubles the quantiser works in.
template <int Lanes>
struct QuantiseVector;
template <>
struct QuantiseVector<2> {
    typedef double Values __attribute__((vector_size(2 * sizeof(double))));
    typedef int32_t Ints __attribute__((vector_size(2 * sizeof(int32_t))));
    typedef int16_t Shorts __attribute__((vector_size(2 * sizeof(int16_t))));
};
template <>
struct QuantiseVector<4> {
    typedef double Values __attribute__((vector_size(4 * sizeof(double))));
    typedef int32_t Ints __attribute__((vector_size(4 * sizeof(int32_t))));
    typedef int16_t Shorts __attribute__((vector_size(4 * sizeof(int16_t))));
};

// Quantises the whole groups of `Lanes` among the first `count` samples,
// scaled by levels.full, into `out`, adds what clipped to `clipped` and
// returns how many it did. Doubles get the steps as whole numbers; ints
// and shorts each step times `step` (libsndfile keeps the top bits of an
// int; a 16-bit file's step is 1), as the scalar tail's
// static_cast<Sample>(static_cast<Sample>(v) * step) gives them: the steps
// are whole and within the type, so converting them is exact.
template <int Lanes, typename Sample>
inline int64_t QuantiseLanes(const double* in, Sample* out, int64_t count, const QuantiseLevels& levels,
                             int64_t& clipped, int32_t step = 1) {
    static_assert(std::is_same_v<Sample, double> || std::is_same_v<Sample, int32_t> ||
                  std::is_same_v<Sample, int16_t>);
    using Values = typename QuantiseVector<Lanes>::Values;
    using Bits = decltype(Values{} > Values{}); // a comparison's mask: all ones or zeros in each lane
    const auto all = [](double v) {
        Values out;
        for (int l = 0; l < Lanes; ++l) out[l] = v;
        return out;
    };
    const Values full = all(levels.full), noFraction = all(NoFractionBits), one = all(1.0),
                 ceiling = all(levels.ceiling), reach = all(levels.ceilingReach), highest = all(levels.highest),
                 lowest = all(levels.lowest), zero = all(0.0);
    const Bits sign = (Bits)all(-0.0);
    Bits over = {}; // less one per clipped sample, in each lane
    int64_t i = 0;
    for (; i + Lanes <= count; i += Lanes) {
        Values x;
        std::memcpy(&x, in + i, sizeof x);
        x *= full;
        const Values magnitude = (Values)((Bits)x & ~sign);
        // From 2^52 up the sum may round away from the magnitude, but only
        // to another value beyond full scale, which clips the same.
        const Values nearest = (magnitude + noFraction) - noFraction;
        // Toward zero where the nearest rounded up over the ceiling.
        const Bits roundedUp = nearest > magnitude;
        const Bits overCeiling = (nearest > ceiling) & (magnitude <= reach);
        const Values whole = nearest - (Values)(roundedUp & overCeiling & (Bits)one);
        Values v = (Values)((Bits)whole | ((Bits)x & sign));
        const Bits high = v > highest;
        const Bits low = v < lowest;
        over += high | low;
        const Bits notNumber = v != v;
        v = high ? highest : v;
        v = low ? lowest : v;
        v = notNumber ? zero : v;
        if constexpr (std::is_same_v<Sample, double>) {
            std::memcpy(out + i, &v, sizeof v);
        } else {
            typename QuantiseVector<Lanes>::Ints whole = __builtin_convertvector(v, typename QuantiseVector<Lanes>::Ints);
            whole *= step;
            if constexpr (std::is_same_v<Sample, int32_t>) {
                std::memcpy(out + i, &whole, sizeof whole);
            } else {
                const auto narrow = __builtin_convertvector(whole, typename QuantiseVector<Lanes>::Shorts);
                std::memcpy(out + i, &narrow, sizeof narrow);
            }
        }
    }
    for (int l = 0; l < Lanes; ++l) clipped -= over[l];
    return i;
}

// The form of four lanes, in a unit built for AVX2 (run only where
// simd::Widest() says the processor has it).
int64_t QuantiseAvx2(const double* in, double* steps, int64_t count, const QuantiseLevels& levels, int64_t& clipped);
int64_t QuantiseAvx2(const double* in, int32_t* out, int64_t count, const QuantiseLevels& levels, int64_t& clipped,
                     int32_t step);
int64_t QuantiseAvx2(const double* in, int16_t* out, int64_t count, const QuantiseLevels& levels, int64_t& clipped,
                     int32_t step);

} // namespace limiter_tool
