// NaN and infinite input through the core as every front end but the
// module streams it: each such sample is limited and sent on as silence,
// so the output is, bit for bit, that of the same stream with zeros in
// their place, under the ceiling and finite, whatever the gain law, the
// detector or the channel that carries them.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/limiter.h"

namespace {

constexpr int32_t Rate = 48000;
constexpr int32_t Block = 96; // 2 ms at 48 kHz
constexpr int32_t Blocks = 90;
constexpr int32_t Poisoned = 20; // the block that holds the bad samples
constexpr int32_t Channels = 2;
constexpr double ThresholdDb = -1.0;
constexpr double Loud = 4.0; // +12 dBFS
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

using Stream = std::vector<std::vector<double>>; // [channel][sample]

struct Config {
    const char* name;
    limiter_core::GainLaw law;
    bool truePeak;
};

struct Poison {
    const char* name;
    double value;
    int position; // in the block; -1: every sample
    int channel;
};

// Loud in block Poisoned only, the frame whose last loud block a bad first
// sample would otherwise hide; quiet around it.
Stream Input(const Poison& p) {
    Stream x(Channels, std::vector<double>(static_cast<size_t>(Blocks * Block)));
    for (int c = 0; c < Channels; ++c)
        for (int i = 0; i < Blocks * Block; ++i) {
            const double amplitude = i / Block == Poisoned ? Loud : 0.03;
            x[c][i] = amplitude * std::sin(0.13 * i + 0.4 + c);
        }
    for (int i = 0; i < Block; ++i)
        if (p.position < 0 || i == p.position) x[p.channel][Poisoned * Block + i] = p.value;
    return x;
}

// How the samples are scaled on their way in.
struct Scaling {
    double inputGainDb = 0.0;
    double fullScale = 1.0;
    bool bypass = false;
};

Stream Limit(const Stream& in, const Config& config, const Scaling& scaling = {}) {
    limiter_core::Limiter limiter;
    limiter.setThresholdDb(ThresholdDb);
    limiter.setGainLaw(config.law);
    limiter.setTruePeak(config.truePeak);
    limiter.setInputGainDb(scaling.inputGainDb);
    limiter.setFullScale(scaling.fullScale);
    limiter.setBypass(scaling.bypass);
    limiter.prepare(Rate, limiter_core::Reservation{Channels});
    Stream out(Channels, std::vector<double>(in[0].size()));
    for (size_t start = 0; start < in[0].size(); start += Block) {
        const double* inputs[Channels] = {in[0].data() + start, in[1].data() + start};
        double* outputs[Channels] = {out[0].data() + start, out[1].data() + start};
        limiter.process(inputs, outputs, Block);
    }
    return out;
}

const Config Configs[] = {{"Classic", limiter_core::GainLaw::Classic, false},
                          {"ClassicTruePeak", limiter_core::GainLaw::Classic, true},
                          {"Transparent", limiter_core::GainLaw::Transparent, false},
                          {"TransparentTruePeak", limiter_core::GainLaw::Transparent, true}};

const Poison Poisons[] = {{"NaNFirstSample", NaN, 0, 0},       {"NaNFirstSampleOtherChannel", NaN, 0, 1},
                          {"NegativeNaNMiddle", -NaN, 50, 0},  {"NaNWholeBlock", NaN, -1, 1},
                          {"InfFirstSample", Inf, 0, 0},       {"NegativeInfLastSample", -Inf, Block - 1, 1},
                          {"InfWholeBlock", Inf, -1, 0}};

TEST(NonFiniteInput, IsLimitedAsSilenceAndNeverComesOut) {
    const double ceiling = std::pow(10.0, ThresholdDb / 20.0);
    for (const Config& config : Configs)
        for (const Poison& poison : Poisons) {
            SCOPED_TRACE(std::string(config.name) + ", " + poison.name);
            Poison zero = poison;
            zero.value = 0.0;
            const Stream out = Limit(Input(poison), config);
            const Stream ref = Limit(Input(zero), config);
            for (int c = 0; c < Channels; ++c)
                for (size_t i = 0; i < out[c].size(); ++i) {
                    // The sample peak is the classic law's promise; with the
                    // detector the points between samples are held too.
                    ASSERT_LE(std::fabs(out[c][i]), ceiling * (1 + 1e-12)) << "channel " << c << ", sample " << i;
                    ASSERT_EQ(out[c][i], ref[c][i]) << "channel " << c << ", sample " << i;
                }
        }
}

// Finite samples that the input gain or the scale into the working range
// would carry past the largest double (64-bit hosts and arrays can send
// them): they are limited as the largest level the working range holds, so
// nothing infinite or NaN comes out, the judged output stays under the
// ceiling, and a bypassed stream stays finite too.
TEST(NonFiniteInput, FiniteSamplesBeyondTheWorkingRangeStayFiniteAndUnderTheCeiling) {
    struct Case {
        const char* name;
        Poison poison;
        Scaling scaling;
    };
    const Case cases[] = {
        {"LargestWithInputGain", {"", DBL_MAX, 0, 0}, {12.0, 1.0, false}},
        {"MostNegativeWithMostInputGain", {"", -DBL_MAX, 50, 1}, {50.0, 1.0, false}},
        {"BlockOfHugeSamplesWithInputGain", {"", 1e306, -1, 0}, {20.0, 1.0, false}},
        {"BeyondSinglePrecision", {"", 1e300, Block - 1, 1}, {0.0, 1.0, false}},
        {"LargestUnderASmallFullScale", {"", DBL_MAX, 3, 0}, {0.0, 0.25, false}},
        {"LargestBypassedUnderASmallFullScale", {"", DBL_MAX, 3, 0}, {0.0, 0.25, true}},
        {"BlockOfLargestBypassed", {"", -DBL_MAX, -1, 1}, {0.0, 1.0, true}},
        {"BlockOfLargestWithInputGain", {"", DBL_MAX, -1, 0}, {6.0, 1.0, false}},
    };
    for (const Config& config : Configs)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(config.name) + ", " + c.name);
            const double ceiling = std::pow(10.0, ThresholdDb / 20.0) * c.scaling.fullScale;
            const Stream out = Limit(Input(c.poison), config, c.scaling);
            int nonFinite = 0, over = 0;
            for (const std::vector<double>& channel : out)
                for (double v : channel) {
                    nonFinite += !std::isfinite(v);
                    over += !c.scaling.bypass && std::fabs(v) > ceiling * (1 + 1e-12);
                }
            EXPECT_EQ(nonFinite, 0);
            EXPECT_EQ(over, 0);
        }
}

