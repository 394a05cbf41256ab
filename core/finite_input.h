// Input samples the block arithmetic cannot take as they are: NaN, +-Inf,
// and finite samples that the scale into the working range would carry
// past any level the arithmetic after it holds.
//
// A NaN passes every comparison as false, so a peak search can miss it or
// be misled by it, and an infinite sample drives its frames' gain to zero;
// either way the limiter could no longer promise its ceiling. A safety
// limiter takes such samples for what they are, a fault upstream, and
// limits the block as if they were silent. A finite sample too large for
// the working range is still a sample: it is limited as the largest level
// the working range holds.
#pragma once

#include <cstdint>

namespace limiter_core {

// The largest magnitude of a sample in the working range (1.0 is 0 dB):
// +602 dB, past any level a converter or a file holds, and far enough under
// the largest double and float that every stage after the scaling (input
// gain, window, overlap-add, output scale, the true-peak detector's single
// precision filter) stays finite.
inline constexpr double WorkingRangeLimit = 0x1p100;

// Replaces every NaN and infinite element of x[0, n) by +0.0, and every
// finite element whose product with `factor` (the scale into the working
// range) would pass WorkingRangeLimit in magnitude by the
// element, of the same sign, that reaches it. A multiplication and an
// addition an element while all are in range.
void KeepInWorkingRange(double* x, int32_t n, double factor) noexcept;
// Whether KeepInWorkingRange would leave x[0, n) as it is; its cheap
// test only, so a false answer may yet be a block it leaves alone.
bool SurelyInWorkingRange(const double* x, int32_t n, double factor) noexcept;

} // namespace limiter_core
