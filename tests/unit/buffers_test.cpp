// Start, Stop and the arrays: sizes, window, ramps and the state Start resets.
#include <gtest/gtest.h>

#include <new>

#include "engine_fixture.h"
#include "tests/common/engine_probe.h"
#include "core/release_ramp.h"
#include "core/stream_sizes.h"

using namespace engine_testing;

// Block and release lengths round differently: the block count is cut to a whole number, 44100 *
// 0.002 = 88.2 giving 88, while the release count goes to the nearest, 11025 * 0.1 = 1102.5 giving
// 1103. Swapping the two roundings would fail the last column of the 11025 row.
TEST(BufferSizes, FollowTheTimesAndTheSampleRateAtStart) {
    struct Case {
        int32_t sampleRate;
        double releaseMs;
        int32_t blockLength, lookaheadFrames, releaseLength;
    } cases[] = {
        {48000, 100.0, 96, 4, 4800},
        {44100, 100.0, 88, 4, 4410}, // 88.2 rounded down
        {11025, 100.0, 22, 4, 1103}, // 1102.5 rounded up
        {48000, 40.0, 96, 4, 1920},
    };
    for (const auto& c : cases) {
        TestHost host;
        host.sampleRate = c.sampleRate;
        auto effect = NewPlugIn(host);
        // The release time goes in before Start, which sizes the ramps from it. SetParameter takes
        // a non-const pointer; cases itself is not const, so casting the const away here is legal.
        effect->SetParameter(5, const_cast<double*>(&c.releaseMs), 0);
        effect->Start();
        EXPECT_TRUE(EngineProbe(*effect).running());
        EXPECT_EQ(EngineProbe(*effect).blockLength(), c.blockLength) << c.sampleRate;
        // A frame spans two blocks, so consecutive frames overlap by half and each output block is
        // the sum of two windowed halves.
        EXPECT_EQ(EngineProbe(*effect).frameLength(), 2 * c.blockLength);
        EXPECT_EQ(EngineProbe(*effect).lookaheadFrames(), c.lookaheadFrames);
        EXPECT_EQ(EngineProbe(*effect).releaseLength(), c.releaseLength) << c.sampleRate;
        EXPECT_EQ(EngineProbe(*effect).releasePosition(), c.releaseLength); // no release in progress
        EXPECT_EQ(EngineProbe(*effect).limiting(), 0);
        EXPECT_EQ(EngineProbe(*effect).releaseGain(), 1.0);
        EXPECT_EQ(EngineProbe(*effect).blockFill(), 0);
        EXPECT_TRUE(EngineProbe(*effect).ready());
    }
}

// The queue and the overlap tail feed the first output blocks, so a value left in them would sound
// before any input has passed the lookahead delay.
TEST(BufferSizes, EveryArrayStartsAtZeroButTheWindowAndRamps) {
    TestHost host;
    auto effect = NewPlugIn(host);
    effect->Start();
    const int32_t n = EngineProbe(*effect).blockLength(), f = EngineProbe(*effect).frameLength();
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(EngineProbe(*effect).inputBlock()[i], 0.0);
        EXPECT_EQ(EngineProbe(*effect).outputBlock()[i], 0.0);
        EXPECT_EQ(EngineProbe(*effect).previousBlock()[i], 0.0);
        EXPECT_EQ(EngineProbe(*effect).overlapTail()[i], 0.0);
    }
    // The queue is one flat array of lookaheadFrames frames, f samples each. ASSERT stops at the
    // first wrong sample instead of reporting hundreds.
    for (int32_t i = 0; i < EngineProbe(*effect).lookaheadFrames() * f; ++i) ASSERT_EQ(EngineProbe(*effect).frameQueue()[i], 0.0);
    for (int32_t k = 0; k < EngineProbe(*effect).lookaheadFrames(); ++k) EXPECT_EQ(EngineProbe(*effect).frameReduced(k), 0);
}

