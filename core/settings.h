// The limiter's settings: one table that every front end loops over (the
// module's parameters, the LV2 ports, the tool's options, the CLAP
// parameters). A setting's symbol, label, unit, range, default and choices
// are stated here once; Limiter::set() is the one place that clamps.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace limiter_core {

// Positions in the table. The order is the table's own; a front end keeps
// its own numbering (port indexes, parameter indexes) and maps it to these.
enum class Setting : int32_t {
    Threshold,
    Ratio,
    Brickwall,
    Release,
    Lookahead,
    InputGain,
    // Off bypasses: the audio passes unchanged, still delayed.
    Enabled,
    Mode,
    TruePeak,
    BlockTime,
};
inline constexpr int32_t SettingCount = 10;

enum class SettingKind {
    Continuous,
    // 0 or 1; set() reads a value above 0 as on, as LV2 and most hosts do.
    Toggle,
    // 0 .. choices.size() - 1, rounded to the nearest.
    Choice,
};

// Values of Setting::Mode.
inline constexpr double TransparentMode = 0.0;
inline constexpr double ClassicMode = 1.0;

struct SettingInfo {
    Setting setting;
    std::string_view symbol; // lower case with underscores; stable: hosts save sessions by it
    std::string_view label;  // as a host shows it
    std::string_view unit;   // "dB", "ms", ":1" or empty
    std::string_view description;
    SettingKind kind;
    double minimum;
    double maximum;
    double defaultValue;
    // The labels of the values 0, 1, ... of a toggle or a choice.
    std::span<const std::string_view> choices;
    // A change drops the audio held in the queue (a short dropout) and may
    // move the latency.
    bool restartsQueue;
};

namespace setting_choices {
inline constexpr std::string_view OffOn[] = {"Off", "On"};
inline constexpr std::string_view Modes[] = {"Transparent", "Classic"};
} // namespace setting_choices

