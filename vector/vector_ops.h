// Array arithmetic on doubles for the limiter engine: the entry points its
// callers use.
//
// Each entry hands its arguments to the form of the widest instruction set
// this processor runs (simd::Widest()), all forms with the same result bits
// (vector/vector_forms.h, where the operations the fused ones are built from
// are described). None allocates, locks or keeps a pointer; each makes one
// forward pass, reading element i before writing it, so a source may also be
// the destination.
//
// The caller guarantees the arguments: every pointer valid for its
// elements, 1 <= n (and n <= vec_portable::LongestHalf where a frame of two
// halves is involved). A form tests them first all the same and writes
// nothing when a test fails; a build with assertions stops there.
#pragma once

#include <cstdint>

#include "vector/half_gain.h"

// x[i] = x[i] * c              (c == 1: untouched; c == +-0: all +0.0)
void VecMulConstInPlace(double c, double* x, int32_t n);
// dst[i] = src[i] * c          (c == 1: exact copy; c == +-0: all +0.0)
void VecMulConst(const double* src, double c, double* dst, int32_t n);
// x[i] = x[i] + c              (c == +-0: untouched, so -0.0 stays -0.0)
void VecAddConstInPlace(double c, double* x, int32_t n);

// Fused operations for the block step: each makes one pass over its
// elements and gives exactly the bits of the sequence of the forms'
// operations that it names, with no array in between. Arrays of one call
// are disjoint unless stated.

// previous[0..n) copied to frame[0..n); x = src scaled as by
// mulConst(src, c, x, n) (src may be x: then as mulConstInPlace(c, x, n));
// x copied to frame[n..2n) and to previous;
// *largest = the largest magnitude in x that is not a NaN (+0.0 where
// there is none), as VecScaleIntoBlock measures its block; then
// mulInPlace(window, frame, 2n). The frame's first half was measured as
// the newest half of the frame before. The window holds no NaN (the
// limiter's is finite): a product of two NaNs could carry either payload.
void VecScaleIntoFrame(const double* src, double c, double* x, double* previous, const double* window, double* frame,
                       int32_t n, double* largest);
// out and tail as mulConstInPlace(g, frame, 2n), add(frame, tail, out, n),
// frame[n..2n) copied to tail and mulConstInPlace(c, out, n) give them,
// leaving the frame itself as it was: the first half of a frame, at its
// gain, meets the previous frame's second half, and its own second half
// waits for the next call.
void VecOverlapAdd(const double* frame, double g, double* tail, double c, double* out, int32_t n);
// out and tail as fade(ramp, complement, g, frame, faded) and then
// VecOverlapAdd(frame, 1, tail, c, out, n) give them, 0 <= faded <= 2n,
// leaving the frame itself as it was (its faded values are only passed
// on): a frame that fades on its way out in one pass.
void VecFadeOverlapAdd(const double* ramp, const double* complement, double g, int32_t faded, const double* frame,
                       double* tail, double c, double* out, int32_t n);

// The same block step with a queue of blocks rather than frames: a block
// is queued once, scaled, and windowed on its way out, where it is the
// first half of one frame and the second half of the frame before.

// x = src scaled as by mulConst(src, c, x, n) (src may be x: then as
// mulConstInPlace(c, x, n)) and copied to block; *largest = the largest
// magnitude in x that is not a NaN (+0.0 where there is none). A source
// apart from x lets a caller's own buffer be read in the same pass.
void VecScaleIntoBlock(const double* src, double c, double* x, double* block, int32_t n, double* largest);
// dst[i] = window[i] * block[i] at the half's gain, i < n: one half of a
// frame as it leaves, alone.
void VecWindowedHalf(const double* block, const double* window, const VecHalfGain& half, double* dst, int32_t n);
// out[i] = (window[i] * block[i] at first's gain + the second term) scaled
// as mulConstInPlace(c) scales it, the second term window[n + i] * block[i]
// at second's gain, or tail[i] where second is null; window holds 2n
// elements. The block leaves as the first half of one frame and the
// second half of the frame before, both in one pass.
void VecWindowOverlapAdd(const double* block, const double* window, const VecHalfGain& first,
                         const VecHalfGain* second, const double* tail, double c, double* out, int32_t n);

// The sum of x[i] * c over i < n in four interleaved lanes (lane k takes
// i = k mod 4, the last n % 4 elements lane 0, each lane in order from
// +0.0), then (lane 0 + lane 1) + (lane 2 + lane 3): finite and within
// range exactly when every product is, up to an overflow of the sum
// itself, which a caller checks elementwise.
void VecLaneSumOfProducts(const double* x, double c, int32_t n, double* sum);

// Integer samples to doubles and back, whole arrays. Into doubles every
// value is exact. Out of doubles each value is truncated toward zero to 32
// bits, a value with no 32-bit truncation (NaN, infinities, at or beyond
// +-2^31) becoming INT32_MIN, as the x86 truncating conversion gives; the
// 16- and 8-bit forms keep the low bits of that integer (no clamping: 2^15
// wraps to -2^15, 256 to 0).
void VecFromInt32(const int32_t* src, double* dst, int32_t n);
void VecFromInt16(const int16_t* src, double* dst, int32_t n);
void VecFromUInt8(const uint8_t* src, double* dst, int32_t n);
void VecToInt32(const double* src, int32_t* dst, int32_t n);
void VecToInt16(const double* src, int16_t* dst, int32_t n);
void VecToUInt8(const double* src, uint8_t* dst, int32_t n);
