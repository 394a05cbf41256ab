// What the plug-ins must give: the core's double path, rounded to float,
// for the same settings; and loud test material.
#pragma once

#include "core/settings.h"
#include "lv2/tests/lv2_host.h"

namespace lv2_tests {

struct Settings {
    double thresholdDb = DefaultOf(limiter_core::Setting::Threshold);
    double ratio = DefaultOf(limiter_core::Setting::Ratio);
    bool brickwall = DefaultOf(limiter_core::Setting::Brickwall) != 0.0;
    double releaseMs = DefaultOf(limiter_core::Setting::Release);
    double lookaheadMs = DefaultOf(limiter_core::Setting::Lookahead);
    double inputGainDb = DefaultOf(limiter_core::Setting::InputGain);
    bool enabled = true;
    bool classic = false; // the mode port: the classic gain law instead of the transparent one
    bool truePeak = false; // the true_peak port: frames judged by their true peak
};

// Sets the instance's control ports to the settings.
void SetControls(Instance& instance, const Settings& settings);

// The core run directly on the whole input at once (channels linked),
// output rounded to float: delayed by the latency like the plug-in's. The
// core's gain reduction after the last sample goes to *reductionDb.
Channels CoreRender(int rate, const Settings& settings, const Channels& input, double* reductionDb = nullptr);

// Sines, a bass line and bursts, peaking about 6 dB over full scale, so
// the defaults limit them; channel c is scaled by 1 / (c + 1) and shifted
// in phase, so linked and unlinked limiting differ.
Channels LoudMaterial(int channels, int rate, double seconds);

} // namespace lv2_tests
