// The plug-ins' ports, written once for any channel count: the plug-in
// (limiter_lv2.cpp) connects them by it and the Turtle (turtle_writer.cpp)
// describes them from it, so the two cannot disagree.
//
// Hosts save sessions by index and symbol, so the order only grows at the
// end: the controls of version 1.0, the two meters, the audio, then the
// controls added later.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/settings.h"

namespace limiter_lv2 {

inline constexpr std::string_view MonoUri = "urn:lookahead-limiter:mono";
inline constexpr std::string_view StereoUri = "urn:lookahead-limiter:stereo";
inline constexpr int32_t MaxChannels = 2;

enum class PortRole {
    Control, // an input for one setting of the table
    Latency,
    GainReduction,
    AudioIn,
    AudioOut,
};

struct Port {
    PortRole role;
    limiter_core::Setting setting = limiter_core::Setting::Threshold; // Control only
    int32_t channel = 0;                                              // audio only
};

inline constexpr limiter_core::Setting ControlsFirst[] = {
    limiter_core::Setting::Threshold, limiter_core::Setting::Ratio,     limiter_core::Setting::Brickwall,
    limiter_core::Setting::Release,   limiter_core::Setting::Lookahead, limiter_core::Setting::InputGain,
    limiter_core::Setting::Enabled,
};
inline constexpr limiter_core::Setting ControlsAfterAudio[] = {
    limiter_core::Setting::Mode,
    limiter_core::Setting::TruePeak,
};
inline constexpr uint32_t ControlsFirstCount = sizeof ControlsFirst / sizeof ControlsFirst[0];
inline constexpr uint32_t ControlsAfterAudioCount = sizeof ControlsAfterAudio / sizeof ControlsAfterAudio[0];
inline constexpr uint32_t MeterCount = 2;
inline constexpr uint32_t ControlCount = ControlsFirstCount + ControlsAfterAudioCount;

constexpr uint32_t PortCount(int32_t channels) {
    return ControlsFirstCount + MeterCount + 2 * static_cast<uint32_t>(channels) + ControlsAfterAudioCount;
}

constexpr Port PortAt(uint32_t index, int32_t channels) {
    const auto audio = static_cast<uint32_t>(channels);
    if (index < ControlsFirstCount) return {PortRole::Control, ControlsFirst[index]};
    index -= ControlsFirstCount;
    if (index == 0) return {PortRole::Latency};
    if (index == 1) return {PortRole::GainReduction};
    index -= MeterCount;
    if (index < audio) return {PortRole::AudioIn, {}, static_cast<int32_t>(index)};
    index -= audio;
    if (index < audio) return {PortRole::AudioOut, {}, static_cast<int32_t>(index)};
    index -= audio;
    return {PortRole::Control, ControlsAfterAudio[index]};
}

// The rates the plug-in is built and tested for: a block of the default
// block time holds enough samples at the lowest, and the reserved arrays
// stay small at the highest.
inline constexpr double MinimumSampleRate = 8000.0;
inline constexpr double MaximumSampleRate = 768000.0;

// The meters' declared ranges. The gain reduction reaches 110 dB with the
// input gain at its top and the threshold at its bottom for a full-scale
// input; the plug-in reports at most this.
inline constexpr double GainReductionMaximumDb = 120.0;

} // namespace limiter_lv2
