/*
 * Gives the tests one set of settings in two forms, and a signal to run through both. SetControls
 * writes the settings to a plug-in instance's control ports, while CoreRender hands the same
 * values to a fresh core limiter and returns what it makes of the input. A setting added to one
 * has to be added to the other, or the two results no longer describe the same limiter.
 */
#include "lv2/tests/reference.h"

#include <cmath>

#include "core/limiter.h"

namespace lv2_tests {

void SetControls(Instance& instance, const Settings& settings) {
    instance.control("threshold") = static_cast<float>(settings.thresholdDb);
    instance.control("ratio") = static_cast<float>(settings.ratio);
    instance.control("brickwall") = settings.brickwall ? 1.0f : 0.0f;
    instance.control("release") = static_cast<float>(settings.releaseMs);
    instance.control("lookahead") = static_cast<float>(settings.lookaheadMs);
    instance.control("input_gain") = static_cast<float>(settings.inputGainDb);
    instance.control("enabled") = settings.enabled ? 1.0f : 0.0f;
    instance.control("mode") = settings.classic ? 1.0f : 0.0f;
    instance.control("true_peak") = settings.truePeak ? 1.0f : 0.0f;
}

Channels CoreRender(int rate, const Settings& settings, const Channels& input, double* reductionDb) {
    // The input needs at least one channel, and channel 0 sets the frame count for all.
    const int32_t channels = static_cast<int32_t>(input.size());
    const int32_t frames = static_cast<int32_t>(input[0].size());
    limiter_core::Limiter core;
    core.setThresholdDb(settings.thresholdDb);
    core.setRatio(settings.ratio);
    core.setBrickwall(settings.brickwall);
    core.setReleaseMs(settings.releaseMs);
    core.setLookaheadMs(settings.lookaheadMs);
    core.setInputGainDb(settings.inputGainDb);
    // The core takes bypass, the opposite of the port's enabled.
    core.setBypass(!settings.enabled);
    core.setGainLaw(settings.classic ? limiter_core::GainLaw::Classic : limiter_core::GainLaw::Transparent);
    core.setTruePeak(settings.truePeak);
    core.prepare(rate, limiter_core::Reservation{channels});
    std::vector<std::vector<double>> samples(input.size());
    std::vector<const double*> in;
    std::vector<double*> out;
    // Input and output pointers name the same buffers, so the core works in place and the samples
    // are overwritten by the result.
    for (size_t c = 0; c < input.size(); ++c) {
        samples[c].assign(input[c].begin(), input[c].end());
        in.push_back(samples[c].data());
        out.push_back(samples[c].data());
    }
    core.process(in.data(), out.data(), frames);
    if (reductionDb != nullptr) *reductionDb = core.gainReductionDb();
    Channels result(input.size());
    for (size_t c = 0; c < input.size(); ++c)
        for (double v : samples[c]) result[c].push_back(static_cast<float>(v));
    return result;
}

Channels LoudMaterial(int channels, int rate, double seconds) {
    const double pi = std::acos(-1.0);
    const size_t frames = static_cast<size_t>(seconds * rate);
    Channels result(static_cast<size_t>(channels), std::vector<float>(frames));
    for (int c = 0; c < channels; ++c) {
        for (size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            // A burst fills the first 30 ms of every 250 ms. With it the amplitudes add up to at
            // most 0.5 + 0.4 + 1.2 = 2.1, about 6.4 dB over full scale; between bursts they stay
            // within 0.9.
            const double burst = std::fmod(t, 0.25) < 0.03 ? 1.2 : 0.0;
            const double v = 0.5 * std::sin(2 * pi * 220 * t + c) + 0.4 * std::sin(2 * pi * 55 * t) +
                             burst * std::sin(2 * pi * 1800 * t + 0.5 * c);
            result[c][i] = static_cast<float>(v / (c + 1));
        }
    }
    return result;
}

} // namespace lv2_tests
