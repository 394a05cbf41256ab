#include "tools/limiter/effect_settings.h"

#include <cstdio>
#include <functional>
#include <optional>

namespace limiter_tool {
namespace {

struct ContinuousOption {
    ParameterIndex index;
    const char* option;
    const char* name; // as the effect registers it
    std::optional<double> EffectOptions::*value;
};

constexpr ContinuousOption ContinuousOptions[] = {
    {ParamThreshold, "--threshold", "Threshold [dB]", &EffectOptions::thresholdDb},
    {ParamRatio, "--ratio", "Ratio X:1", &EffectOptions::ratio},
    {ParamRelease, "--release", "Release [ms]", &EffectOptions::releaseMs},
    {ParamLookahead, "--lookahead", "Lookahead Time [ms]", &EffectOptions::lookaheadMs},
    {ParamInputGain, "--input-gain", "Input Gain [dB]", &EffectOptions::inputGainDb},
    {ParamBlockTime, "--block-time", "Block Time [ms] (debug)", &EffectOptions::blockTimeMs},
};

constexpr int32_t SwitchOn = 1;
constexpr int32_t SwitchOff = 0;

std::string Number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

} // namespace

EffectSettings ReadSettings(refhost::HostInstance& host) {
    EffectSettings s;
    s.bypass = host.GetInt(ParamBypass);
    s.inputGainDb = host.GetDouble(ParamInputGain);
    s.thresholdDb = host.GetDouble(ParamThreshold);
    s.ratio = host.GetDouble(ParamRatio);
    s.lookaheadMs = host.GetDouble(ParamLookahead);
    s.releaseMs = host.GetDouble(ParamRelease);
    s.blockTimeMs = host.GetDouble(ParamBlockTime);
    s.brickwall = host.GetInt(ParamBrickwall);
    return s;
}

std::vector<std::string> ApplyContinuous(const EffectOptions& options,
                                         const std::function<void(ParameterIndex, double)>& set,
                                         const std::function<double(ParameterIndex)>& get) {
    std::vector<std::string> notes;
    // The block time goes first: the lookahead's frame count depends on it.
    for (auto index : {ParamBlockTime, ParamThreshold, ParamRatio, ParamRelease, ParamLookahead, ParamInputGain}) {
        for (const ContinuousOption& c : ContinuousOptions) {
            if (c.index != index || !(options.*c.value)) continue;
            const double requested = *(options.*c.value);
            set(c.index, requested);
            const double stored = get(c.index);
            if (stored != requested)
                notes.push_back(std::string(c.option) + " " + Number(requested) + " is outside what \"" +
                                c.name + "\" accepts; the effect uses " + Number(stored));
        }
    }
    return notes;
}

std::vector<std::string> ApplyOptions(refhost::HostInstance& host, const EffectOptions& options) {
    std::vector<std::string> notes = ApplyContinuous(
        options, [&](ParameterIndex i, double v) { host.SetDouble(i, v); },
        [&](ParameterIndex i) { return host.GetDouble(i); });
    if (options.brickwall) host.SetInt(ParamBrickwall, *options.brickwall ? SwitchOn : SwitchOff);
    if (options.bypass) host.SetInt(ParamBypass, SwitchOn);
    return notes;
}

} // namespace limiter_tool
