// The block step by its properties: gains, lookahead, release shape, delay.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_fixture.h"
#include "tests/common/engine_probe.h"

using namespace engine_testing;

namespace {

constexpr double FullScale = 32768.0; // the 16-bit host range: 1.0 in the working range
// Host calls of one block each (2 ms at 48000 Hz), so a call is one block step.
constexpr int32_t Block = 96;

// One block of a constant value through Process: one block step.
void StepBlockOf(PlugIn& effect, double value) {
    ASSERT_EQ(EngineProbe(effect).samplesPerCall(), EngineProbe(effect).blockLength());
    ASSERT_EQ(EngineProbe(effect).blockFill(), 0);
    Stream(effect, std::vector<double>(static_cast<size_t>(Block), value));
}

// One block of a constant value through the block step of a fresh instance.
double GainForBlockAt(double valueInWorkingRange, int32_t brickwall, double ratio, double thresholdDb) {
    TestHost host;
    host.blockSize = Block;
    auto effect = NewPlugIn(host);
    effect->SetParameter(8, &brickwall, 0);
    effect->SetParameter(3, &ratio, 0);
    effect->SetParameter(2, &thresholdDb, 0);
    effect->Start();
    StepBlockOf(*effect, valueInWorkingRange * FullScale);
    EXPECT_EQ(EngineProbe(*effect).limiting(), 1);
    return EngineProbe(*effect).releaseGain();
}

// The gain each output sample saw: output over the input it came from.
std::vector<double> GainsOf(const std::vector<double>& input, const std::vector<double>& output, size_t delay) {
    std::vector<double> gains;
    for (size_t i = 0; i + delay < output.size(); ++i) gains.push_back(output[i + delay] / input[i]);
    return gains;
}

} // namespace

