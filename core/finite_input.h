// Non-finite input samples (NaN, +-Inf) as silence.
//
// A NaN passes every comparison as false, so a peak search can miss it or
// be misled by it, and an infinite sample drives its frames' gain to zero;
// either way the limiter could no longer promise its ceiling. A safety
// limiter takes such samples for what they are, a fault upstream, and
// limits the block as if they were silent.
#pragma once

#include <cstdint>

namespace limiter_core {

// Replaces every NaN and infinite element of x[0, n) by +0.0 and returns
// whether there was any. A subtraction and an addition an element while
// all are finite.
bool SilenceNonFinite(double* x, int32_t n) noexcept;

} // namespace limiter_core
