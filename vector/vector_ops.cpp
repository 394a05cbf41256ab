// The public entry points and the forms behind them.
//
// Each entry passes its arguments unchanged to the selected form, one
// indirect call, so a faster form stands in without touching a caller.
#include "vector/vector_ops.h"

#include <array>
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

VecStatus VecMulConstInPlace(double c, double* x, int32_t n) { return selected->mulConstInPlace(c, x, n); }
VecStatus VecAbs(const double* src, double* dst, int32_t n) { return selected->abs(src, dst, n); }
VecStatus VecMax(const double* src, int32_t n, double* max) { return selected->max(src, n, max); }
VecStatus VecMulInPlace(const double* x, double* y, int32_t n) { return selected->mulInPlace(x, y, n); }
VecStatus VecMulConst(const double* src, double c, double* dst, int32_t n) {
    return selected->mulConst(src, c, dst, n);
}
VecStatus VecAddInPlace(const double* x, double* y, int32_t n) { return selected->addInPlace(x, y, n); }
VecStatus VecAdd(const double* a, const double* b, double* dst, int32_t n) { return selected->add(a, b, dst, n); }
VecStatus VecSetInt(int32_t v, int32_t* dst, int32_t n) { return selected->setInt(v, dst, n); }
VecStatus VecAddConstInPlace(double c, double* x, int32_t n) { return selected->addConstInPlace(c, x, n); }
VecStatus VecScaleIntoFrame(double c, double* x, double* previous, const double* window, double* frame, int32_t n,
                            double* peak) {
    return selected->scaleIntoFrame(c, x, previous, window, frame, n, peak);
}
VecStatus VecFade(const double* ramp, const double* complement, double g, double* x, int32_t n) {
    return selected->fade(ramp, complement, g, x, n);
}
VecStatus VecOverlapAdd(const double* frame, double g, double* tail, double c, double* out, int32_t n) {
    return selected->overlapAdd(frame, g, tail, c, out, n);
}
VecStatus VecFromInt32(const int32_t* src, double* dst, int32_t n) { return selected->fromInt32(src, dst, n); }
VecStatus VecFromInt16(const int16_t* src, double* dst, int32_t n) { return selected->fromInt16(src, dst, n); }
VecStatus VecFromUInt8(const uint8_t* src, double* dst, int32_t n) { return selected->fromUInt8(src, dst, n); }
VecStatus VecToInt32(const double* src, int32_t* dst, int32_t n) { return selected->toInt32(src, dst, n); }
VecStatus VecToInt16(const double* src, int16_t* dst, int32_t n) { return selected->toInt16(src, dst, n); }
VecStatus VecToUInt8(const double* src, uint8_t* dst, int32_t n) { return selected->toUInt8(src, dst, n); }
VecStatus VecFadeOverlapAdd(const double* ramp, const double* complement, double g, int32_t faded, const double* frame,
                            double* tail, double c, double* out, int32_t n) {
    return selected->fadeOverlapAdd(ramp, complement, g, faded, frame, tail, c, out, n);
}