TEST(GainDecision, WorkedGains) {
    struct Case {
        int32_t brickwall;
        double ratio, thresholdDb, peakDb, gain;
    } cases[] = {
        {1, 15, -1, 0, 0.891251},   {1, 15, -1, -0.5, 0.944061}, {0, 10, -20, 0, 0.125893},
        {0, 15, -20, 0, 0.116591},  {0, 20, -20, 0, 0.112202},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(GainForBlockAt(std::pow(10.0, c.peakDb / 20), c.brickwall, c.ratio, c.thresholdDb), c.gain, 5e-7)
            << c.ratio << " " << c.thresholdDb;
}

TEST(GainDecision, APeakExactlyAtTheThresholdIsNotLimited) {
    TestHost host;
    host.blockSize = Block;
    auto effect = NewPlugIn(host);
    double threshold = 0.0;
    effect->SetParameter(2, &threshold, 0);
    effect->Start();
    StepBlockOf(*effect, FullScale); // 0 dB
    EXPECT_EQ(EngineProbe(*effect).limiting(), 0);
    for (int32_t k = 0; k < EngineProbe(*effect).lookaheadFrames(); ++k) EXPECT_EQ(EngineProbe(*effect).frameReduced(k), 0);
}

TEST(GainShape, ASingleLoudBlockIsAnticipatedHeldAndReleased) {
    TestHost host;
    auto effect = NewPlugIn(host);
    effect->Start();
    const size_t n = EngineProbe(*effect).blockLength(), delay = (EngineProbe(*effect).lookaheadFrames() + 1) * n, r = EngineProbe(*effect).releaseLength();
    const size_t t = 20; // the loud block
    std::vector<double> input(delay + (t + 80) * n, 0.1 * FullScale);
    for (size_t i = t * n; i < (t + 1) * n; ++i) input[i] = FullScale; // 0 dB against -1 dB
    const double g = std::pow(10.0, -1.0 / 20);
    const auto gains = GainsOf(input, Stream(*effect, input), delay);

    for (size_t i = 0; i < (t - 4) * n; ++i) ASSERT_NEAR(gains[i], 1.0, 1e-12) << i;
    // Block t - 4: falls across the block from 1 to the frame's gain.
    for (size_t k = 0; k < n; ++k) {
        const double w = static_cast<double>(k) / (n - 1);
        ASSERT_NEAR(gains[(t - 4) * n + k], 1.0 - w + w * g, 1e-12) << k;
    }
    for (size_t i = (t - 3) * n; i < (t + 1) * n; ++i) ASSERT_NEAR(gains[i], g, 1e-12) << i;
    // From the first sample of block t + 1 back up to 1 within releaseLength.
    const size_t releaseStart = (t + 1) * n;
    EXPECT_NEAR(gains[releaseStart], g, 1e-12);
    for (size_t m = 1; m < r + n; ++m) ASSERT_GE(gains[releaseStart + m], gains[releaseStart + m - 1] - 1e-12) << m;
    for (size_t m = n; m < r; ++m) ASSERT_NEAR(gains[releaseStart + m], g + (1 - g) * m / r, 1e-12) << m;
    for (size_t m = r; m < r + 2 * n; ++m) ASSERT_NEAR(gains[releaseStart + m], 1.0, 1e-12) << m;
}

TEST(GainShape, ALouderPeakStepsFromTheOldGainToTheNewAcrossOneBlock) {
    TestHost host;
    auto effect = NewPlugIn(host);
    effect->Start();
    const size_t n = EngineProbe(*effect).blockLength(), delay = (EngineProbe(*effect).lookaheadFrames() + 1) * n;
    const size_t t = 20;
    std::vector<double> input(delay + (t + 10) * n, 0.1 * FullScale);
    for (size_t i = t * n; i < (t + 1) * n; ++i) input[i] = FullScale;             // 0 dB: gain g1
    for (size_t i = (t + 2) * n; i < (t + 3) * n; ++i) input[i] = 2.0 * FullScale; // +6 dB: gain g2
    const double g1 = std::pow(10.0, -1.0 / 20), g2 = std::pow(10.0, (-1.0 - 20 * std::log10(2.0)) / 20);
    const auto gains = GainsOf(input, Stream(*effect, input), delay);
    // Frames t and t + 1 keep g1; frame t + 2 carries g2 and the back-fill
    // stops at frame t + 1, which already has a gain.
    EXPECT_NEAR(gains[t * n + n / 2], g1, 1e-12);
    EXPECT_NEAR(gains[(t + 1) * n], g1, 1e-12);
    EXPECT_NEAR(gains[(t + 1) * n + n - 1], g2, 1e-12);
    EXPECT_NEAR(gains[(t + 2) * n + n / 2], g2, 1e-12);
}

TEST(Latency, ASignalUnderTheThresholdComesOutUnchangedAfterTheQueue) {
    struct Case {
        double lookaheadMs, blockTimeMs;
        int32_t lookaheadFrames;
    } cases[] = {{8, 2, 4}, {5, 5, 1}, {5, 10, 1}, {10, 2, 5}, {9, 2, 5}, {5, 2, 3}};
    for (const auto& c : cases) {
        TestHost host;
        auto effect = NewPlugIn(host);
        double lookahead = c.lookaheadMs, blockTime = c.blockTimeMs;
        effect->SetParameter(4, &lookahead, 0);
        effect->SetParameter(6, &blockTime, 0);
        effect->Start();
        ASSERT_EQ(EngineProbe(*effect).lookaheadFrames(), c.lookaheadFrames);
        const size_t delay = static_cast<size_t>(c.lookaheadFrames + 1) * EngineProbe(*effect).blockLength();
        std::vector<double> input(delay + 3000);
        for (size_t i = 0; i < input.size(); ++i) input[i] = 20000.0 * std::sin(i * 0.01) * std::sin(i * 0.0007);
        const auto output = Stream(*effect, input);
        for (size_t i = 0; i < delay; ++i) ASSERT_EQ(output[i], 0.0) << i;
        for (size_t i = delay; i < output.size(); ++i) ASSERT_NEAR(output[i], input[i - delay], 1e-9) << i;
    }
}

TEST(Bypass, PassesTheScaledInputWithTheSameDelayAndWithoutInputGain) {
    TestHost host;
    auto effect = NewPlugIn(host);
    int32_t on = 1;
    double gainDb = 12.0;
    effect->SetParameter(0, &on, 0);
    effect->SetParameter(1, &gainDb, 0);
    effect->Start();
    const size_t delay = static_cast<size_t>(EngineProbe(*effect).lookaheadFrames() + 1) * EngineProbe(*effect).blockLength();
    std::vector<double> input(delay + 2000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = 60000.0 * std::sin(i * 0.02); // over any threshold
    const auto output = Stream(*effect, input);
    const double scale = EngineProbe(*effect).inputScale() * EngineProbe(*effect).outputScale();
    for (size_t i = delay; i < output.size(); ++i) ASSERT_NEAR(output[i], input[i - delay] * scale, 1e-9) << i;
    EXPECT_EQ(EngineProbe(*effect).limiting(), 0);
}

TEST(Bypass, FramesThatCarryAGainLeaveTheQueueWithIt) {
    TestHost host;
    host.blockSize = Block;
    auto effect = NewPlugIn(host);
    effect->Start();
    const int32_t n = EngineProbe(*effect).blockLength();
    StepBlockOf(*effect, FullScale); // every queued frame now carries the gain
    int32_t on = 1;
    effect->SetParameter(0, &on, 0);
    for (int32_t k = 0; k < EngineProbe(*effect).lookaheadFrames(); ++k) EXPECT_EQ(EngineProbe(*effect).frameReduced(k), k < 3 ? 1 : 0);
    const double g = EngineProbe(*effect).releaseGain();
    for (int32_t b = 0; b < EngineProbe(*effect).lookaheadFrames() - 1; ++b) StepBlockOf(*effect, FullScale);
    // The frame limited before bypass reaches the output: its second half
    // (the loud block, window 1 .. 0) meets the next frame's rising half.
    StepBlockOf(*effect, FullScale);
    EXPECT_NEAR(EngineProbe(*effect).outputBlock()[0], g * FullScale, 1e-6);
    EXPECT_NEAR(EngineProbe(*effect).outputBlock()[n - 1], FullScale, 1e-6);
}