// The reduction a meter reads: the largest finite input gives a figure, and
// a front end that lets an infinity through to a muted frame reads the most
// there is, not none.
TEST(NonFiniteInput, GainReductionStaysAReadingAMeterCanShow) {
    struct Case {
        const char* name;
        double value;
        bool silence;
        double expectedDb;
    };
    const Case cases[] = {
        {"LargestFloat", FLT_MAX, true, limiter_core::MaximumReportedReductionDb},
        {"InfinitySilenced", Inf, true, 0.0},
        {"InfinityMutesItsFrames", Inf, false, limiter_core::MaximumReportedReductionDb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        limiter_core::Limiter limiter;
        limiter.setSilenceNonFinite(c.silence);
        limiter.prepare(Rate, limiter_core::Reservation{});
        std::vector<double> in(static_cast<size_t>(Block), 0.0), out(in.size());
        in[10] = c.value;
        const double* inputs[] = {in.data()};
        double* outputs[] = {out.data()};
        double most = 0.0;
        // Until the frames that hold it have gone out.
        for (int b = 0; b <= limiter.latencySamples() / Block; ++b) {
            limiter.process(inputs, outputs, Block);
            in[10] = 0.0;
            most = std::fmax(most, limiter.gainReductionDb());
            for (double v : out) ASSERT_TRUE(std::isfinite(v));
        }
        EXPECT_EQ(most, c.expectedDb);
    }
}

} // namespace
