// The nine parameters as the host sees them: set by index through the
// table, read back with GetParameter. The effect clamps; the tool only
// reports what the effect made of a request.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "limiter/parameters.h" // the indexes the effect registers its parameters under
#include "refhost/host_instance.h"
#include "tools/limiter/options.h"

namespace limiter_tool {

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

// Sets every continuous value the options carry through `set` and returns
// one note per value that `get` then reads back differently (clamped).
std::vector<std::string> ApplyContinuous(const EffectOptions& options,
                                         const std::function<void(ParameterIndex, double)>& set,
                                         const std::function<double(ParameterIndex)>& get);

// Sets every value the options carry and returns one note per value that
// the effect stored differently (clamped to its range).
std::vector<std::string> ApplyOptions(refhost::HostInstance& host, const EffectOptions& options);

} // namespace limiter_tool
