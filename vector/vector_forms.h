// The forms behind the vector entry points (vector_ops.h).
//
// A form is one implementation of all the operations: the portable one,
// the 128-bit SSE2 one and the 256-bit AVX2 one (simd::Form). Every form
// gives the portable form's result bits and status for every input; they
// differ only in how many elements one instruction takes.
//
// Every operation tests its pointers in argument order, then the count,
// and only then looks at a constant; a failing test writes nothing and
// returns its VecStatus. Beside the operations the entry points call, a
// form has the plain ones that the fused operations are defined by (and
// tested against, form by form).
#pragma once

#include <cstdint>

#include "simd/instruction_set.h"
#include "vector/half_gain.h"
#include "vector/vec_status.h"

struct VecForms {
    // x[i] = x[i] * c              (c == 1: untouched; c == +-0: all +0.0)
    VecStatus (*mulConstInPlace)(double c, double* x, int32_t n);
    // dst[i] = |src[i]|            (the sign bit cleared)
    VecStatus (*abs)(const double* src, double* dst, int32_t n);
    // *max = the largest src[i]    (ordered compare: NaNs after src[0] are skipped)
    VecStatus (*max)(const double* src, int32_t n, double* max);
    // y[i] = x[i] * y[i]
    VecStatus (*mulInPlace)(const double* x, double* y, int32_t n);
    // dst[i] = src[i] * c          (c == 1: exact copy; c == +-0: all +0.0)
    VecStatus (*mulConst)(const double* src, double c, double* dst, int32_t n);
    // y[i] = x[i] + y[i]
    VecStatus (*addInPlace)(const double* x, double* y, int32_t n);
    // dst[i] = a[i] + b[i]
    VecStatus (*add)(const double* a, const double* b, double* dst, int32_t n);
    // x[i] = x[i] + c              (c == +-0: untouched, so -0.0 stays -0.0)
    VecStatus (*addConstInPlace)(double c, double* x, int32_t n);
    // The fused operations: each is one pass that gives the bits of the
    // sequence of the operations above it stands for (vector_ops.h).
    VecStatus (*scaleIntoFrame)(const double* src, double c, double* x, double* previous, const double* window,
                                double* frame, int32_t n, double* largest);
    // With s = mulConst(x, g) of the same n: mulInPlace(ramp, x),
    // mulInPlace(complement, s), addInPlace(s, x): x[i] faded from the
    // gain g by the ramp, x * ramp + (x * g) * complement in that rounding.
    VecStatus (*fade)(const double* ramp, const double* complement, double g, double* x, int32_t n);
    VecStatus (*overlapAdd)(const double* frame, double g, double* tail, double c, double* out, int32_t n);
    VecStatus (*fadeOverlapAdd)(const double* ramp, const double* complement, double g, int32_t faded,
                                const double* frame, double* tail, double c, double* out, int32_t n);
    // The queue of blocks (vector_ops.h): fused, each the bits of its
    // sequence of the operations above.
    VecStatus (*scaleIntoBlock)(const double* src, double c, double* x, double* block, int32_t n, double* largest);
    VecStatus (*windowedHalf)(const double* block, const double* window, const VecHalfGain* half, double* dst,
                              int32_t n);
    VecStatus (*windowOverlapAdd)(const double* block, const double* window, const VecHalfGain* first,
                                  const VecHalfGain* second, const double* tail, double c, double* out, int32_t n);
    VecStatus (*laneSumOfProducts)(const double* x, double c, int32_t n, double* sum);
    // The integer pin conversions.
    VecStatus (*fromInt32)(const int32_t* src, double* dst, int32_t n);
    VecStatus (*fromInt16)(const int16_t* src, double* dst, int32_t n);
    VecStatus (*fromUInt8)(const uint8_t* src, double* dst, int32_t n);
    VecStatus (*toInt32)(const double* src, int32_t* dst, int32_t n);
    VecStatus (*toInt16)(const double* src, int16_t* dst, int32_t n);
    VecStatus (*toUInt8)(const double* src, uint8_t* dst, int32_t n);
};

// The implementation of one form; on a build without it (the x86 forms
// elsewhere) the portable one. Run it only where simd::Runs(form).
const VecForms& VecFormsFor(simd::Form form);
// The form the public entry points call: simd::Widest()'s.
const VecForms& VecSelectedForms();

namespace vec_portable {
extern const VecForms forms;
}
#if defined(__x86_64__) || defined(__i386__)
namespace vec_sse2 {
extern const VecForms forms;
}
namespace vec_avx2 {
extern const VecForms forms;
}
#endif
