// The nine parameters: indexes, names, ranges and defaults.
#pragma once

#include <cstdint>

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

inline constexpr double DefaultInputGainDb = 0.0;
inline constexpr double DefaultThresholdDb = -1.0;
inline constexpr double DefaultRatio = 15.0;
inline constexpr double DefaultReleaseMs = 100.0;
inline constexpr double DefaultLookaheadMs = 8.0;
inline constexpr double DefaultBlockTimeMs = 2.0;
inline constexpr int32_t DefaultBrickwall = 1;

// Inclusive bounds of a continuous parameter.
struct ParameterBounds {
    double minimum;
    double maximum;
};
inline constexpr ParameterBounds InputGainBounds{-50.0, 50.0};
inline constexpr ParameterBounds ThresholdBounds{-60.0, 10.0};
inline constexpr ParameterBounds RatioBounds{10.0, 20.0};
inline constexpr ParameterBounds LookaheadBounds{5.0, 20.0};
inline constexpr ParameterBounds ReleaseBounds{40.0, 200.0};
// As registered; the setter raises the lower end to what keeps a block at
// two samples for the current sample rate.
inline constexpr ParameterBounds BlockTimeBounds{0.0, 100.0};

// "Limiter" and five zero bytes: the name is always written as 12 bytes.
inline constexpr int EffectNameBytes = 12;
extern const char EffectName[];