// With n samples to a block, the first half is k / (n - 1) and the second half is one minus that.
// At 2000 Hz n is 4, giving 0, 1/3, 2/3, 1 and then 1, 2/3, 1/3, 0. Because the halves sum to one,
// overlapped frames with no gain reduction add back to the input.
TEST(Window, RisesToOneAndFallsBackAndItsHalvesSumToOne) {
    struct Case {
        int32_t sampleRate; // at the default 2 ms block time
        std::vector<double> window;
    } cases[] = {
        {1000, {0, 1, 1, 0}},
        {1500, {0, 0.5, 1, 1, 0.5, 0}},
        {2000, {0, 1.0 / 3, 2.0 / 3, 1, 1, 2.0 / 3, 1.0 / 3, 0}},
    };
    for (const auto& c : cases) {
        TestHost host;
        host.sampleRate = c.sampleRate;
        auto effect = NewPlugIn(host);
        effect->Start();
        ASSERT_EQ(EngineProbe(*effect).frameLength(), static_cast<int32_t>(c.window.size()));
        // Compared exactly: in doubles 1.0 - 1.0 / 3 differs from 2.0 / 3 in the last bit, so a
        // falling half computed by that subtraction fails here.
        for (size_t i = 0; i < c.window.size(); ++i) EXPECT_EQ(EngineProbe(*effect).window()[i], c.window[i]) << i;
    }
    TestHost host;
    auto effect = NewPlugIn(host);
    effect->Start();
    // Here the steps are not exact in binary, so the sum is allowed a rounding error.
    for (int32_t k = 0; k < EngineProbe(*effect).blockLength(); ++k)
        EXPECT_NEAR(EngineProbe(*effect).window()[k] + EngineProbe(*effect).window()[EngineProbe(*effect).blockLength() + k], 1.0, 1e-15);
}

// Sample i of the ramp is i / releaseLength, so the last is 3/4 and one is never stored; full gain
// belongs to the sample after the release. Quarters are exact in binary, which allows EXPECT_EQ.
TEST(ReleaseRamps, RiseFromZeroAndStopOneStepShortOfOne) {
    TestHost host;
    host.sampleRate = 40; // 100 ms gives 4 samples
    auto effect = NewPlugIn(host);
    effect->Start();
    ASSERT_EQ(EngineProbe(*effect).releaseLength(), 4);
    const double ramp[] = {0, 0.25, 0.5, 0.75}, complement[] = {1, 0.75, 0.5, 0.25};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(EngineProbe(*effect).releaseRamp()[i], ramp[i]);
        EXPECT_EQ(EngineProbe(*effect).releaseRampComplement()[i], complement[i]);
    }
}

// The last two arguments are the start and end values: sample i is start + (end - start) * i /
// count, so 1 to 0 over 4 gives 0.75 at i = 1.
TEST(FillRamp, FallsFromTheStartValueAndHandlesAnEmptyRamp) {
    double ramp[4], complement[4];
    FillRamp(ramp, complement, 4, 1.0, 0.0);
    const double falling[] = {1, 0.75, 0.5, 0.25}, rising[] = {0, 0.25, 0.5, 0.75};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ramp[i], falling[i]);
        EXPECT_EQ(complement[i], rising[i]);
    }
    // With a count of 0 the end value is still written to ramp[0], so the ramp needs room for one
    // element even when empty. The complement is not touched; -3 and -7 are marks that show which
    // array was written.
    double one[1] = {-3.0}, untouched[1] = {-7.0};
    FillRamp(one, untouched, 0, 0.0, 1.0);
    EXPECT_EQ(one[0], 1.0);
    EXPECT_EQ(untouched[0], -7.0);
}

TEST(StartStop, StartTwiceRebuildsEverythingAndResetsTheState) {
    TestHost host;
    auto effect = NewPlugIn(host);
    effect->Start();
    // 30000 of 32768 is about -0.77 dB, just over the default threshold of -1 dB.
    std::vector<double> loud(4000, 30000.0);
    Stream(*effect, loud);
    // Without limiting in progress the checks after the second Start would pass on state that was
    // never disturbed.
    ASSERT_EQ(EngineProbe(*effect).limiting(), 1);
    effect->Start(); // no Stop between: the first set must not survive (the leak check sees it)
    EXPECT_EQ(EngineProbe(*effect).limiting(), 0);
    EXPECT_EQ(EngineProbe(*effect).releaseGain(), 1.0);
    EXPECT_EQ(EngineProbe(*effect).releasePosition(), EngineProbe(*effect).releaseLength());
    for (int32_t i = 0; i < EngineProbe(*effect).blockLength(); ++i) EXPECT_EQ(EngineProbe(*effect).outputBlock()[i], 0.0);
    for (int32_t i = 0; i < EngineProbe(*effect).lookaheadFrames() * EngineProbe(*effect).frameLength(); ++i) ASSERT_EQ(EngineProbe(*effect).frameQueue()[i], 0.0);
}

