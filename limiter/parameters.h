// The nine parameters: indexes, names, ranges and defaults.
#pragma once

#include <cstdint>

#include "core/settings.h"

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
};
inline constexpr int32_t ParameterCount = 9;

// "Limiter" and five zero bytes: the name is always written as 12 bytes.
inline constexpr int EffectNameBytes = 12;
extern const char EffectName[];
