// Parameter changes that rebuild arrays while the instance runs.
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"
#include "tests/common/engine_probe.h"

using namespace engine_testing;

namespace {

void Set(PlugIn& effect, int32_t index, double value) { effect.SetParameter(index, &value, 0); }

size_t Count(const TestHost& host, int32_t code, int32_t a) {
    size_t n = 0;
    for (const auto& m : host.messages) n += m.code == code && m.a == a;
    return n;
}

} // namespace

TEST(Rebuild, BlockTimeWhileRunningRebuildsEveryBlockArrayAndRestartsStaging) {
    TestHost host;
    auto effect = NewPlugIn(host);
    effect->Start();
    Stream(*effect, std::vector<double>(700, 20000.0)); // leaves a block half staged
    ASSERT_NE(EngineProbe(*effect).blockFill(), 0);
    Set(*effect, 6, 2.5);
    EXPECT_EQ(EngineProbe(*effect).blockLength(), 120);
    EXPECT_EQ(EngineProbe(*effect).frameLength(), 240);
    EXPECT_EQ(EngineProbe(*effect).lookaheadFrames(), 4);
    EXPECT_EQ(EngineProbe(*effect).blockFill(), 0);
    EXPECT_EQ(Count(host, MsgParameterChanged, 6), 1u);
    EXPECT_TRUE(EngineProbe(*effect).ready());
    for (int32_t i = 0; i < 4 * 240; ++i) ASSERT_EQ(EngineProbe(*effect).frameQueue()[i], 0.0); // the held audio is dropped
    for (int32_t i = 0; i < 120; ++i) ASSERT_EQ(EngineProbe(*effect).outputBlock()[i], 0.0);
}

TEST(Rebuild, BlockTimeWhileStoppedWaitsForStart) {
    TestHost host;
    auto effect = NewPlugIn(host);
    Set(*effect, 6, 2.5);
    EXPECT_EQ(EngineProbe(*effect).blockCapacity(), 0);
    EXPECT_EQ(EngineProbe(*effect).frameQueue(), nullptr);
    effect->Start();
    EXPECT_EQ(EngineProbe(*effect).blockLength(), 120);
}

TEST(Rebuild, ReleaseWhileRunningRebuildsTheRampsAndKeepsTheReleaseState) {
    TestHost host;
    auto effect = NewPlugIn(host);
    Set(*effect, 5, 1000.0);
    EXPECT_EQ(EngineProbe(*effect).releaseMs(), 200.0);
    EXPECT_EQ(EngineProbe(*effect).releaseRamp(), nullptr); // not running: only the value changes
    effect->Start();
    EXPECT_EQ(EngineProbe(*effect).releaseLength(), 9600);
    // Loud audio, then quiet: the gain is down and on its way back.
    Stream(*effect, std::vector<double>(2000, 40000.0));
    Stream(*effect, std::vector<double>(3000, 100.0));
    const int32_t position = EngineProbe(*effect).releasePosition();
    const int32_t limiting = EngineProbe(*effect).limiting();
    const double gain = EngineProbe(*effect).releaseGain();
    ASSERT_LT(gain, 1.0);
    ASSERT_LT(position, EngineProbe(*effect).releaseLength());
    Set(*effect, 5, 50.0);
    EXPECT_EQ(EngineProbe(*effect).releaseLength(), 2400);
    EXPECT_EQ(EngineProbe(*effect).releaseRamp()[2399], 2399.0 / 2400);
    EXPECT_EQ(EngineProbe(*effect).releasePosition(), position);
    EXPECT_EQ(EngineProbe(*effect).limiting(), limiting);
    EXPECT_EQ(EngineProbe(*effect).releaseGain(), gain);
}

TEST(Rebuild, LookaheadWhileRunningRestartsTheQueueFromSilence) {
    TestHost host;
    auto effect = NewPlugIn(host);
    effect->Start();
    Stream(*effect, std::vector<double>(2000, 40000.0));
    Set(*effect, 4, 12.0);
    EXPECT_EQ(EngineProbe(*effect).lookaheadFrames(), 6);
    for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(EngineProbe(*effect).frameReduced(k), 0);
    for (int32_t i = 0; i < 6 * EngineProbe(*effect).frameLength(); ++i) ASSERT_EQ(EngineProbe(*effect).frameQueue()[i], 0.0);
    EXPECT_EQ(Count(host, MsgParameterChanged, 4), 1u);
}

// A rate stored on a prepared limiter sizes the next build of the blocks;
// until then the queued frames keep the length in force, and a queue
// rebuilt meanwhile (here for the transparent law's arrays) holds them.
TEST(Rebuild, AQueueRebuiltAfterAStoredRateHoldsTheFramesInForce) {
    constexpr int32_t Channels = 5;
    limiter_core::Limiter l;
    l.setGainLaw(limiter_core::GainLaw::Classic);
    l.prepare(8000, limiter_core::Reservation{Channels});
    l.setSampleRate(256);
    l.setGainLaw(limiter_core::GainLaw::Transparent);
    ASSERT_TRUE(l.ready());
    EngineProbe e(l);
    EXPECT_GE(e.queueCapacity(), int64_t{e.lookaheadFrames()} * e.frameLength());

    std::vector<std::vector<double>> audio(Channels, std::vector<double>(4096, 0.9));
    std::vector<double*> channels;
    for (auto& a : audio) channels.push_back(a.data());
    l.process(channels.data(), channels.data(), 4096);
}

// A new block time drops all held audio, the true-peak detector's delay
// line included: silence after it comes out as silence.
TEST(Rebuild, ABlockTimeChangeDropsTheAudioInTheTruePeakDelay) {
    limiter_core::Limiter l;
    l.setTruePeak(true);
    l.prepare(48000, limiter_core::FullReservation(1));
    std::vector<double> loud(168, 0.5);
    double* channel[] = {loud.data()};
    l.process(channel, channel, static_cast<int32_t>(loud.size()));
    l.setBlockTimeMs(1.5);

    std::vector<double> silence(8192, 0.0);
    channel[0] = silence.data();
    l.process(channel, channel, static_cast<int32_t>(silence.size()));
    for (size_t i = 0; i < silence.size(); ++i) ASSERT_EQ(silence[i], 0.0) << i;
}
