// The meter keeps the channels of an interleaved stream apart and holds
// each one's largest reading over every call.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "tests/truepeak/test_signals.h"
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

TEST(TruePeakMeter, RejectsAStreamWithoutChannels) {
    EXPECT_THROW(true_peak::TruePeakMeter(0, 48000), std::invalid_argument);
    EXPECT_THROW(true_peak::TruePeakMeter(2, 0), std::invalid_argument);
}

} // namespace
