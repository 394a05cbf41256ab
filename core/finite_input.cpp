#include "core/finite_input.h"

#include <cfloat>
#include <cmath>

namespace limiter_core {

bool SilenceNonFinite(double* x, int32_t n) noexcept {
    // |x| <= DBL_MAX is false exactly for NaN and the infinities; the
    // branch-free sweep vectorises, the repair runs only on a fault.
    int32_t anyNonFinite = 0;
    for (int32_t i = 0; i < n; ++i) anyNonFinite |= !(std::fabs(x[i]) <= DBL_MAX);
    if (anyNonFinite == 0) return false;
    for (int32_t i = 0; i < n; ++i)
        if (!(std::fabs(x[i]) <= DBL_MAX)) x[i] = 0.0;
    return true;
}

} // namespace limiter_core
