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

int32_t WidestSlotThisProcessorRuns() {
    for (int32_t slot : {VecSlotAvx2, VecSlotSse2})
        if (VecSlotRuns(slot)) return slot;
    return VecSlotPortable;
}

} // namespace

// Before this initialiser runs (a caller in another unit's static
// initialiser) the index is zero and the portable form serves.
const int32_t vecVariantIndex = WidestSlotThisProcessorRuns();

const VecForms& VecFormsInSlot(int32_t slot) { return *slots[static_cast<std::size_t>(slot)].forms; }

bool VecSlotRuns(int32_t slot) { return ProcessorHas(slots[static_cast<std::size_t>(slot)].needs); }

VecStatus VecMulConstInPlace(double c, double* x, int32_t n) {
    return slots[vecVariantIndex].forms->mulConstInPlace(c, x, n);
}
VecStatus VecAbs(const double* src, double* dst, int32_t n) { return slots[vecVariantIndex].forms->abs(src, dst, n); }
VecStatus VecMax(const double* src, int32_t n, double* max) { return slots[vecVariantIndex].forms->max(src, n, max); }
VecStatus VecMulInPlace(const double* x, double* y, int32_t n) {
    return slots[vecVariantIndex].forms->mulInPlace(x, y, n);
}
VecStatus VecMulConst(const double* src, double c, double* dst, int32_t n) {
    return slots[vecVariantIndex].forms->mulConst(src, c, dst, n);
}
VecStatus VecAddInPlace(const double* x, double* y, int32_t n) {
    return slots[vecVariantIndex].forms->addInPlace(x, y, n);
}
VecStatus VecAdd(const double* a, const double* b, double* dst, int32_t n) {
    return slots[vecVariantIndex].forms->add(a, b, dst, n);
}
VecStatus VecSetInt(int32_t v, int32_t* dst, int32_t n) { return slots[vecVariantIndex].forms->setInt(v, dst, n); }
VecStatus VecAddConstInPlace(double c, double* x, int32_t n) {
    return slots[vecVariantIndex].forms->addConstInPlace(c, x, n);
}
