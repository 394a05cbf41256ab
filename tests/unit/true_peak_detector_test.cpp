// The core's true-peak detector, off and on: off by default and then no
// change at all; on, the output is the input delayed by the interpolator's
// latency more, whatever the block and host buffer lengths, and a crest
// between samples counts as the frame's peak.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

#include "core/limiter.h"
#include "truepeak/true_peak_interpolator.h"

namespace {

constexpr int32_t Frames = 9600;

struct Stream {
    int32_t rate = 48000;
    double blockTimeMs = 2.0;
    int32_t buffer = 512;
    bool truePeak = false;
};

// One channel through a prepared limiter at the defaults (threshold -1 dB).
std::vector<double> Limit(const std::vector<double>& x, const Stream& run, int32_t* latency = nullptr) {
    limiter_core::Limiter l;
    l.setSampleRate(run.rate);
    l.setFullScale(1.0);
    l.setBlockTimeMs(run.blockTimeMs);
    l.setTruePeak(run.truePeak);
    l.prepare(run.rate, limiter_core::Reservation{});
    if (latency != nullptr) *latency = l.latencySamples();
    std::vector<double> out(x.size());
    for (size_t start = 0; start < x.size(); start += static_cast<size_t>(run.buffer)) {
        const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(run.buffer), x.size() - start));
        const double* in[] = {x.data() + start};
        double* to[] = {out.data() + start};
        l.process(in, to, n);
    }
    return out;
}

TEST(TruePeakDetector, IsOffByDefaultAndLeavesEveryBit) {
    limiter_core::Limiter l;
    EXPECT_FALSE(l.truePeak());
    std::vector<double> x(Frames);
    for (int32_t i = 0; i < Frames; ++i) x[i] = 1.5 * std::sin(0.3 * i) * ((i / 700) % 2 == 0 ? 1.0 : 0.2);
    Stream on;
    on.truePeak = true;
    Stream offAgain = on;
    offAgain.truePeak = false;
    const std::vector<double> plain = Limit(x, Stream{});
    EXPECT_EQ(std::memcmp(plain.data(), Limit(x, offAgain).data(), plain.size() * sizeof(double)), 0);
    EXPECT_NE(std::memcmp(plain.data(), Limit(x, on).data(), plain.size() * sizeof(double)), 0);
}

// Under the threshold nothing is limited: an impulse comes out at the
// latency, which grows by the interpolator's. Blocks of two samples are
// shorter than that delay, odd host buffers split the blocks.
TEST(TruePeakDetector, DelaysByTheInterpolatorsLatencyMore) {
    const struct {
        int32_t rate;
        double blockTimeMs;
        int32_t buffer;
    } cases[] = {{48000, 2.0, 512}, {44100, 2.0, 1}, {48000, 2.0 / 48.0, 7}, {96000, 1.0, 333}, {192000, 2.0, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.blockTimeMs << " ms, buffers of "
                                        << c.buffer);
        std::vector<double> x(Frames, 0.0);
        x[100] = 0.5;
        x[101] = -0.25;
        int32_t plainLatency = 0, latency = 0;
        Limit(x, Stream{c.rate, c.blockTimeMs, c.buffer, false}, &plainLatency);
        const std::vector<double> out = Limit(x, Stream{c.rate, c.blockTimeMs, c.buffer, true}, &latency);
        EXPECT_EQ(latency - plainLatency, true_peak::InterpolationLatency(c.rate, limiter_core::DetectorBand));
        for (int32_t i = 0; i < Frames; ++i) {
            const double expected = i == 100 + latency ? 0.5 : i == 101 + latency ? -0.25 : 0.0;
            ASSERT_NEAR(out[i], expected, 1e-12) << "at " << i;
        }
    }
}

// A quarter of the rate at 45 degrees, crests at -0.5 dBFS: every sample at
// -3.5 dBFS, under the threshold, the crests between them over it.
TEST(TruePeakDetector, LimitsACrestThatTheSamplesHide) {
    std::vector<double> x(Frames);
    const double amplitude = std::pow(10.0, -0.5 / 20.0);
    for (int32_t i = 0; i < Frames; ++i) x[i] = amplitude * std::sin(std::numbers::pi / 2.0 * i + std::numbers::pi / 4.0);
    int32_t latency = 0;
    const std::vector<double> plain = Limit(x, Stream{}, &latency);
    EXPECT_NEAR(plain[Frames / 2], x[Frames / 2 - latency], 1e-12);
    Stream on;
    on.truePeak = true;
    const std::vector<double> limited = Limit(x, on, &latency);
    // The crest amplitude, sqrt(2) times the samples, is brought to -1 dB,
    // less the detector's allowance.
    const double crest = std::sqrt(2.0) * std::fabs(limited[Frames / 2]);
    EXPECT_NEAR(20.0 * std::log10(crest), -1.0 - true_peak::WideBandAllowanceDb, 0.02);
}

