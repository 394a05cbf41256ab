// The nine parameters: their indexes, and the limiter setting behind each.
// Ranges and defaults are the settings table's (core/settings.h).
#pragma once

#include <cstdint>
#include <optional>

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

// The setting a parameter stands for; none for the pin type. Bypass is the
// setting Enabled turned over.
constexpr std::optional<limiter_core::Setting> SettingOf(int32_t index) {
    using limiter_core::Setting;
    switch (index) {
    case ParamBypass: return Setting::Enabled;
    case ParamInputGain: return Setting::InputGain;
    case ParamThreshold: return Setting::Threshold;
    case ParamRatio: return Setting::Ratio;
    case ParamLookahead: return Setting::Lookahead;
    case ParamRelease: return Setting::Release;
    case ParamBlockTime: return Setting::BlockTime;
    case ParamBrickwall: return Setting::Brickwall;
    default: return std::nullopt;
    }
}

// "Limiter" and five zero bytes: the name is always written as 12 bytes.
inline constexpr int EffectNameBytes = 12;
extern const char EffectName[];
