// The portable form of every operation (vector_forms.h).
#pragma once

#include <cstdint>

#include "vector/half_gain.h"
#include "vector/vec_status.h"

namespace vec_portable {

// x[0..n) = +0.0, all bytes zero.
VecStatus Zero(double* x, int32_t n);
// dst[0..n) = src[0..n), bit for bit (signed zeros and NaN payloads kept).
VecStatus Copy(const double* src, double* dst, int32_t n);

VecStatus MulConstInPlace(double c, double* x, int32_t n);
VecStatus Abs(const double* src, double* dst, int32_t n);
// Four lanes all start from src[0]. When the result is zero a rescan takes the first zero, so
// {-0.0, +0.0} gives -0.0 whichever lane held it.
VecStatus Max(const double* src, int32_t n, double* max);
VecStatus MulInPlace(const double* x, double* y, int32_t n);
VecStatus MulConst(const double* src, double c, double* dst, int32_t n);
VecStatus AddInPlace(const double* x, double* y, int32_t n);
VecStatus Add(const double* a, const double* b, double* dst, int32_t n);
VecStatus AddConstInPlace(double c, double* x, int32_t n);
// The old previous must reach frame before x replaces it, and the window goes on last, so previous
// keeps unwindowed values for the next call.
VecStatus ScaleIntoFrame(const double* src, double c, double* x, double* previous, const double* window, double* frame,
                         int32_t n, double* largest);
VecStatus Fade(const double* ramp, const double* complement, double g, double* x, int32_t n);
VecStatus OverlapAdd(const double* frame, double g, double* tail, double c, double* out, int32_t n);
// faded counts across both halves: with n = 4 and faded = 6, frame[0..5] fade and frame[6..7] pass
// unchanged, so ramp and complement need 6 elements.
VecStatus FadeOverlapAdd(const double* ramp, const double* complement, double g, int32_t faded, const double* frame,
                         double* tail, double c, double* out, int32_t n);
VecStatus ScaleIntoBlock(const double* src, double c, double* x, double* block, int32_t n, double* largest);
// The half's ramp and complement may be null only when its faded is 0.
VecStatus WindowedHalf(const double* block, const double* window, const VecHalfGain* half, double* dst, int32_t n);
// tail is read, and must be non-null, only when second is null.
VecStatus WindowOverlapAdd(const double* block, const double* window, const VecHalfGain* first,
                           const VecHalfGain* second, const double* tail, double c, double* out, int32_t n);
// With n = 6, lane 0 sums elements 0, 4 and 5.
VecStatus LaneSumOfProducts(const double* x, double c, int32_t n, double* sum);

VecStatus FromInt32(const int32_t* src, double* dst, int32_t n);
VecStatus FromInt16(const int16_t* src, double* dst, int32_t n);
VecStatus FromUInt8(const uint8_t* src, double* dst, int32_t n);
VecStatus ToInt32(const double* src, int32_t* dst, int32_t n);
// 40000.7 truncates to 40000 and wraps to -25536.
VecStatus ToInt16(const double* src, int16_t* dst, int32_t n);
// -1.5 truncates to -1 and becomes 255.
VecStatus ToUInt8(const double* src, uint8_t* dst, int32_t n);

// The largest frame a fused operation over two halves of n takes: 2n
// must stay an element count.
inline constexpr int32_t LongestHalf = INT32_MAX / 2;

} // namespace vec_portable
