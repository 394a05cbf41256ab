#include "core/finite_input.h"

#include <cfloat>
#include <cmath>

#include "vector/vector_ops.h"

namespace limiter_core {
bool SurelyInWorkingRange(const double* x, int32_t n, double factor) noexcept {
    if (n <= 0) return true;
    // x * probe overflows to an infinity exactly where x * factor passes
    // WorkingRangeLimit (to rounding), is NaN for NaN, and is an infinity or
    // NaN for an infinite x (NaN too when the factor is 0); an infinity or
    // NaN stays in a sum. Sums within range stay far under the largest
    // double, and one that overflowed anyway only sends the block through
    // KeepInWorkingRange's exact check.
    const double unbounded = std::fabs(factor) * (DBL_MAX / WorkingRangeLimit);
    const double probe = unbounded < DBL_MAX ? unbounded : DBL_MAX;
    double sum = 0.0;
    VecLaneSumOfProducts(x, probe, n, &sum);
    return std::fabs(sum) <= DBL_MAX;
}

void KeepInWorkingRange(double* x, int32_t n, double factor) noexcept {
    if (SurelyInWorkingRange(x, n, factor)) return;
    // A factor of 0 leaves every finite sample in range.
    const double scale = std::fabs(factor);
    const double bound = WorkingRangeLimit / scale;
    for (int32_t i = 0; i < n; ++i) {
        if (!(std::fabs(x[i]) <= DBL_MAX))
            x[i] = 0.0;
        else if (std::fabs(x[i]) > bound)
            x[i] = std::copysign(bound, x[i]);
    }
}

} // namespace limiter_core
