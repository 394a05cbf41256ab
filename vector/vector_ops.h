// Array arithmetic on doubles (and one fill of ints) for the limiter engine.
//
// Every operation tests its pointers in argument order, then the count, and
// only then looks at a constant; a failing test writes nothing. Each public
// entry hands its arguments to the form of the widest instruction set this
// processor runs (simd::Widest()), all forms with the same result bits. None allocates,
// locks or keeps a pointer; each makes one forward pass, reading element i
// before writing it, so a source may also be the destination.
#pragma once

#include <cstdint>

#include "vector/vec_status.h"

// x[i] = x[i] * c              (c == 1: untouched; c == +-0: all +0.0)
VecStatus VecMulConstInPlace(double c, double* x, int32_t n);
// dst[i] = |src[i]|            (the sign bit cleared)
VecStatus VecAbs(const double* src, double* dst, int32_t n);
// *max = the largest src[i]    (ordered compare: NaNs after src[0] are skipped)
VecStatus VecMax(const double* src, int32_t n, double* max);
// y[i] = x[i] * y[i]
VecStatus VecMulInPlace(const double* x, double* y, int32_t n);
// dst[i] = src[i] * c          (c == 1: exact copy; c == +-0: all +0.0)
VecStatus VecMulConst(const double* src, double c, double* dst, int32_t n);
// y[i] = x[i] + y[i]
VecStatus VecAddInPlace(const double* x, double* y, int32_t n);
// dst[i] = a[i] + b[i]
VecStatus VecAdd(const double* a, const double* b, double* dst, int32_t n);
// dst[i] = v
VecStatus VecSetInt(int32_t v, int32_t* dst, int32_t n);
// x[i] = x[i] + c              (c == +-0: untouched, so -0.0 stays -0.0)
VecStatus VecAddConstInPlace(double c, double* x, int32_t n);

// Fused operations for the block step: each makes one pass over its
// elements and gives exactly the bits (and status) of the sequence of
// operations above that it names, with no array in between, so a caller
// may use either. Arrays of one call are disjoint unless stated.

// previous[0..n) copied to frame[0..n); x scaled as by
// VecMulConstInPlace(c, x, n); x copied to frame[n..2n) and to previous;
// *peak = VecMax of |frame[0..2n)| as VecAbs gives it; then
// VecMulInPlace(window, frame, 2n): the frame's peak before its window.
VecStatus VecScaleIntoFrame(double c, double* x, double* previous, const double* window, double* frame, int32_t n,
                            double* peak);
// With s = VecMulConst(x, g) of the same n: VecMulInPlace(ramp, x),
// VecMulInPlace(complement, s), VecAddInPlace(s, x): x[i] faded from the
// gain g by the ramp, x * ramp + (x * g) * complement in that rounding.
VecStatus VecFade(const double* ramp, const double* complement, double g, double* x, int32_t n);
// out and tail as VecMulConstInPlace(g, frame, 2n), VecAdd(frame, tail,
// out, n), frame[n..2n) copied to tail and VecMulConstInPlace(c, out, n)
// give them, leaving the frame itself as it was: the first half of a
// frame, at its gain, meets the previous frame's second half, and its own
// second half waits for the next call.
VecStatus VecOverlapAdd(const double* frame, double g, double* tail, double c, double* out, int32_t n);
// out and tail as VecFade(ramp, complement, g, frame, faded) and then
// VecOverlapAdd(frame, tail, c, out, n) give them, 0 <= faded <= 2n,
// leaving the frame itself as it was (its faded values are only passed
// on): a frame that fades on its way out in one pass.
VecStatus VecFadeOverlapAdd(const double* ramp, const double* complement, double g, int32_t faded, const double* frame,
                            double* tail, double c, double* out, int32_t n);

// Integer samples to doubles and back, whole arrays. Into doubles every
// value is exact. Out of doubles each value is truncated toward zero to 32
// bits, a value with no 32-bit truncation (NaN, infinities, at or beyond
// +-2^31) becoming INT32_MIN, as the x86 truncating conversion gives; the
// 16- and 8-bit forms keep the low bits of that integer (no clamping: 2^15
// wraps to -2^15, 256 to 0).
VecStatus VecFromInt32(const int32_t* src, double* dst, int32_t n);
VecStatus VecFromInt16(const int16_t* src, double* dst, int32_t n);
VecStatus VecFromUInt8(const uint8_t* src, double* dst, int32_t n);
VecStatus VecToInt32(const double* src, int32_t* dst, int32_t n);
VecStatus VecToInt16(const double* src, int16_t* dst, int32_t n);
VecStatus VecToUInt8(const double* src, uint8_t* dst, int32_t n);
