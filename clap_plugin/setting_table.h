// The limiter's settings as the plug-in offers them: one row per setting,
// and the one way a value reaches the core. The core's setters gate every
// value (NaN ignored, out of range clamped); the plug-in never clamps.
#pragma once

#include <cstdint>

#include "core/limiter.h"

namespace clap_limiter {

enum class Setting : int32_t {
    Threshold,
    Ratio,
    Brickwall,
    Release,
    Lookahead,
    InputGain,
    Bypass,
    Mode,
    TruePeak,
};

struct SettingRow {
    Setting setting;
    const char* symbol; // stable: parameter ids and saved states rest on it
    const char* label;
    const char* unit; // empty for switches and choices
    double minimum;
    double maximum;
    double defaultValue;
    // Switches and choices: integers from minimum to maximum, named by
    // labels[value - minimum]; nullptr for a continuous setting.
    const char* const* labels;
};

inline constexpr const char* SwitchLabels[] = {"off", "on"};
inline constexpr const char* ModeLabels[] = {"transparent", "classic"};

inline constexpr SettingRow SettingRows[] = {
    {Setting::Threshold, "threshold", "Threshold", "dB", ThresholdBounds.minimum, ThresholdBounds.maximum,
     DefaultThresholdDb, nullptr},
    {Setting::Ratio, "ratio", "Ratio", ":1", RatioBounds.minimum, RatioBounds.maximum, DefaultRatio, nullptr},
    {Setting::Brickwall, "brickwall", "Brickwall", "", 0, 1, DefaultBrickwall, SwitchLabels},
    {Setting::Release, "release", "Release", "ms", ReleaseBounds.minimum, ReleaseBounds.maximum, DefaultReleaseMs,
     nullptr},
    {Setting::Lookahead, "lookahead", "Lookahead", "ms", LookaheadBounds.minimum, LookaheadBounds.maximum,
     DefaultLookaheadMs, nullptr},
    {Setting::InputGain, "input_gain", "Input Gain", "dB", InputGainBounds.minimum, InputGainBounds.maximum,
     DefaultInputGainDb, nullptr},
    {Setting::Bypass, "bypass", "Bypass", "", 0, 1, 0, SwitchLabels},
    {Setting::Mode, "mode", "Mode", "", 0, 1, 0, ModeLabels},
    {Setting::TruePeak, "true_peak", "True Peak", "", 0, 1, 0, SwitchLabels},
};
inline constexpr int32_t SettingCount = sizeof(SettingRows) / sizeof(SettingRows[0]);

// Sets one setting through the core's gate; whether the core's value moved.
bool Set(limiter_core::Limiter& core, Setting setting, double value);
double Get(const limiter_core::Limiter& core, Setting setting);

} // namespace clap_limiter
