// The true-peak detector measured ahead of the limiter, chunk by chunk from
// the chunk before it, gives the limiter the very figures it would find
// itself: the output is the same bits, for linked and unlinked channels,
// either gain law, chunks of odd lengths that split blocks anywhere, an
// input gain, and samples the limiter must silence or bound. The points
// measured ahead are all exact, where the limiter's own detector leaves
// those of quiet passages unmeasured: the same bits show that a frame's
// peak there asks for nothing, whatever its value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tools/limiter/limiter_bank.h"
#include "tools/limiter/true_peak_ahead.h"

namespace limiter_tool {
namespace {

constexpr int Rate = 44100;

// Noise that swells from near silence past the threshold, with a NaN, an
// infinity and a sample far past any working level among it.
std::vector<double> Material(int channels, int64_t frames) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> x(static_cast<size_t>(frames * channels));
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            x[static_cast<size_t>(f * channels + c)] = noise(random) * (0.01 + 0.99 * std::fabs(std::sin(f * 3e-4)));
    x[x.size() / 3] = std::numeric_limits<double>::quiet_NaN();
    x[x.size() / 2] = std::numeric_limits<double>::infinity();
    x[2 * x.size() / 3] = 1e300;
    return x;
}

TEST(TruePeakAhead, GivesTheLimiterItsOwnPointsBitForBit) {
    for (int channels : {1, 2, 3}) {
        for (bool unlinked : {false, true}) {
          for (limiter_core::GainLaw law : {limiter_core::GainLaw::Classic, limiter_core::GainLaw::Transparent}) {
            RenderOptions options;
            options.unlinked = unlinked;
            options.gainLaw = law;
            options.effect[limiter_core::Setting::InputGain] = 4.5;
            options.effect[limiter_core::Setting::Threshold] = -3.0;
            const int64_t reach = TruePeakAhead(*MakeCoreBank(options, channels, Rate)->truePeakPlan()).reachFrames();
            for (int64_t chunk : {reach, reach + 13, 3 * reach + 1}) {
                SCOPED_TRACE(std::to_string(channels) + " channels, unlinked " + std::to_string(unlinked) +
                             ", classic " + std::to_string(law == limiter_core::GainLaw::Classic) + ", chunks of " +
                             std::to_string(chunk));
                const auto own = MakeCoreBank(options, channels, Rate);
                const auto given = MakeCoreBank(options, channels, Rate);
                ASSERT_NE(given->truePeakPlan(), nullptr);
                // Two measurers taking turns, as two lanes do.
                TruePeakAhead lanes[2] = {TruePeakAhead(*given->truePeakPlan()),
                                          TruePeakAhead(*given->truePeakPlan())};
                const int64_t chunks = 40;
                const std::vector<double> in = Material(channels, chunk * chunks);
                std::vector<double> expected(in.size()), got(in.size()), points;
                bool limited = false;
                for (int64_t k = 0; k < chunks; ++k) {
                    const int64_t at = k * chunk * channels;
                    own->Limit(in.data() + at, expected.data() + at, chunk);
                    const double* previous = k > 0 ? in.data() + at - chunk * channels : nullptr;
                    const int64_t blocks =
                        lanes[k % 2].Measure(previous, in.data() + at, k * chunk, chunk, points);
                    given->LimitWithPoints(in.data() + at, got.data() + at, chunk, points.data(), blocks);
                    for (double p : points) limited = limited || p > 1.0;
                }
                EXPECT_TRUE(limited) << "the material never reaches the threshold";
                ASSERT_EQ(0, std::memcmp(expected.data(), got.data(), in.size() * sizeof(double)));
            }
          }
        }
    }
}

} // namespace
} // namespace limiter_tool
