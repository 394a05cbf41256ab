// The meter keeps the channels of an interleaved stream apart and holds
// each one's largest reading over every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "tests/truepeak/test_signals.h"
#include "truepeak/interpolation_filter.h"
#include "truepeak/true_peak_meter.h"

namespace {

using namespace true_peak_test;

TEST(TruePeakMeter, MeasuresEachChannelOfTheStreamApart) {
    constexpr int SampleRate = 48000;
    constexpr double Amplitude = 0.5;
    const std::vector<double> tone = SteadySine(SampleRate, SampleRate / 4.0, 45.0, Amplitude, 9000);
    // Left silent, the tone on the right, a louder click on the third.
    std::vector<double> x(3 * tone.size(), 0.0);
    for (std::size_t i = 0; i < tone.size(); ++i) x[3 * i + 1] = tone[i];
    x[3 * 100 + 2] = 0.9;
    true_peak::TruePeakMeter meter(3, SampleRate);
    meter.Add(x.data(), 4000);
    meter.Add(x.data(), 0);
    meter.Add(x.data() + 3 * 4000, tone.size() - 4000);
    EXPECT_EQ(meter.channels(), 3);
    EXPECT_EQ(meter.truePeak(0), 0.0);
    EXPECT_NEAR(Db(meter.truePeak(1)), Db(Amplitude), 0.02);
    EXPECT_LT(Db(meter.samplePeak(1)), Db(Amplitude) - 2.9);
    EXPECT_EQ(meter.samplePeak(2), 0.9);
    EXPECT_GE(meter.truePeak(2), 0.9);
}

// The samples that raise a point of the filter the most over its samples:
// each tap's sign, on the phase whose taps' magnitudes sum highest; and
// that sum, the most a point can exceed the largest sample.
template <typename Filter>
std::vector<double> WorstTaps(double* gain) {
    std::size_t worst = 0;
    double largest = 0.0;
    for (std::size_t p = 0; p < Filter::coefficients.size(); ++p) {
        double sum = 0.0;
        for (float tap : Filter::coefficients[p]) sum += std::fabs(tap);
        if (sum > largest) largest = sum, worst = p;
    }
    std::vector<double> signs;
    for (float tap : Filter::coefficients[worst]) signs.push_back(tap < 0.0f ? -1.0 : 1.0);
    *gain = largest;
    return signs;
}

// The meter leaves unmeasured the points that cannot rise above what it
// has read already; its readings are those of an interpolator that
// measures every point. The streams put a crest between samples quieter
// than the reading so far: in the last samples before quiet ones, where
// the samples that bound its points came a run earlier, at every offset
// (so at every run and piece boundary); a point as far above its samples
// as the filter allows, just over the reading; a tone and noise.
TEST(TruePeakMeter, ReadsWhatMeasuringEveryPointReads) {
    constexpr double Earlier = 0.81; // a sample peak read before the crest
    constexpr double Crest = 0.8;    // two equal samples, their crest above Earlier
    constexpr std::size_t Quiet = 3000;
    constexpr std::size_t Offsets = 140;
    for (int sampleRate : {48000, 96000, 192000}) {
        SCOPED_TRACE(sampleRate);
        std::vector<std::vector<double>> streams;
        // Quieter noise first, so that what the meter holds of the
        // samples before a run is never silence by chance.
        const std::vector<double> noise = WhiteNoise(0.5, 2000);
        for (std::size_t offset = 0; offset < Offsets; ++offset) {
            std::vector<double> x(Quiet + offset + 200, 0.0);
            std::copy(noise.begin(), noise.end(), x.begin());
            x[10] = Earlier;
            x[Quiet + offset] = x[Quiet + offset + 1] = Crest;
            streams.push_back(x);
        }
        if (sampleRate < 192000) {
            double gain = 0.0;
            const std::vector<double> worst = sampleRate == 48000
                                                  ? WorstTaps<true_peak::InterpolationFilter<4>>(&gain)
                                                  : WorstTaps<true_peak::InterpolationFilter<2>>(&gain);
            for (std::size_t offset = 0; offset < Offsets; offset += 7) {
                std::vector<double> x(Quiet + offset, 0.0);
                x[10] = 0.98 * gain * Crest;
                for (double sign : worst) x.push_back(sign * Crest);
                x.resize(x.size() + 100, 0.0);
                streams.push_back(x);
            }
        }
        // A tone at a quarter of the rate, 45 degrees off, whose samples
        // read 3 dB under its crest, after a louder sample.
        std::vector<double> tone(200, 0.0);
        tone[5] = 0.9;
        const std::vector<double> sine = SteadySine(sampleRate, sampleRate / 4.0, 45.0, 1.0, 4000);
        tone.insert(tone.end(), sine.begin(), sine.end());
        streams.push_back(tone);
        // Noise that swells and fades, so that whole runs fall under the reading.
        std::vector<double> swell = WhiteNoise(1.0, 30000);
        for (std::size_t i = 0; i < swell.size(); ++i) swell[i] *= (i / 1500) % 3 == 0 ? 0.95 : 0.3;
        streams.push_back(swell);

        for (std::size_t k = 0; k < streams.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "stream " << k);
            const std::vector<double>& x = streams[k];
            true_peak::TruePeakInterpolator every(sampleRate);
            const true_peak::BlockPeaks expected = every.Process(x.data(), x.size());
            // On the second channel of two, the first silent, in calls of
            // several sizes.
            std::vector<double> interleaved(2 * x.size(), 0.0);
            for (std::size_t i = 0; i < x.size(); ++i) interleaved[2 * i + 1] = x[i];
            true_peak::TruePeakMeter meter(2, sampleRate);
            const std::size_t calls[] = {3000, 1, 700, 4096, 63};
            for (std::size_t start = 0, c = 0; start < x.size(); ++c) {
                const std::size_t n = std::min(calls[c % std::size(calls)], x.size() - start);
                meter.Add(interleaved.data() + 2 * start, n);
                start += n;
            }
            EXPECT_EQ(meter.truePeak(1), expected.truePeak);
            EXPECT_EQ(meter.samplePeak(1), expected.samplePeak);
            EXPECT_EQ(meter.truePeak(0), 0.0);
        }
    }
}

TEST(TruePeakMeter, RejectsAStreamWithoutChannels) {
    EXPECT_THROW(true_peak::TruePeakMeter(0, 48000), std::invalid_argument);
    EXPECT_THROW(true_peak::TruePeakMeter(2, 0), std::invalid_argument);
}

} // namespace
