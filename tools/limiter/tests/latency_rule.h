// The effect's delay by its sizing rule, from values a host can read back:
// every sample leaves (lookaheadFrames + 1) blocks after it entered.
#pragma once

#include <cmath>
#include <cstdint>

#include "refhost/host_instance.h"

namespace tool_tests {

inline int64_t LatencyByRule(refhost::HostInstance& host, int32_t sampleRate) {
    constexpr int32_t LookaheadIndex = 4;
    constexpr int32_t BlockTimeIndex = 6;
    const double blockTimeMs = host.GetDouble(BlockTimeIndex);
    const double lookaheadMs = host.GetDouble(LookaheadIndex);
    const auto blockLength = static_cast<int64_t>(std::floor(blockTimeMs / 1000.0 * sampleRate));
    const auto lookaheadFrames = static_cast<int64_t>(std::ceil(lookaheadMs / blockTimeMs));
    return (lookaheadFrames + 1) * blockLength;
}

} // namespace tool_tests
