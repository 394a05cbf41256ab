#include "core/finite_input.h"

#include <cfloat>
#include <cmath>

namespace limiter_core {
namespace {

// Independent sums, so that the sweep vectorises without reordering one.
constexpr int32_t Lanes = 4;

} // namespace

bool SilenceNonFinite(double* x, int32_t n) noexcept {
    // x - x is 0 for every finite x and NaN for NaN and the infinities, and
    // a NaN stays in a sum: the sums are 0 exactly when all are finite.
    double sums[Lanes] = {};
    int32_t i = 0;
    for (; i + Lanes <= n; i += Lanes)
        for (int32_t k = 0; k < Lanes; ++k) sums[k] += x[i + k] - x[i + k];
    for (; i < n; ++i) sums[0] += x[i] - x[i];
    if ((sums[0] + sums[1]) + (sums[2] + sums[3]) == 0.0) return false;
    for (i = 0; i < n; ++i)
        if (!(std::fabs(x[i]) <= DBL_MAX)) x[i] = 0.0;
    return true;
}

} // namespace limiter_core