// A threshold lowered while a burst is in the lookahead: the burst's
// crests, sqrt(2) times its samples, were under the old threshold and may
// have gone unmeasured, but the frames judged after the change must still
// bring them under the new one, for each moment of the change across the
// burst and either law.
TEST(TruePeakDetector, AThresholdLoweredMidStreamStillHoldsTheCrests) {
    constexpr int32_t Start = 3000, Length = 40, Total = 6000;
    constexpr double Amplitude = 0.3, LoweredDb = -11.7;
    std::vector<double> x(Total, 0.0);
    for (int32_t i = Start; i < Start + Length; ++i)
        x[i] = Amplitude * std::sin(std::numbers::pi / 2.0 * i + std::numbers::pi / 4.0);
    for (limiter_core::GainLaw law : {limiter_core::GainLaw::Classic, limiter_core::GainLaw::Transparent}) {
        for (int32_t change = Start - 100; change < Start + 200; change += 3) {
            limiter_core::Limiter l;
            l.setSampleRate(48000);
            l.setFullScale(1.0);
            l.setTruePeak(true);
            l.setThresholdDb(0.0);
            l.setGainLaw(law);
            l.prepare(48000, limiter_core::FullReservation(1));
            std::vector<double> out(Total);
            for (int32_t i = 0; i < Total; ++i) {
                if (i == change) l.setThresholdDb(LoweredDb);
                const double* in[] = {x.data() + i};
                double* to[] = {out.data() + i};
                l.process(in, to, 1);
            }
            // The first step after the change judges the block then being
            // filled and the one before it; their samples (counted without
            // the detector's own delay, which only makes the stretch
            // shorter) come out a latency later.
            const int32_t b = l.blockLength();
            double crest = 0.0;
            for (int32_t i = (change / b - 1) * b + l.latencySamples(); i < Total; ++i)
                crest = std::max(crest, std::sqrt(2.0) * std::fabs(out[i]));
            EXPECT_LE(20.0 * std::log10(crest), LoweredDb + 0.05)
                << (law == limiter_core::GainLaw::Classic ? "classic" : "transparent") << ", lowered at " << change;
        }
    }
}

// Linked channels: the louder channel's inter-sample peak sets the gain of
// both, whichever side it is on, and a silent partner changes nothing.
TEST(TruePeakDetector, TheLouderChannelsCrestSetsTheSharedGain) {
    // Samples of the crest channel at 0.7, the quiet one's at 0.1.
    std::vector<double> crest(Frames), quiet(Frames), silence(Frames, 0.0);
    for (int32_t i = 0; i < Frames; ++i) {
        crest[i] = 0.99 * std::sin(std::numbers::pi / 2.0 * i + std::numbers::pi / 4.0);
        quiet[i] = 0.1 * std::sin(0.01 * i);
    }
    auto limitPair = [](const std::vector<double>& left, const std::vector<double>& right) {
        limiter_core::Limiter l;
        l.setFullScale(1.0);
        l.setTruePeak(true);
        l.prepare(48000, limiter_core::Reservation{2});
        std::vector<double> outLeft(Frames), outRight(Frames);
        const double* in[] = {left.data(), right.data()};
        double* to[] = {outLeft.data(), outRight.data()};
        l.process(in, to, Frames);
        return std::make_pair(outLeft, outRight);
    };
    Stream on;
    on.truePeak = true;
    const std::vector<double> mono = Limit(crest, on);
    const auto withSilence = limitPair(crest, silence);
    EXPECT_EQ(std::memcmp(withSilence.first.data(), mono.data(), mono.size() * sizeof(double)), 0);
    const auto leftLoud = limitPair(crest, quiet);
    const auto rightLoud = limitPair(quiet, crest);
    EXPECT_EQ(std::memcmp(leftLoud.first.data(), rightLoud.second.data(), mono.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(leftLoud.second.data(), rightLoud.first.data(), mono.size() * sizeof(double)), 0);
    // The quiet channel carries the crest's gain (0.99 to -1 dB: 0.9, less
    // the detector's allowance).
    double quietPeak = 0.0;
    for (int32_t i = Frames - 4000; i < Frames; ++i) quietPeak = std::max(quietPeak, std::fabs(leftLoud.second[i]));
    EXPECT_NEAR(quietPeak, 0.1 * 0.9 * std::pow(10.0, -true_peak::WideBandAllowanceDb / 20.0), 0.001);
}

// Switching the detector changes the latency: what was held is dropped.
// From 192 kHz up the detector has no delay and no delay lines.
TEST(TruePeakDetector, SwitchingStartsFromSilence) {
    for (int32_t rate : {48000, 192000}) {
        SCOPED_TRACE(rate);
        limiter_core::Limiter l;
        l.setFullScale(1.0);
        l.prepare(rate, limiter_core::Reservation{});
        const int32_t plain = l.latencySamples();
        std::vector<double> x(8192, 0.5), out(x.size());
        const double* in[] = {x.data()};
        double* to[] = {out.data()};
        l.process(in, to, 8192);
        l.setTruePeak(true);
        EXPECT_TRUE(l.truePeak());
        EXPECT_EQ(l.latencySamples(), plain + true_peak::InterpolationLatency(rate, limiter_core::DetectorBand));
        std::vector<double> silence(out.size(), 0.0);
        in[0] = silence.data();
        l.process(in, to, 8192);
        for (double v : out) ASSERT_EQ(v, 0.0);
        l.reset();
    }
}

} // namespace
