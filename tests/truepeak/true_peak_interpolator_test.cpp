// The interpolator's own behaviour: where it finds a crest that the samples
// hide, when it reports a point, and that the stream's split, a reset and
// the form of the filter loop change nothing they should not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "tests/truepeak/test_signals.h"
#include "truepeak/interpolation_kernels.h"
#include "truepeak/true_peak_interpolator.h"

namespace {

using namespace true_peak_test;
using true_peak::Band;
using true_peak::BlockPeaks;
using true_peak::KernelForm;
using true_peak::TruePeakInterpolator;

BlockPeaks Whole(TruePeakInterpolator& interpolator, const std::vector<double>& x) {
    return interpolator.Process(x.data(), x.size());
}

BlockPeaks Max(BlockPeaks a, BlockPeaks b) {
    return {std::max(a.samplePeak, b.samplePeak), std::max(a.pointPeak, b.pointPeak), std::max(a.truePeak, b.truePeak)};
}

// The meter as the annex has it; the wide band 4x at every rate.
TEST(TruePeakInterpolator, OversamplesTo192kHzOrMore) {
    const struct {
        int sampleRate, factor, wideFactor;
    } cases[] = {{8000, 4, 4},    {44100, 4, 4},    {48000, 4, 4},  {88200, 4, 4},
                 {96000, 2, 4},   {176400, 2, 4},   {192000, 1, 4}, {384000, 1, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(TruePeakInterpolator(c.sampleRate).oversampling(), c.factor) << c.sampleRate << " Hz";
        EXPECT_EQ(true_peak::OversamplingFactor(c.sampleRate), c.factor) << c.sampleRate << " Hz";
        EXPECT_EQ(TruePeakInterpolator(c.sampleRate, 64, KernelForm::Fastest, Band::Wide).oversampling(), c.wideFactor)
            << c.sampleRate << " Hz";
        EXPECT_EQ(true_peak::OversamplingFactor(c.sampleRate, Band::Wide), c.wideFactor) << c.sampleRate << " Hz";
    }
}

// Towards the Nyquist frequency the meter's filter rolls off, as the
// annex's meters do; the wide band still reads the crest, and reads no less
// than the meter on full-band noise. The tones are m / n of the rate (0.375
// to 0.42), their samples at n phases, each crest midway between two.
TEST(TruePeakInterpolator, TheWideBandReadsCrestsNearTheNyquistFrequency) {
    constexpr double Amplitude = 0.8;
    const struct {
        int sampleRate, m, n;
    } cases[] = {{44100, 3, 8}, {48000, 3, 8}, {48000, 7, 18}, {44100, 5, 12}, {48000, 5, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m << "/" << c.n << " of " << c.sampleRate << " Hz");
        const double hz = static_cast<double>(c.sampleRate) * c.m / c.n;
        const std::vector<double> x = SteadySine(c.sampleRate, hz, 90.0 + 180.0 / c.n, Amplitude,
                                                 static_cast<std::size_t>(c.sampleRate / 4));
        TruePeakInterpolator meter(c.sampleRate);
        TruePeakInterpolator wide(c.sampleRate, TruePeakInterpolator::DefaultPieceSamples, KernelForm::Fastest,
                                  Band::Wide);
        const double meterDb = Db(Whole(meter, x).truePeak), wideDb = Db(Whole(wide, x).truePeak);
        EXPECT_LT(meterDb, Db(Amplitude) - 0.1);
        // Within the window's ripple, raised by the band's allowance.
        EXPECT_NEAR(wideDb, Db(Amplitude) + true_peak::WideBandAllowanceDb, 0.1);
    }
    const std::vector<double> noise = WhiteNoise(0.9, 48000);
    for (int sampleRate : {44100, 48000, 96000}) {
        TruePeakInterpolator meter(sampleRate);
        TruePeakInterpolator wide(sampleRate, TruePeakInterpolator::DefaultPieceSamples, KernelForm::Fastest,
                                  Band::Wide);
        EXPECT_GE(Whole(wide, noise).truePeak, Whole(meter, noise).truePeak) << sampleRate;
    }
}

TEST(TruePeakInterpolator, RejectsARateOrPieceOfZero) {
    EXPECT_THROW(TruePeakInterpolator(0), std::invalid_argument);
    EXPECT_THROW(TruePeakInterpolator(-48000), std::invalid_argument);
    EXPECT_THROW(TruePeakInterpolator(48000, 0), std::invalid_argument);
}

// Steady tones whose samples all miss the crest: the interpolated points
// land on or next to it.
TEST(TruePeakInterpolator, FindsTheCrestOfASteadySineBetweenItsSamples) {
    constexpr double Amplitude = 0.8;
    constexpr double ToleranceDb = 0.02;
    const struct {
        int sampleRate;
        double hz, phaseDegrees, hiddenAtLeastDb;
    } cases[] = {
        {44100, 44100 / 4.0, 45.0, 2.9},  // every sample at 0.707 of the crest
        {48000, 48000 / 4.0, 45.0, 2.9},
        {48000, 48000 / 6.0, 0.0, 1.2},   // samples at 60 and 120 degrees
        {48000, 10000.0, 7.5, 0.07},      // 24 samples in 5 cycles, none at a crest
        {96000, 96000 / 4.0, 45.0, 2.9},  // twice oversampled: the midpoints
        {96000, 96000 / 6.0, 0.0, 1.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.sampleRate << " Hz, " << c.phaseDegrees << " deg");
        TruePeakInterpolator interpolator(c.sampleRate);
        const BlockPeaks peaks = Whole(interpolator, SteadySine(c.sampleRate, c.hz, c.phaseDegrees, Amplitude,
                                                                static_cast<std::size_t>(c.sampleRate / 4)));
        EXPECT_LT(Db(peaks.samplePeak), Db(Amplitude) - c.hiddenAtLeastDb);
        EXPECT_NEAR(Db(peaks.truePeak), Db(Amplitude), ToleranceDb);
    }
}

// Two equal samples crest between them, above either; that point needs
// latencySamples() samples after the first one before it is reported.
TEST(TruePeakInterpolator, ReportsAPointOnceTheSamplesAfterItHaveArrived) {
    for (int sampleRate : {48000, 96000}) {
        SCOPED_TRACE(sampleRate);
        TruePeakInterpolator interpolator(sampleRate);
        const std::size_t latency = static_cast<std::size_t>(interpolator.latencySamples());
        ASSERT_GE(latency, 2u);
        const std::vector<double> pair = {0.0, 0.0, 0.5, 0.5};
        const BlockPeaks first = Whole(interpolator, pair);
        EXPECT_EQ(first.samplePeak, 0.5);
        EXPECT_EQ(first.truePeak, 0.5);
        EXPECT_LE(first.pointPeak, 0.5);
        EXPECT_EQ(latency, static_cast<std::size_t>(true_peak::InterpolationLatency(sampleRate)));
        const std::vector<double> early(latency - 2, 0.0);
        EXPECT_LE(Whole(interpolator, early).truePeak, 0.5);
        const BlockPeaks crest = Whole(interpolator, {0.0});
        EXPECT_EQ(crest.samplePeak, 0.0);
        EXPECT_GT(crest.pointPeak, 0.55);
        EXPECT_EQ(crest.truePeak, crest.pointPeak);
    }
}

TEST(TruePeakInterpolator, GivesTheSameResultsHoweverTheStreamIsSplit) {
    const std::vector<double> x = WhiteNoise(0.9, 20000);
    for (int sampleRate : {44100, 96000}) {
        for (std::size_t pieceSamples : {std::size_t{16}, TruePeakInterpolator::DefaultPieceSamples}) {
            SCOPED_TRACE(testing::Message() << sampleRate << " Hz, pieces of " << pieceSamples);
            TruePeakInterpolator whole(sampleRate, pieceSamples);
            const BlockPeaks expected = Whole(whole, x);
            TruePeakInterpolator split(sampleRate, pieceSamples);
            // The points alone (PointPeak), split the same way, on the wide band too.
            TruePeakInterpolator points(sampleRate, pieceSamples);
            TruePeakInterpolator wideWhole(sampleRate, pieceSamples, KernelForm::Fastest, Band::Wide);
            TruePeakInterpolator widePoints(sampleRate, pieceSamples, KernelForm::Fastest, Band::Wide);
            const double wideExpected = Whole(wideWhole, x).pointPeak;
            BlockPeaks got;
            double gotPoints = 0.0, gotWidePoints = 0.0;
            const std::size_t calls[] = {1, 5, 11, 12, 13, 1023, 1024, 1025, 3000, 2};
            for (std::size_t start = 0, k = 0; start < x.size(); ++k) {
                const std::size_t n = std::min(calls[k % std::size(calls)], x.size() - start);
                got = Max(got, split.Process(x.data() + start, n));
                gotPoints = std::max(gotPoints, points.PointPeak(x.data() + start, n));
                gotWidePoints = std::max(gotWidePoints, widePoints.PointPeak(x.data() + start, n));
                start += n;
            }
            EXPECT_EQ(got.samplePeak, expected.samplePeak);
            EXPECT_EQ(got.truePeak, expected.truePeak);
            EXPECT_EQ(gotPoints, expected.pointPeak);
            EXPECT_EQ(gotWidePoints, wideExpected);
            // One channel of an interleaved pair reads as the channel alone.
            std::vector<double> interleaved(2 * x.size(), 1.0);
            for (std::size_t i = 0; i < x.size(); ++i) interleaved[2 * i + 1] = x[i];
            TruePeakInterpolator strided(sampleRate, pieceSamples);
            const BlockPeaks channel = strided.Process(interleaved.data() + 1, x.size(), 2);
            EXPECT_EQ(channel.samplePeak, expected.samplePeak);
            EXPECT_EQ(channel.truePeak, expected.truePeak);
        }
    }
}

// Where the rate needs no oversampling, the reading is the sample peak, at once.
TEST(TruePeakInterpolator, ReadsTheSamplePeakFrom192kHz) {
    TruePeakInterpolator interpolator(192000);
    EXPECT_EQ(interpolator.latencySamples(), 0);
    EXPECT_EQ(true_peak::InterpolationLatency(192000), 0);
    const BlockPeaks peaks = Whole(interpolator, {0.0, 0.5, 0.5, -0.75});
    EXPECT_EQ(peaks.samplePeak, 0.75);
    EXPECT_EQ(peaks.truePeak, 0.75);
}

TEST(TruePeakInterpolator, ResetForgetsThePast) {
    TruePeakInterpolator interpolator(48000);
    const std::vector<double> silence(static_cast<std::size_t>(interpolator.latencySamples()) + 1, 0.0);
    Whole(interpolator, {0.9, 0.9, 0.9});
    interpolator.Reset();
    EXPECT_EQ(Whole(interpolator, silence).truePeak, 0.0);
    Whole(interpolator, {0.9, 0.9, 0.9});
    EXPECT_GT(Whole(interpolator, silence).truePeak, 0.0);
}

// The fast forms run the same operations in the same order as the portable
// one: the same bits on every machine, for every length of the vector loop
// and its remainder.
TEST(TruePeakInterpolator, EveryKernelFormGivesThePortableBits) {
    const std::vector<double> noise = WhiteNoise(1.0, 4000);
    for (Band band : {Band::Meter, Band::Wide}) {
        // Every filter: the meter's at 4x and 2x, the detector's beside
        // each of them and alone (from 192 kHz).
        for (int sampleRate : {44100, 48000, 96000, 192000}) {
            for (std::size_t length = 0; length <= 70; ++length) {
                for (std::size_t start : {std::size_t{0}, std::size_t{3}}) {
                    SCOPED_TRACE(testing::Message() << (band == Band::Wide ? "wide, " : "meter, ") << sampleRate
                                                    << " Hz, " << length << " samples from " << start);
                    TruePeakInterpolator fastest(sampleRate, 64, KernelForm::Fastest, band);
                    TruePeakInterpolator portable(sampleRate, 64, KernelForm::Portable, band);
                    const BlockPeaks a = fastest.Process(noise.data() + start * 50, length);
                    const BlockPeaks b = portable.Process(noise.data() + start * 50, length);
                    EXPECT_EQ(a.truePeak, b.truePeak);
                }
            }
            TruePeakInterpolator fastest(sampleRate, TruePeakInterpolator::DefaultPieceSamples, KernelForm::Fastest,
                                         band);
            TruePeakInterpolator portable(sampleRate, TruePeakInterpolator::DefaultPieceSamples, KernelForm::Portable,
                                          band);
            EXPECT_EQ(Whole(fastest, noise).truePeak, Whole(portable, noise).truePeak);
        }
    }
}

} // namespace

namespace {

// A floor spares the runs whose points cannot reach it and nothing else:
// each block's point peak is exact where it reaches the floor, between
// the block's points and the floor elsewhere, on material that swells from near silence to full
// scale, and on the stretch that drives a point to the very bound (the
// samples following the signs of the middle phase's taps).
TEST(TruePeakInterpolator, AFloorSparesOnlyPointsThatCannotReachIt) {
    const std::vector<double> noise = WhiteNoise(1.0, 48000);
    std::vector<double> material(noise.size());
    for (std::size_t i = 0; i < noise.size(); ++i)
        material[i] = noise[i] * (0.01 + 0.99 * std::fabs(std::sin(static_cast<double>(i) * 2e-4)));
    using Wide = true_peak::WideFilter;
    const auto& middle = Wide::coefficients[Wide::Phases / 2];
    std::vector<double> worst(4 * Wide::TapsPerPhase, 0.0);
    for (int k = 0; k < Wide::TapsPerPhase; ++k) worst[Wide::TapsPerPhase + k] = middle[k] < 0.0f ? -0.3 : 0.3;
    constexpr std::size_t Block = 96;
    for (Band band : {Band::Meter, Band::Wide}) {
        for (int sampleRate : {44100, 96000, 192000}) {
            SCOPED_TRACE(testing::Message() << (band == Band::Wide ? "wide, " : "meter, ") << sampleRate << " Hz");
            {
                const double floor = 0.5;
                TruePeakInterpolator exact(sampleRate, 1024, KernelForm::Fastest, band);
                TruePeakInterpolator floored(sampleRate, 1024, KernelForm::Fastest, band);
                int spared = 0;
                for (std::size_t start = 0; start + Block <= material.size(); start += Block) {
                    const double all = exact.Process(material.data() + start, Block).pointPeak;
                    const double some = floored.Process(material.data() + start, Block, 1, floor).pointPeak;
                    if (all >= floor) {
                        ASSERT_EQ(some, all) << "block from " << start;
                    } else {
                        ASSERT_LT(some, floor) << "block from " << start;
                        ASSERT_GE(some, all) << "block from " << start;
                        spared += some != all;
                    }
                }
                if (sampleRate < 192000 || band == Band::Wide) {
                    EXPECT_GT(spared, 0) << "the floor spared nothing";
                }
            }
            TruePeakInterpolator probe(sampleRate, 1024, KernelForm::Fastest, band);
            const double peak = probe.Process(worst.data(), worst.size()).pointPeak;
            TruePeakInterpolator floored(sampleRate, 1024, KernelForm::Fastest, band);
            EXPECT_EQ(floored.Process(worst.data(), worst.size(), 1, peak * (1.0 - 1e-9)).pointPeak, peak);
        }
    }
}

} // namespace
