// run() allocates nothing: not while streaming, not while every control
// moves within its bounds (lookahead and release included, whose arrays the
// instance reserved at instantiation), in any host cycle size.
#include <gtest/gtest.h>

#include "core/settings.h"
#include "lv2/tests/allocation_watch.h"
#include "lv2/tests/lv2_host.h"
#include "lv2/tests/reference.h"

namespace lv2_tests {
namespace {

// A value that sweeps the bounds over the cycles, ends included.
float Sweep(ParameterBounds bounds, int cycle, int steps) {
    const int k = cycle % (steps + 1);
    return static_cast<float>(bounds.minimum + (bounds.maximum - bounds.minimum) * k / steps);
}

TEST(Lv2Allocation, RunAllocatesNothingWhileControlsMove) {
    const ParameterBounds toggle{0.0, 1.0};
    for (const char* uri : {MonoUri, StereoUri}) {
        for (double rate : {8000.0, 48000.0, 768000.0}) {
            for (uint32_t cycle : {1u, 32u, 512u, 4096u}) {
                SCOPED_TRACE(std::string(uri) + " at " + std::to_string(rate) + " Hz, cycles of " +
                             std::to_string(cycle));
                auto instance = Instance::Create(uri, rate);
                ASSERT_NE(instance, nullptr);
                const size_t channels = instance->inputs().size();
                Channels audio = LoudMaterial(static_cast<int>(channels), static_cast<int>(rate), 0.05);
                audio.resize(channels);
                for (auto& channel : audio) channel.resize(cycle);
                for (size_t c = 0; c < channels; ++c) {
                    instance->connect(instance->inputs()[c].c_str(), audio[c].data());
                    instance->connect(instance->outputs()[c].c_str(), audio[c].data());
                }
                instance->activate();
                // Values are written first, then the watch covers run()
                // alone, as a host's audio thread would call it.
                long calls = 0;
                for (int k = 0; k < 64; ++k) {
                    instance->control("threshold") = Sweep(BoundsOf(limiter_core::Setting::Threshold), k, 7);
                    instance->control("ratio") = Sweep(BoundsOf(limiter_core::Setting::Ratio), k, 5);
                    instance->control("brickwall") = Sweep(toggle, k, 3);
                    instance->control("release") = Sweep(BoundsOf(limiter_core::Setting::Release), k, 9);
                    instance->control("lookahead") = Sweep(BoundsOf(limiter_core::Setting::Lookahead), k, 6);
                    instance->control("input_gain") = Sweep(BoundsOf(limiter_core::Setting::InputGain), k, 11);
                    instance->control("enabled") = Sweep(toggle, k, 13);
                    instance->control("mode") = Sweep(toggle, k, 4);
                    instance->control("true_peak") = Sweep(toggle, k, 5);
                    allocation_watch::Start();
                    instance->run(cycle);
                    instance->run(0);
                    calls += allocation_watch::Stop();
                }
                EXPECT_EQ(calls, 0);
            }
        }
    }
}

} // namespace
} // namespace lv2_tests
