// Our limiter, in-process, at the comparison's settings.
#pragma once

#include <vector>

#include "core/limiter.h"

namespace transparency {

// The lookahead every limiter that has one is set to: our default, and the
// job the peers are compared on (scripts/transparency.sh sets theirs alike).
inline constexpr double LookaheadMs = 8.0;
// How our column's settings read beside its figures.
inline constexpr const char* CoreSettings =
    "threshold -1 dBFS, release 100 ms, lookahead 8 ms, block 2 ms, sample peak, brickwall";

// The input through the core at threshold CeilingDb, release ReleaseMs,
// lookahead LookaheadMs, brickwall, the other settings at their defaults, followed by the latency
// in silence so that every input sample comes out.
std::vector<double> RenderCore(const std::vector<double>& input, int sampleRate, limiter_core::GainLaw law);
// The same for linked channels of one length, input[c] for channel c.
std::vector<std::vector<double>> RenderCoreChannels(const std::vector<std::vector<double>>& input, int sampleRate,
                                                    limiter_core::GainLaw law);

} // namespace transparency
