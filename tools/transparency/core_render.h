// Our limiter, in-process, at the comparison's settings.
#pragma once

#include <vector>

#include "core/limiter.h"

namespace transparency {

// The input through the core at threshold CeilingDb, release ReleaseMs,
// brickwall, the other settings at their defaults, followed by the latency
// in silence so that every input sample comes out.
std::vector<double> RenderCore(const std::vector<double>& input, int sampleRate, limiter_core::GainLaw law);

} // namespace transparency
