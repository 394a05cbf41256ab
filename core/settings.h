// The limiter's settings in their own units: defaults and inclusive bounds.
// Every front end (the module's parameters, the LV2 ports, the tool's
// options) takes them from here, so a range is stated once.
#pragma once

#include <cstdint>

inline constexpr double DefaultInputGainDb = 0.0;
inline constexpr double DefaultThresholdDb = -1.0;
inline constexpr double DefaultRatio = 15.0;
inline constexpr double DefaultReleaseMs = 100.0;
inline constexpr double DefaultLookaheadMs = 8.0;
inline constexpr double DefaultBlockTimeMs = 2.0;
inline constexpr int32_t DefaultBrickwall = 1;

// Inclusive bounds of a continuous setting.
struct ParameterBounds {
    double minimum;
    double maximum;
};
inline constexpr ParameterBounds InputGainBounds{-50.0, 50.0};
inline constexpr ParameterBounds ThresholdBounds{-60.0, 10.0};
inline constexpr ParameterBounds RatioBounds{10.0, 20.0};
inline constexpr ParameterBounds LookaheadBounds{5.0, 20.0};
inline constexpr ParameterBounds ReleaseBounds{40.0, 200.0};
// As registered; the lower end rises to what keeps a block at two samples
// for the current sample rate (MinimumBlockTimeMs).
inline constexpr ParameterBounds BlockTimeBounds{0.0, 100.0};