// clang-format off: one setting to a paragraph, one field to a line.
inline constexpr std::array<SettingInfo, SettingCount> Settings{{
    {.setting = Setting::Threshold,
     .symbol = "threshold",
     .label = "Threshold",
     .unit = "dB",
     .description = "Peaks above this level are limited.",
     .kind = SettingKind::Continuous,
     .minimum = -60.0,
     .maximum = 10.0,
     .defaultValue = -1.0,
     .choices = {},
     .restartsQueue = false},
    {.setting = Setting::Ratio,
     .symbol = "ratio",
     .label = "Ratio",
     .unit = ":1",
     .description = "With brickwall off, the excess over the threshold is divided by this.",
     .kind = SettingKind::Continuous,
     .minimum = 10.0,
     .maximum = 20.0,
     .defaultValue = 15.0,
     .choices = {},
     .restartsQueue = false},
    {.setting = Setting::Brickwall,
     .symbol = "brickwall",
     .label = "Brickwall",
     .unit = "",
     .description = "On: peaks are brought to the threshold. Off: limited by the ratio.",
     .kind = SettingKind::Toggle,
     .minimum = 0.0,
     .maximum = 1.0,
     .defaultValue = 1.0,
     .choices = setting_choices::OffOn,
     .restartsQueue = false},
    {.setting = Setting::Release,
     .symbol = "release",
     .label = "Release",
     .unit = "ms",
     .description = "Time for the gain to return to unity after the last loud block.",
     .kind = SettingKind::Continuous,
     .minimum = 40.0,
     .maximum = 200.0,
     .defaultValue = 100.0,
     .choices = {},
     .restartsQueue = false},
    {.setting = Setting::Lookahead,
     .symbol = "lookahead",
     .label = "Lookahead",
     .unit = "ms",
     .description = "How far ahead peaks are seen; sets the latency. A change restarts the delay line from silence.",
     .kind = SettingKind::Continuous,
     .minimum = 5.0,
     .maximum = 20.0,
     .defaultValue = 8.0,
     .choices = {},
     .restartsQueue = true},
    {.setting = Setting::InputGain,
     .symbol = "input_gain",
     .label = "Input Gain",
     .unit = "dB",
     .description = "Gain applied before limiting (not while bypassed).",
     .kind = SettingKind::Continuous,
     .minimum = -50.0,
     .maximum = 50.0,
     .defaultValue = 0.0,
     .choices = {},
     .restartsQueue = false},
    {.setting = Setting::Enabled,
     .symbol = "enabled",
     .label = "Enabled",
     .unit = "",
     .description = "Off: the audio passes unchanged, still delayed by the latency.",
     .kind = SettingKind::Toggle,
     .minimum = 0.0,
     .maximum = 1.0,
     .defaultValue = 1.0,
     .choices = setting_choices::OffOn,
     .restartsQueue = false},
    {.setting = Setting::Mode,
     .symbol = "mode",
     .label = "Mode",
     .unit = "",
     .description = "Transparent: one gain over each low-frequency cycle, faded in over the lookahead, rising no faster than the "
                    "release once the peaks are under the threshold. Classic: each block's own gain at once, the original "
                    "algorithm. A change restarts the delay line from silence.",
     .kind = SettingKind::Choice,
     .minimum = 0.0,
     .maximum = 1.0,
     .defaultValue = TransparentMode,
     .choices = setting_choices::Modes,
     .restartsQueue = true},
    {.setting = Setting::TruePeak,
     .symbol = "true_peak",
     .label = "True peak",
     .unit = "",
     .description = "Judges each frame by its oversampled (inter-sample) peak, so that the threshold is a ceiling on the true "
                    "peak as meters read it (libebur128, ffmpeg's ebur128). Adds 12 samples of latency below 192 kHz. A change "
                    "restarts the delay line from silence.",
     .kind = SettingKind::Toggle,
     .minimum = 0.0,
     .maximum = 1.0,
     .defaultValue = 0.0,
     .choices = setting_choices::OffOn,
     .restartsQueue = true},
    // The lower end rises to what keeps a block at two samples at the sample
    // rate (Limiter::minimumBlockTimeMs()).
    {.setting = Setting::BlockTime,
     .symbol = "block_time",
     .label = "Block Time",
     .unit = "ms",
     .description = "The length of the blocks the limiter judges; a debugging aid. A change drops all held audio.",
     .kind = SettingKind::Continuous,
     .minimum = 0.0,
     .maximum = 100.0,
     .defaultValue = 2.0,
     .choices = {},
     .restartsQueue = true},
}};
// clang-format on

constexpr const SettingInfo& settingInfo(Setting s) { return Settings[static_cast<size_t>(s)]; }

// The setting of that symbol, if any.
constexpr std::optional<Setting> FindSetting(std::string_view symbol) {
    for (const SettingInfo& info : Settings)
        if (info.symbol == symbol) return info.setting;
    return std::nullopt;
}

namespace detail {
constexpr bool TableInOrder() {
    for (int32_t i = 0; i < SettingCount; ++i)
        if (static_cast<int32_t>(Settings[static_cast<size_t>(i)].setting) != i) return false;
    return true;
}
} // namespace detail
static_assert(detail::TableInOrder(), "Settings is indexed by Setting");

} // namespace limiter_core

// Inclusive bounds of a continuous setting.
struct ParameterBounds {
    double minimum;
    double maximum;
};
constexpr ParameterBounds BoundsOf(limiter_core::Setting s) {
    return {limiter_core::settingInfo(s).minimum, limiter_core::settingInfo(s).maximum};
}
constexpr double DefaultOf(limiter_core::Setting s) { return limiter_core::settingInfo(s).defaultValue; }

// Every setting's default, by the table's order.
constexpr std::array<double, limiter_core::SettingCount> DefaultValues() {
    std::array<double, limiter_core::SettingCount> values{};
    for (const limiter_core::SettingInfo& info : limiter_core::Settings)
        values[static_cast<size_t>(info.setting)] = info.defaultValue;
    return values;
}
