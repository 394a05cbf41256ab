// The latency the tool measures with an impulse agrees with the effect's
// sizing rule across rates, block times and lookaheads, including a block
// time the effect raises to its lower limit.
#include <gtest/gtest.h>

#include "refhost/module.h"
#include "tools/limiter/effect_settings.h"
#include "tools/limiter/host_setup.h"
#include "tools/limiter/latency.h"
#include "tools/limiter/tests/latency_rule.h"

namespace tool_tests {
namespace {

struct LatencyCase {
    int32_t sampleRate;
    int32_t hostBlock;
    std::optional<double> blockTimeMs;
    std::optional<double> lookaheadMs;
    int64_t expected; // worked out by hand from the rule
};

const LatencyCase Cases[] = {
    {48000, 512, {}, {}, 480},        // 5 blocks of 96
    {44100, 512, {}, {}, 440},        // 5 blocks of 88
    {48000, 64, 2.5, 10.0, 600},      // 5 blocks of 120
    {48000, 512, 100.0, {}, 9600},    // 2 blocks of 4800
    {96000, 1000, 1.0, 20.0, 2016},   // 21 blocks of 96
    {48000, 7, 0.0, 5.0, 0},          // raised to the shortest block; checked by rule only
};

TEST(Latency, ImpulseMeasurementMatchesTheSizingRule) {
    const refhost::Module module(LIMITER_MODULE_PATH);
    for (const LatencyCase& c : Cases) {
        limiter_tool::EffectOptions effect;
        effect[limiter_core::Setting::BlockTime] = c.blockTimeMs;
        effect[limiter_core::Setting::Lookahead] = c.lookaheadMs;
        limiter_tool::StreamOptions stream;
        stream.hostBlock = c.hostBlock;
        const refhost::HostAnswers answers = limiter_tool::HostAnswersFor(stream, c.sampleRate);

        refhost::HostInstance view(module, answers);
        limiter_tool::ApplyOptions(view, effect);
        const int64_t byRule = LatencyByRule(view, c.sampleRate);
        const int64_t measured = limiter_tool::MeasureLatency(module, answers, effect);

        EXPECT_EQ(measured, byRule) << c.sampleRate << " Hz, block " << c.hostBlock;
        if (c.expected != 0) {
            EXPECT_EQ(measured, c.expected) << c.sampleRate << " Hz";
        }
        EXPECT_GT(measured, 0);
    }
}

} // namespace
} // namespace tool_tests
