// The nine parameters as the host sees them: set by index through the
// table, read back with GetParameter. The effect clamps; the tool only
// reports what the effect made of a request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "refhost/host_instance.h"
#include "tools/limiter/options.h"

namespace limiter_tool {

// Parameter indexes, as the effect registers them.
enum ParameterIndex : int32_t {
    ParamBypass = 0,
    ParamInputGain = 1,
    ParamThreshold = 2,
    ParamRatio = 3,
    ParamLookahead = 4,
    ParamRelease = 5,
    ParamBlockTime = 6,
    ParamPinType = 7,
    ParamBrickwall = 8,
    ParameterCount = 9,
};

// The values an instance holds, read back through GetParameter.
struct EffectSettings {
    int32_t bypass = 0;
    double inputGainDb = 0.0;
    double thresholdDb = 0.0;
    double ratio = 0.0;
    double lookaheadMs = 0.0;
    double releaseMs = 0.0;
    double blockTimeMs = 0.0;
    int32_t brickwall = 0;
};

EffectSettings ReadSettings(refhost::HostInstance& host);

// Sets every value the options carry and returns one note per value that
// the effect stored differently (clamped to its range).
std::vector<std::string> ApplyOptions(refhost::HostInstance& host, const EffectOptions& options);

} // namespace limiter_tool
