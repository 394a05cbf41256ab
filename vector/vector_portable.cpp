// The portable forms of the vector operations.
//
// Each checks its pointers, then n, then applies its special constant, then
// visits i = 0 .. n-1 in order, one rounded multiply or add per element.
#include "vector/vector_portable.h"

#include <cmath>
#include <cstring>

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
    if (c == 1.0) return VecOk;       // IEEE compare: a NaN c is never 1
    if (c == 0.0) return Zero(x, n);  // -0.0 == 0.0; the product would keep signs and NaNs
    for (int32_t i = 0; i < n; ++i) x[i] = x[i] * c;
    return VecOk;
}

VecStatus Abs(const double* src, double* dst, int32_t n) {
    if (src == nullptr || dst == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    for (int32_t i = 0; i < n; ++i) dst[i] = std::fabs(src[i]);
    return VecOk;
}

VecStatus Max(const double* src, int32_t n, double* max) {
    if (src == nullptr || max == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    double m = src[0];
    // The ordered > is false against a NaN on either side: later NaNs are
    // passed over, a NaN in src[0] stays, and the first of equal maxima wins.
    for (int32_t i = 0; i < n; ++i)
        if (src[i] > m) m = src[i];
    *max = m;
    return VecOk;
}

VecStatus MulInPlace(const double* x, double* y, int32_t n) {
    if (x == nullptr || y == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    for (int32_t i = 0; i < n; ++i) y[i] = x[i] * y[i];
    return VecOk;
}

VecStatus MulConst(const double* src, double c, double* dst, int32_t n) {
    if (src == nullptr || dst == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    if (c == 1.0) return Copy(src, dst, n);
    if (c == 0.0) return Zero(dst, n);
    for (int32_t i = 0; i < n; ++i) dst[i] = src[i] * c;
    return VecOk;
}

VecStatus AddInPlace(const double* x, double* y, int32_t n) {
    if (x == nullptr || y == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    for (int32_t i = 0; i < n; ++i) y[i] = x[i] + y[i];
    return VecOk;
}

VecStatus Add(const double* a, const double* b, double* dst, int32_t n) {
    if (a == nullptr || b == nullptr || dst == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    for (int32_t i = 0; i < n; ++i) dst[i] = a[i] + b[i];
    return VecOk;
}

VecStatus SetInt(int32_t v, int32_t* dst, int32_t n) {
    if (dst == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    constexpr int32_t unroll = 8;
    const int32_t whole = n - n % unroll;
    int32_t i = 0;
    for (; i < whole; i += unroll)
        for (int32_t k = 0; k < unroll; ++k) dst[i + k] = v;
    for (; i < n; ++i) dst[i] = v;
    return VecOk;
}

VecStatus AddConstInPlace(double c, double* x, int32_t n) {
    if (x == nullptr) return VecNullPointer;
    if (n <= 0) return VecSizeError;
    if (c == 0.0) return VecOk; // adding +0.0 would turn -0.0 into +0.0
    for (int32_t i = 0; i < n; ++i) x[i] = x[i] + c;
    return VecOk;
}

} // namespace vec_portable
