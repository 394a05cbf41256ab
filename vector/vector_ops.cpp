// The public entry points and their implementation tables.
//
// Each operation has VecVariantCount slots, meant for processor-specific
// forms; every slot holds the portable form, and vecVariantIndex, the one
// process-wide value of the module, is 0 and never changes. Keeping the
// indirection lets a faster form stand in later without touching a caller.
#include "vector/vector_ops.h"

#include <array>

#include "vector/vector_portable.h"

const int32_t vecVariantIndex = 0;

namespace {

template <typename Fn>
constexpr std::array<Fn, VecVariantCount> AllSlots(Fn portable) {
    std::array<Fn, VecVariantCount> table{};
    for (auto& slot : table) slot = portable;
    return table;
}

constexpr auto mulConstInPlaceTable = AllSlots(&vec_portable::MulConstInPlace);
constexpr auto absTable = AllSlots(&vec_portable::Abs);
constexpr auto maxTable = AllSlots(&vec_portable::Max);
constexpr auto mulInPlaceTable = AllSlots(&vec_portable::MulInPlace);
constexpr auto mulConstTable = AllSlots(&vec_portable::MulConst);
constexpr auto addInPlaceTable = AllSlots(&vec_portable::AddInPlace);
constexpr auto addTable = AllSlots(&vec_portable::Add);
constexpr auto setIntTable = AllSlots(&vec_portable::SetInt);
constexpr auto addConstInPlaceTable = AllSlots(&vec_portable::AddConstInPlace);

} // namespace

VecStatus VecMulConstInPlace(double c, double* x, int32_t n) { return mulConstInPlaceTable[vecVariantIndex](c, x, n); }
VecStatus VecAbs(const double* src, double* dst, int32_t n) { return absTable[vecVariantIndex](src, dst, n); }
VecStatus VecMax(const double* src, int32_t n, double* max) { return maxTable[vecVariantIndex](src, n, max); }
VecStatus VecMulInPlace(const double* x, double* y, int32_t n) { return mulInPlaceTable[vecVariantIndex](x, y, n); }
VecStatus VecMulConst(const double* src, double c, double* dst, int32_t n) {
    return mulConstTable[vecVariantIndex](src, c, dst, n);
}
VecStatus VecAddInPlace(const double* x, double* y, int32_t n) { return addInPlaceTable[vecVariantIndex](x, y, n); }
VecStatus VecAdd(const double* a, const double* b, double* dst, int32_t n) {
    return addTable[vecVariantIndex](a, b, dst, n);
}
VecStatus VecSetInt(int32_t v, int32_t* dst, int32_t n) { return setIntTable[vecVariantIndex](v, dst, n); }
VecStatus VecAddConstInPlace(double c, double* x, int32_t n) {
    return addConstInPlaceTable[vecVariantIndex](c, x, n);
}
