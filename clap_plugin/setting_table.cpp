/*
 * Carries values between the plug-in's settings and the limiter core. Set hands a value to the one
 * core setter that belongs to the setting, and Get reads the same setting back as a double, with
 * switches and choices as 0 or 1. Set calls Get before and after the setter, so its result tells
 * what the core made of the value, not what was asked.
 */
#include "clap_plugin/setting_table.h"

#include <cmath>

namespace clap_limiter {
namespace {

using limiter_core::GainLaw;

// A switch or choice holds the integer part of its value.
bool IsOn(double value) { return value >= 1.0; }

} // namespace

bool Set(limiter_core::Limiter& core, Setting setting, double value) {
    if (std::isnan(value)) return false;
    const double before = Get(core, setting);
    switch (setting) {
    case Setting::Threshold: core.setThresholdDb(value); break;
    case Setting::Ratio: core.setRatio(value); break;
    case Setting::Brickwall: core.setBrickwall(IsOn(value)); break;
    // For release and lookahead, a value equal to the current one does not reach the setter; the
    // other settings are set again each time.
    case Setting::Release:
        if (value != before) core.setReleaseMs(value);
        break;
    case Setting::Lookahead:
        if (value != before) core.setLookaheadMs(value);
        break;
    case Setting::InputGain: core.setInputGainDb(value); break;
    case Setting::Bypass: core.setBypass(IsOn(value)); break;
    case Setting::Mode: core.setGainLaw(IsOn(value) ? GainLaw::Classic : GainLaw::Transparent); break;
    case Setting::TruePeak: core.setTruePeak(IsOn(value)); break;
    }
    // Also false when the core clamps back to where it stood, as for a value above the maximum
    // while already at the maximum.
    return Get(core, setting) != before;
}

double Get(const limiter_core::Limiter& core, Setting setting) {
    switch (setting) {
    case Setting::Threshold: return core.thresholdDb();
    case Setting::Ratio: return core.ratio();
    case Setting::Brickwall: return core.brickwall() ? 1.0 : 0.0;
    case Setting::Release: return core.releaseMs();
    case Setting::Lookahead: return core.lookaheadMs();
    case Setting::InputGain: return core.inputGainDb();
    case Setting::Bypass: return core.bypass() ? 1.0 : 0.0;
    case Setting::Mode: return core.gainLaw() == GainLaw::Classic ? 1.0 : 0.0;
    case Setting::TruePeak: return core.truePeak() ? 1.0 : 0.0;
    }
    return 0.0;
}

} // namespace clap_limiter
