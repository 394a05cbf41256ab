// The public entry points and the forms behind them.
//
// Each entry passes its arguments unchanged to the selected form, one
// indirect call, so a faster form stands in without touching a caller.
#include "vector/vector_ops.h"

#include <array>
#include <cassert>
#include <cstddef>

#include "vector/vector_forms.h"

namespace {

// Indexed by simd::Form.
#if defined(__x86_64__) || defined(__i386__)
constexpr std::array<const VecForms*, simd::FormCount> forms = {&vec_portable::forms, &vec_sse2::forms,
                                                                &vec_avx2::forms};
#else
constexpr std::array<const VecForms*, simd::FormCount> forms = {&vec_portable::forms, &vec_portable::forms,
                                                                &vec_portable::forms};
#endif

// The form the entries call through. Written once, by the initialiser
// below, while the program or module loads; before that (a caller in
// another unit's static initialiser) the portable form serves.
constinit const VecForms* selected = &vec_portable::forms;

[[maybe_unused]] const bool selectedAtLoad = [] {
    selected = &VecFormsFor(simd::Widest());
    return true;
}();

} // namespace

const VecForms& VecFormsFor(simd::Form form) { return *forms[static_cast<std::size_t>(form)]; }

const VecForms& VecSelectedForms() { return *selected; }

namespace {

// The caller guarantees the arguments (vector_ops.h): a failed test is a
// caller's fault, which a build with assertions stops at.
inline void Done([[maybe_unused]] VecStatus status) { assert(status == VecOk); }

} // namespace

void VecMulConstInPlace(double c, double* x, int32_t n) { Done(selected->mulConstInPlace(c, x, n)); }
void VecMulConst(const double* src, double c, double* dst, int32_t n) { Done(selected->mulConst(src, c, dst, n)); }
void VecAddConstInPlace(double c, double* x, int32_t n) { Done(selected->addConstInPlace(c, x, n)); }
void VecScaleIntoFrame(const double* src, double c, double* x, double* previous, const double* window, double* frame,
                       int32_t n, double* largest) {
    Done(selected->scaleIntoFrame(src, c, x, previous, window, frame, n, largest));
}
void VecOverlapAdd(const double* frame, double g, double* tail, double c, double* out, int32_t n) {
    Done(selected->overlapAdd(frame, g, tail, c, out, n));
}
void VecFadeOverlapAdd(const double* ramp, const double* complement, double g, int32_t faded, const double* frame,
                       double* tail, double c, double* out, int32_t n) {
    Done(selected->fadeOverlapAdd(ramp, complement, g, faded, frame, tail, c, out, n));
}
void VecScaleIntoBlock(const double* src, double c, double* x, double* block, int32_t n, double* largest) {
    Done(selected->scaleIntoBlock(src, c, x, block, n, largest));
}
void VecWindowedHalf(const double* block, const double* window, const VecHalfGain& half, double* dst, int32_t n) {
    Done(selected->windowedHalf(block, window, &half, dst, n));
}
void VecWindowOverlapAdd(const double* block, const double* window, const VecHalfGain& first,
                         const VecHalfGain* second, const double* tail, double c, double* out, int32_t n) {
    Done(selected->windowOverlapAdd(block, window, &first, second, tail, c, out, n));
}
void VecLaneSumOfProducts(const double* x, double c, int32_t n, double* sum) {
    Done(selected->laneSumOfProducts(x, c, n, sum));
}
void VecFromInt32(const int32_t* src, double* dst, int32_t n) { Done(selected->fromInt32(src, dst, n)); }
void VecFromInt16(const int16_t* src, double* dst, int32_t n) { Done(selected->fromInt16(src, dst, n)); }
void VecFromUInt8(const uint8_t* src, double* dst, int32_t n) { Done(selected->fromUInt8(src, dst, n)); }
void VecToInt32(const double* src, int32_t* dst, int32_t n) { Done(selected->toInt32(src, dst, n)); }
void VecToInt16(const double* src, int16_t* dst, int32_t n) { Done(selected->toInt16(src, dst, n)); }
void VecToUInt8(const double* src, uint8_t* dst, int32_t n) { Done(selected->toUInt8(src, dst, n)); }
