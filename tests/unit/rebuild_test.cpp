// Parameter changes that rebuild arrays while the instance runs.
#include <gtest/gtest.h>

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