TEST(StartStop, StopReleasesEverythingAndIsHarmlessTwiceOrBeforeStart) {
    TestHost host;
    auto effect = NewPlugIn(host);
    effect->Stop(); // never started
    EXPECT_FALSE(EngineProbe(*effect).running());
    effect->Start();
    effect->Stop();
    effect->Stop();
    EXPECT_FALSE(EngineProbe(*effect).running());
    // Each pointer must be null, not merely freed, or a later Stop or Start could free it again.
    // The casts give the braced list a single element type.
    for (const void* array : {static_cast<const void*>(EngineProbe(*effect).inputBlock()), static_cast<const void*>(EngineProbe(*effect).outputBlock()),
                        static_cast<const void*>(EngineProbe(*effect).previousBlock()), static_cast<const void*>(EngineProbe(*effect).overlapTail()),
                        static_cast<const void*>(EngineProbe(*effect).window()), static_cast<const void*>(EngineProbe(*effect).frameQueue()),
                        static_cast<const void*>(EngineProbe(*effect).frameReducedArray()), static_cast<const void*>(EngineProbe(*effect).releaseRamp()),
                        static_cast<const void*>(EngineProbe(*effect).releaseRampComplement())})
        EXPECT_EQ(array, nullptr);
}

// At 999 Hz the 2 ms come to 1.998 samples, cut to 1, and negative rates give negative counts; all
// are raised to MinBlockLength. The window divides by the block length less one, so a single
// sample would make it 0 / 0.
TEST(StartStop, ABlockNeverHoldsFewerThanTwoSamples) {
    // Sample rates that the 2 ms block time turns into 1, 0 or fewer samples.
    for (int32_t rate : {999, 500, 1, 0, -48000, INT32_MIN}) {
        TestHost host;
        host.sampleRate = rate;
        auto effect = NewPlugIn(host);
        effect->Start();
        EXPECT_EQ(EngineProbe(*effect).blockLength(), MinBlockLength) << rate;
        EXPECT_EQ(EngineProbe(*effect).window()[0], 0.0);
        EXPECT_EQ(EngineProbe(*effect).window()[1], 1.0);
        std::vector<double> input(64, 100.0);
        EXPECT_EQ(Stream(*effect, input).size(), input.size()) << rate; // staging advances
    }
}

// Converting a double that is out of range, or NaN, to an integer is undefined, so SizeFromDouble
// saturates first. NaN becomes the largest count, which AllocateDoubles refuses, so a bad time
// ends in bad_alloc rather than a small buffer.
TEST(ArraySizes, CountsBeyondThe32BitByteLimitAreRefusedBeforeConverting) {
    EXPECT_EQ(SizeFromDouble(1e300), MaxDoubleCount);
    EXPECT_EQ(SizeFromDouble(std::numeric_limits<double>::infinity()), MaxDoubleCount);
    EXPECT_EQ(SizeFromDouble(std::numeric_limits<double>::quiet_NaN()), MaxDoubleCount);
    EXPECT_EQ(SizeFromDouble(-1e300), -MaxDoubleCount);
    EXPECT_EQ(SizeFromDouble(95.9), 95);
    // 1e15 ms at 48000 Hz would be 4.8e16 samples.
    EXPECT_EQ(BlockLengthFor(1e15, 48000), MaxDoubleCount);
    EXPECT_THROW(AllocateDoubles(MaxDoubleCount), std::bad_alloc);
    // In 32 bits this product would wrap to -96; int64_t{96} keeps the multiplication in 64 bits
    // so that the true count reaches the check.
    EXPECT_THROW(AllocateZeroedDoubles(int64_t{96} * 0x7fffffff), std::bad_alloc); // a product that wraps in 32 bits
    EXPECT_THROW(AllocateInts(MaxIntCount), std::bad_alloc);
    // Zero is refused too, although new double[0] by itself would succeed.
    EXPECT_THROW(AllocateDoubles(0), std::bad_alloc);
    EXPECT_THROW(AllocateInts(-4), std::bad_alloc);
    // One element is accepted, and the caller owns the array and frees it with delete[].
    delete[] AllocateDoubles(1);
}
