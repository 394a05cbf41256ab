/*
 * Synthesises each channel sample by sample as a sum of two triangles, a square wave and gated
 * noise, with all periods counted in whole samples.
 */
#include "clap_plugin/tests/material.h"

namespace clap_tests {
namespace {

// A triangle from -1 to 1 over `period` samples.
float Triangle(int64_t i, int64_t period) {
    const int64_t phase = i % period;
    const float x = static_cast<float>(phase) / static_cast<float>(period);
    return x < 0.5f ? 4.0f * x - 1.0f : 3.0f - 4.0f * x;
}

} // namespace

Channels Material(int channels, int rate, double seconds) {
    const int64_t frames = static_cast<int64_t>(seconds * rate);
    Channels out(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
    const int64_t burst = rate / 5; // a burst every 200 ms, 50 ms long
    for (int c = 0; c < channels; ++c) {
        uint32_t noise = 12345u + static_cast<uint32_t>(c);
        const float scale = 1.0f / static_cast<float>(c + 1);
        for (int64_t i = 0; i < frames; ++i) {
            const int64_t t = i + 37 * c;
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^23 run from 0 to just under 2, so white lies in [-1,
            // 1).
            const float white = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
            // At 48000 Hz the sign flips every 872 samples. The rate must be at least 1250, or the
            // period of the second triangle below would be zero.
            const float bass = (t / (rate / 55)) % 2 == 0 ? 0.6f : -0.6f;
            float v = 0.5f * Triangle(t, rate / 440) + 0.3f * Triangle(t, rate / 1250) + bass;
            if (t % burst < burst / 4) v += 0.6f * white;
            out[static_cast<size_t>(c)][static_cast<size_t>(i)] = scale * v;
        }
    }
    return out;
}

} // namespace clap_tests
