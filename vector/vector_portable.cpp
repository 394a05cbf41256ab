// The portable forms of the vector operations.
//
// Each checks its pointers, then n, then applies its special constant, then
// visits i = 0 .. n-1 in order, one rounded multiply or add per element.
#include "vector/vector_portable.h"

#include <bit>
#include <cstring>

#include "vector/vector_forms.h"

// Element i is read before element i is written and no element depends on
// another, so arrays that are disjoint or identical (the two uses allowed)
// carry no dependence between iterations: the compiler may run several
// elements per instruction, each rounded exactly as alone.
#if defined(__clang__)
#define ELEMENTWISE _Pragma("clang loop vectorize(assume_safety)")
#elif defined(__GNUC__)
#define ELEMENTWISE _Pragma("GCC ivdep")
#else
#define ELEMENTWISE
#endif

namespace vec_portable {
namespace {

// Writing zeros through memset gives +0.0 in every element; the element
// count is positive and fits, so the byte count cannot overflow size_t.
size_t Bytes(int32_t n) { return static_cast<size_t>(n) * sizeof(double); }

} // namespace

VecStatus Zero(double* x, int32_t n) {
    if (x == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    std::memset(x, 0, Bytes(n));
    return VecOk;
}

VecStatus Copy(const double* src, double* dst, int32_t n) {
    if (src == nullptr || dst == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    // memmove, not memcpy: a copy onto itself (dst == src) is allowed and
    // must leave the bytes as they were.
    std::memmove(dst, src, Bytes(n));
    return VecOk;
}

VecStatus MulConstInPlace(double c, double* x, int32_t n) {
    if (x == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    if (c == 1.0) return VecOk;      // IEEE compare: a NaN c is never 1
    if (c == 0.0) return Zero(x, n); // -0.0 == 0.0; the product would keep signs and NaNs
    ELEMENTWISE
    for (int32_t i = 0; i < n; ++i) x[i] = x[i] * c;
    return VecOk;
}

VecStatus Abs(const double* src, double* dst, int32_t n) {
    if (src == nullptr || dst == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    // The sign bit cleared directly rather than through fabs: MinGW's
    // 32-bit fabs runs on the x87 unit, whose load quiets a signalling NaN.
    constexpr uint64_t magnitudeBits = ~(uint64_t{1} << 63);
    ELEMENTWISE
    for (int32_t i = 0; i < n; ++i) dst[i] = std::bit_cast<double>(std::bit_cast<uint64_t>(src[i]) & magnitudeBits);
    return VecOk;
}

VecStatus Max(const double* src, int32_t n, double* max) {
    if (src == nullptr || max == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    // The result of m = src[0]; for each i: if (src[i] > m) m = src[i].
    // The ordered > is false against a NaN on either side, so later NaNs
    // are passed over and a NaN in src[0] stays. Otherwise m ends as the
    // first element equal to the largest non-NaN value; equal doubles have
    // equal bits except the two zeros, so only a largest value of zero
    // needs the order: then it is the first zero of the array.
    const double first = src[0];
    if (first != first) {
        *max = first;
        return VecOk;
    }
    // Independent lanes, each with the same rule, so the comparisons need
    // not wait for one another; they meet in the largest value. The lanes
    // sit two to a vector register, where x > m ? x : m is one maxpd.
    typedef double TwoDoubles __attribute__((vector_size(16)));
    constexpr int32_t lanes = 4;
    TwoDoubles low = {first, first}, high = low;
    int32_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        TwoDoubles x, y;
        std::memcpy(&x, src + i, sizeof x);
        std::memcpy(&y, src + i + 2, sizeof y);
        low = x > low ? x : low;
        high = y > high ? y : high;
    }
    double m[lanes] = {low[0], low[1], high[0], high[1]};
    for (; i < n; ++i) m[0] = src[i] > m[0] ? src[i] : m[0];
    double largest = m[0];
    for (int32_t k = 1; k < lanes; ++k) largest = m[k] > largest ? m[k] : largest;
    if (largest == 0.0) {
        i = 0;
        while (src[i] != 0.0) ++i;
        largest = src[i];
    }
    *max = largest;
    return VecOk;
}

VecStatus MulInPlace(const double* x, double* y, int32_t n) {
    if (x == nullptr || y == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    ELEMENTWISE
    for (int32_t i = 0; i < n; ++i) y[i] = x[i] * y[i];
    return VecOk;
}

VecStatus MulConst(const double* src, double c, double* dst, int32_t n) {
    if (src == nullptr || dst == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    if (c == 1.0) return Copy(src, dst, n);
    if (c == 0.0) return Zero(dst, n);
    ELEMENTWISE
    for (int32_t i = 0; i < n; ++i) dst[i] = src[i] * c;
    return VecOk;
}

VecStatus AddInPlace(const double* x, double* y, int32_t n) {
    if (x == nullptr || y == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    ELEMENTWISE
    for (int32_t i = 0; i < n; ++i) y[i] = x[i] + y[i];
    return VecOk;
}

VecStatus Add(const double* a, const double* b, double* dst, int32_t n) {
    if (a == nullptr || b == nullptr || dst == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    ELEMENTWISE
    for (int32_t i = 0; i < n; ++i) dst[i] = a[i] + b[i];
    return VecOk;
}

VecStatus AddConstInPlace(double c, double* x, int32_t n) {
    if (x == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    if (c == 0.0) return VecOk; // adding +0.0 would turn -0.0 into +0.0
    ELEMENTWISE
    for (int32_t i = 0; i < n; ++i) x[i] = x[i] + c;
    return VecOk;
}

// The fused operations as the sequences they stand for, where no array in
// between is needed: then they are those sequences by construction.

VecStatus ScaleIntoFrame(const double* src, double c, double* x, double* previous, const double* window, double* frame,
                         int32_t n, double* largest) {
    if (src == nullptr || x == nullptr || previous == nullptr || window == nullptr || frame == nullptr ||
        largest == nullptr)
        return VecNullPointer;
    if (n <= 0 || n > LongestHalf) return VecSizeError;
    Copy(previous, frame, n);
    if (src == x)
        MulConstInPlace(c, x, n);
    else
        MulConst(src, c, x, n);
    Copy(x, frame + n, n);
    Copy(x, previous, n);
    // As ScaleIntoBlock measures its block: the largest magnitude that is
    // not a NaN.
    constexpr uint64_t magnitudeBits = ~(uint64_t{1} << 63);
    double most = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double v = std::bit_cast<double>(std::bit_cast<uint64_t>(x[i]) & magnitudeBits);
        most = v > most ? v : most;
    }
    *largest = most;
    MulInPlace(window, frame, 2 * n);
    return VecOk;
}

VecStatus Fade(const double* ramp, const double* complement, double g, double* x, int32_t n) {
    if (ramp == nullptr || complement == nullptr || x == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    // MulConst's shortcuts, then its product, element by element.
    const bool copy = g == 1.0;
    const bool zero = g == 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double v = x[i];
        const double scaled = copy ? v : zero ? 0.0 : v * g;
        const double kept = ramp[i] * v;
        x[i] = complement[i] * scaled + kept;
    }
    return VecOk;
}

VecStatus OverlapAdd(const double* frame, double g, double* tail, double c, double* out, int32_t n) {
    if (frame == nullptr || tail == nullptr || out == nullptr) return VecNullPointer;
    if (n <= 0 || n > LongestHalf) return VecSizeError;
    if (g == 1.0) {
        Add(frame, tail, out, n);
        Copy(frame + n, tail, n);
        MulConstInPlace(c, out, n);
        return VecOk;
    }
    // MulConstInPlace's shortcuts and product, element by element.
    auto scaled = [](double v, double k) { return k == 1.0 ? v : k == 0.0 ? 0.0 : v * k; };
    for (int32_t i = 0; i < n; ++i) {
        out[i] = scaled(scaled(frame[i], g) + tail[i], c);
        tail[i] = scaled(frame[n + i], g);
    }
    return VecOk;
}

VecStatus FadeOverlapAdd(const double* ramp, const double* complement, double g, int32_t faded, const double* frame,
                         double* tail, double c, double* out, int32_t n) {
    if (ramp == nullptr || complement == nullptr || frame == nullptr || tail == nullptr || out == nullptr)
        return VecNullPointer;
    if (n <= 0 || n > LongestHalf || faded < 0 || faded > 2 * n) return VecSizeError;
    // Fade's and MulConstInPlace's shortcuts, then their products, element by element.
    auto fade = [&](int32_t i) {
        const double v = frame[i];
        if (i >= faded) return v;
        const double scaled = g == 1.0 ? v : g == 0.0 ? 0.0 : v * g;
        const double kept = ramp[i] * v;
        return complement[i] * scaled + kept;
    };
    for (int32_t i = 0; i < n; ++i) {
        const double sum = fade(i) + tail[i];
        out[i] = c == 1.0 ? sum : c == 0.0 ? 0.0 : sum * c;
        tail[i] = fade(n + i);
    }
    return VecOk;
}

VecStatus ScaleIntoBlock(const double* src, double c, double* x, double* block, int32_t n, double* largest) {
    if (src == nullptr || x == nullptr || block == nullptr || largest == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    if (src == x)
        MulConstInPlace(c, x, n);
    else
        MulConst(src, c, x, n);
    Copy(x, block, n);
    constexpr uint64_t magnitudeBits = ~(uint64_t{1} << 63);
    double most = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double v = std::bit_cast<double>(std::bit_cast<uint64_t>(x[i]) & magnitudeBits);
        most = v > most ? v : most;
    }
    *largest = most;
    return VecOk;
}

namespace {

// A half's pointers and lengths as the fused operations require them.
bool HalfPresent(const VecHalfGain* half) {
    return half != nullptr && (half->faded <= 0 || (half->ramp != nullptr && half->complement != nullptr));
}
bool HalfFits(const VecHalfGain& half, int32_t n) { return half.faded >= 0 && half.faded <= n; }

// Element i of a half, windowed to v: Fade's and MulConstInPlace's
// shortcuts, then their products.
double AtGain(const VecHalfGain& half, double v, int32_t i) {
    auto scaled = [](double x, double k) { return k == 1.0 ? x : k == 0.0 ? 0.0 : x * k; };
    if (i >= half.faded) return scaled(v, half.gain);
    const double kept = half.ramp[i] * v;
    return half.complement[i] * scaled(v, half.fadeGain) + kept;
}

} // namespace

VecStatus WindowedHalf(const double* block, const double* window, const VecHalfGain* half, double* dst, int32_t n) {
    if (block == nullptr || window == nullptr || !HalfPresent(half) || dst == nullptr) return VecNullPointer;
    if (n <= 0 || !HalfFits(*half, n)) return VecSizeError;
    for (int32_t i = 0; i < n; ++i) dst[i] = AtGain(*half, window[i] * block[i], i);
    return VecOk;
}

VecStatus WindowOverlapAdd(const double* block, const double* window, const VecHalfGain* first,
                           const VecHalfGain* second, const double* tail, double c, double* out, int32_t n) {
    if (block == nullptr || window == nullptr || !HalfPresent(first) || (second != nullptr && !HalfPresent(second)) ||
        (second == nullptr && tail == nullptr) || out == nullptr)
        return VecNullPointer;
    if (n <= 0 || n > LongestHalf || !HalfFits(*first, n) || (second != nullptr && !HalfFits(*second, n)))
        return VecSizeError;
    for (int32_t i = 0; i < n; ++i) {
        const double b = block[i];
        const double later = second != nullptr ? AtGain(*second, window[n + i] * b, i) : tail[i];
        const double sum = AtGain(*first, window[i] * b, i) + later;
        out[i] = c == 1.0 ? sum : c == 0.0 ? 0.0 : sum * c;
    }
    return VecOk;
}

VecStatus LaneSumOfProducts(const double* x, double c, int32_t n, double* sum) {
    if (x == nullptr || sum == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    constexpr int32_t lanes = 4;
    double sums[lanes] = {};
    int32_t i = 0;
    for (; i + lanes <= n; i += lanes)
        for (int32_t k = 0; k < lanes; ++k) sums[k] = sums[k] + x[i + k] * c;
    for (; i < n; ++i) sums[0] = sums[0] + x[i] * c;
    *sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    return VecOk;
}

namespace {

// Truncation toward zero to 32 bits; INT32_MIN where there is none.
int32_t Truncated(double v) {
    constexpr double above = 2147483648.0;  // 2^31
    constexpr double below = -2147483649.0; // the first value truncating under -2^31
    if (!(v > below && v < above)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

template <typename Sample>
VecStatus Widen(const Sample* src, double* dst, int32_t n) {
    if (src == nullptr || dst == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    for (int32_t i = 0; i < n; ++i) dst[i] = src[i];
    return VecOk;
}

// The low bits of the truncation, through the unsigned type of its width.
template <typename Sample, typename Bits>
VecStatus Narrow(const double* src, Sample* dst, int32_t n) {
    if (src == nullptr || dst == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    for (int32_t i = 0; i < n; ++i)
        dst[i] = static_cast<Sample>(static_cast<Bits>(static_cast<uint32_t>(Truncated(src[i]))));
    return VecOk;
}

} // namespace

VecStatus FromInt32(const int32_t* src, double* dst, int32_t n) { return Widen(src, dst, n); }
VecStatus FromInt16(const int16_t* src, double* dst, int32_t n) { return Widen(src, dst, n); }
VecStatus FromUInt8(const uint8_t* src, double* dst, int32_t n) { return Widen(src, dst, n); }
VecStatus ToInt32(const double* src, int32_t* dst, int32_t n) { return Narrow<int32_t, uint32_t>(src, dst, n); }
VecStatus ToInt16(const double* src, int16_t* dst, int32_t n) { return Narrow<int16_t, uint16_t>(src, dst, n); }
VecStatus ToUInt8(const double* src, uint8_t* dst, int32_t n) { return Narrow<uint8_t, uint8_t>(src, dst, n); }

} // namespace vec_portable

namespace vec_portable {

const VecForms forms = {
    &MulConstInPlace, &Abs,     &Max,        &MulInPlace,     &MulConst,  &AddInPlace, &Add,       &AddConstInPlace,
    &ScaleIntoFrame,  &Fade,    &OverlapAdd, &FadeOverlapAdd, &ScaleIntoBlock, &WindowedHalf, &WindowOverlapAdd,
    &LaneSumOfProducts, &FromInt32, &FromInt16,  &FromUInt8, &ToInt32,
    &ToInt16,         &ToUInt8,
};

} // namespace vec_portable
