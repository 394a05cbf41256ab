// The public entry points and the implementation slots behind them.
//
// Each entry passes its arguments unchanged to the form in slot
// vecVariantIndex, one indirect call, so a faster form stands in without
// touching a caller. The index is chosen once, when the module loads.
#include "vector/vector_ops.h"

#include <array>
#include <cstddef>

#include "vector/vector_forms.h"

namespace {

// What the form in a slot needs of the processor.
enum class Needs { Nothing, Sse2, Avx2 };

struct Slot {
    const VecForms* forms;
    Needs needs;
};

#if defined(__x86_64__) || defined(__i386__)
constexpr std::array<Slot, VecVariantCount> slots = {{
    {&vec_portable::forms, Needs::Nothing},
    {&vec_sse2::forms, Needs::Sse2},
    {&vec_sse2::forms, Needs::Sse2},
    {&vec_sse2::forms, Needs::Sse2},
    {&vec_sse2::forms, Needs::Sse2},
    {&vec_avx2::forms, Needs::Avx2},
    {&vec_avx2::forms, Needs::Avx2},
}};
static_assert(slots[VecSlotSse2].needs == Needs::Sse2 && slots[VecSlotAvx2].needs == Needs::Avx2);
#else
constexpr std::array<Slot, VecVariantCount> slots = [] {
    std::array<Slot, VecVariantCount> portable{};
    for (auto& slot : portable) slot = {&vec_portable::forms, Needs::Nothing};
    return portable;
}();
#endif

bool ProcessorHas(Needs needs) {
    switch (needs) {
    case Needs::Nothing: return true;
#if defined(__x86_64__) || defined(__i386__)
    // The feature bits are read once by the runtime; asking for them here
    // may come before its own initialiser has run, hence the explicit
    // init. "avx2" is reported only where the system saves the 256-bit
    // registers too.
    case Needs::Sse2: __builtin_cpu_init(); return __builtin_cpu_supports("sse2");
    case Needs::Avx2: __builtin_cpu_init(); return __builtin_cpu_supports("avx2");
#else
    case Needs::Sse2:
    case Needs::Avx2: return false;
#endif
    }
    return false;
}

// The form in slot vecVariantIndex, which the entries call through: one
// load less per call than indexing the slots. Written once, by the
// initialiser of vecVariantIndex, while the module loads; before that (a
// caller in another unit's static initialiser) the portable form serves.
constinit const VecForms* selected = &vec_portable::forms;

int32_t SelectWidestSlotThisProcessorRuns() {
    int32_t widest = VecSlotPortable;
    for (int32_t slot : {VecSlotAvx2, VecSlotSse2}) {
        if (VecSlotRuns(slot)) {
            widest = slot;
            break;
        }
    }
    selected = slots[static_cast<std::size_t>(widest)].forms;
    return widest;
}

} // namespace

const int32_t vecVariantIndex = SelectWidestSlotThisProcessorRuns();

const VecForms& VecSelectedForms() { return *selected; }

const VecForms& VecFormsInSlot(int32_t slot) { return *slots[static_cast<std::size_t>(slot)].forms; }

bool VecSlotRuns(int32_t slot) { return ProcessorHas(slots[static_cast<std::size_t>(slot)].needs); }

VecStatus VecMulConstInPlace(double c, double* x, int32_t n) { return selected->mulConstInPlace(c, x, n); }
VecStatus VecAbs(const double* src, double* dst, int32_t n) { return selected->abs(src, dst, n); }
VecStatus VecMax(const double* src, int32_t n, double* max) { return selected->max(src, n, max); }
VecStatus VecMulInPlace(const double* x, double* y, int32_t n) { return selected->mulInPlace(x, y, n); }
VecStatus VecMulConst(const double* src, double c, double* dst, int32_t n) { return selected->mulConst(src, c, dst, n); }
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
VecStatus VecOverlapAdd(const double* frame, double* tail, double c, double* out, int32_t n) {
    return selected->overlapAdd(frame, tail, c, out, n);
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
