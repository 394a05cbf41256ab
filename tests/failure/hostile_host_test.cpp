// Stream settings that no sane host sends, and what the instance must still
// guarantee with them: every access stays inside its arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effect_module/parameters.h"
#include "tests/common/engine_probe.h"
#include "tests/failure/engine_host.h"

namespace failure_tests {
namespace {

// A negative rate gives negative time-derived sizes. The release position
// must never lie before the ramps, even once a later rate and a release
// change rebuild them while running.
TEST(HostileHost, NegativeSampleRateKeepsTheReleaseInsideItsRamps) {
    EngineHost host;
    host.sampleRate = -48000;
    host.blockSize = 96;
    PlugIn* p = host.NewInstance();
    p->Start();
    EXPECT_GE(EngineProbe(*p).releaseLength(), 0);
    EXPECT_GE(EngineProbe(*p).releasePosition(), 0);

    p->SetSampleRate(48000, StreamSettingSelector);
    double releaseMs = 150.0;
    p->SetParameter(ParamRelease, &releaseMs, 0);
    ASSERT_EQ(EngineProbe(*p).releaseLength(), 7200);
    EXPECT_GE(EngineProbe(*p).releasePosition(), 0);

    // Quiet audio: a release, if any, reads the ramps from releasePosition.
    const Float64Call call = ProcessFloat64(*p, std::vector<double>(96, 1.0));
    EXPECT_EQ(call.result, 1);
    DestroyInstance(p);
}

} // namespace
} // namespace failure_tests
