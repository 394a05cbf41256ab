// The implementation slots behind the public vector operations.
//
// A form is one implementation of all the operations. Slot 0 holds the
// portable form; slot 1 the 128-bit SSE2 form, which also stands in slots 2
// to 4 (they add nothing these loops need); slots 5 and 6 the 256-bit AVX2
// form. Every form gives the portable form's result bits and status for
// every input; they differ only in how many elements one instruction takes.
#pragma once

#include <cstdint>

#include "vector/vec_status.h"

struct VecForms {
    VecStatus (*mulConstInPlace)(double c, double* x, int32_t n);
    VecStatus (*abs)(const double* src, double* dst, int32_t n);
    VecStatus (*max)(const double* src, int32_t n, double* max);
    VecStatus (*mulInPlace)(const double* x, double* y, int32_t n);
    VecStatus (*mulConst)(const double* src, double c, double* dst, int32_t n);
    VecStatus (*addInPlace)(const double* x, double* y, int32_t n);
    VecStatus (*add)(const double* a, const double* b, double* dst, int32_t n);
    VecStatus (*setInt)(int32_t v, int32_t* dst, int32_t n);
    VecStatus (*addConstInPlace)(double c, double* x, int32_t n);
    // The fused operations: each is one pass that gives the bits of the
    // sequence of the operations above it stands for (vector_ops.h).
    VecStatus (*scaleIntoFrame)(double c, double* x, double* previous, const double* window, double* frame,
                                int32_t n, double* peak);
    VecStatus (*fade)(const double* ramp, const double* complement, double g, double* x, int32_t n);
    VecStatus (*overlapAdd)(const double* frame, double* tail, double c, double* out, int32_t n);
    VecStatus (*fadeOverlapAdd)(const double* ramp, const double* complement, double g, int32_t faded,
                                const double* frame, double* tail, double c, double* out, int32_t n);
    // The integer pin conversions.
    VecStatus (*fromInt32)(const int32_t* src, double* dst, int32_t n);
    VecStatus (*fromInt16)(const int16_t* src, double* dst, int32_t n);
    VecStatus (*fromUInt8)(const uint8_t* src, double* dst, int32_t n);
    VecStatus (*toInt32)(const double* src, int32_t* dst, int32_t n);
    VecStatus (*toInt16)(const double* src, int16_t* dst, int32_t n);
    VecStatus (*toUInt8)(const double* src, uint8_t* dst, int32_t n);
};

inline constexpr int32_t VecSlotPortable = 0;
inline constexpr int32_t VecSlotSse2 = 1;
inline constexpr int32_t VecSlotAvx2 = 5;

// The form in a slot, 0 <= slot < VecVariantCount.
const VecForms& VecFormsInSlot(int32_t slot);
// The form the public entry points call: the one in slot vecVariantIndex.
const VecForms& VecSelectedForms();
// Whether this processor (and its operating system, for the wide
// registers) can run the form in a slot.
bool VecSlotRuns(int32_t slot);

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
