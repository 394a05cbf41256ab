// Audio through the built module: latency, ceiling, formats and settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "module_fixture.h"

using namespace testing_host;
using refhost::ProcessStream;
using refhost::StreamOptions;

namespace {

// Plays generated signals through the built limiter module and compares what comes out with
// figures worked out here from the settings. Settings go by number: 0 bypass, 1 input gain, 2
// threshold, 3 ratio, 4 lookahead, 6 block time, 8 brickwall. A test makes an instance, sets what
// it needs, calls Start and streams a vector; output[i] then answers to the input one latency
// earlier. An instance keeps its queued audio between two ProcessStream calls, which the tests
// that change a setting while running depend on.
constexpr double FullScale16 = 32768.0;

// Loud material with sudden peaks: tones under a swell, noise bursts and
// single-sample spikes, all far over the threshold.
std::vector<double> LoudMaterial(size_t samples, double fullScale, uint32_t seed) {
    // Seeded by the caller, so a failing run can be repeated with the same material.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> v(samples);
    for (size_t i = 0; i < samples; ++i) {
        double s = 0.6 * std::sin(i * 0.013) + 0.3 * std::sin(i * 0.17) * (0.5 + 0.5 * std::sin(i * 0.0004));
        // Bursts fill every third stretch of 2400 samples, beginning with 2400 to 4799, so the
        // limiter meets both sudden onsets and recoveries.
        if ((i / 2400) % 3 == 1) s += 0.8 * noise(random);
        // Replaces the sum instead of adding to it, so a spike is 1.9 times full scale, about +5.6
        // dB. 3331 is odd, so its multiples alternate in parity and the spikes in sign: -1.9 at 0,
        // +1.9 at 3331.
        if (i % 3331 == 0) s = (i % 2 ? 1.9 : -1.9);
        v[i] = s * fullScale;
    }
    return v;
}

} // namespace

// The impulse stays far below the default ceiling, so it passes at unity gain and only the delay
// shows. The latency is five blocks of 96 samples, which moves sample 500 to 980.
TEST(Latency, AnImpulseComesOutFourHundredEightySamplesLaterInEveryFormat) {
    for (int32_t format : {0x02, 0x20, 0x04, 0x08, 0x10}) {
        auto host = NewInstance();
        host->Start();
        const double impulse = format == 0x10 ? 200.0 : 1000.0; // what the pin can hold
        std::vector<double> input(2048, 0.0);
        input[500] = impulse;
        StreamOptions options;
        options.format = format;
        const auto output = ProcessStream(*host, input, options);
        for (size_t i = 0; i < 480; ++i) ASSERT_EQ(output[i], 0.0) << format << " " << i;
        // One unit of tolerance leaves room for the integer pins to drop the fraction.
        EXPECT_NEAR(output[980], impulse, 1.0) << format;
        for (size_t i = 0; i < output.size(); ++i) {
            if (i == 980) continue;
            ASSERT_NEAR(output[i], 0.0, 1.0) << format << " " << i;
        }
    }
}

TEST(Ceiling, BrickwallKeepsEverySampleAtTheThreshold) {
    // Some block times do not divide the lookahead (7 ms into 9, 1.1 ms into 20), and at 0 dB the
    // ceiling is full scale itself.
    struct Case {
        double thresholdDb, blockTimeMs, lookaheadMs;
        int32_t resolution;
    } cases[] = {{-1, 2, 8, 1}, {-6, 2, 5, 1}, {-20, 3, 12, 1}, {-1, 5, 5, 1}, {-0.1, 1.1, 20, 2}, {-40, 2, 8, 2}, {0, 7, 9, 1}};
    uint32_t seed = 1;
    for (const auto& c : cases) {
        refhost::HostAnswers answers;
        answers.resolution = c.resolution;
        auto host = NewInstance(answers);
        host->SetDouble(2, c.thresholdDb);
        host->SetDouble(6, c.blockTimeMs);
        host->SetDouble(4, c.lookaheadMs);
        host->Start();
        const double fullScale = c.resolution == 2 ? 2147483392.0 : FullScale16;
        // The ceiling scales with the resolution the host answered: -20 dB on the 16-bit scale
        // gives 32768 * 0.1 = 3276.8.
        const double ceiling = std::pow(10.0, c.thresholdDb / 20) * fullScale;
        const auto output = ProcessStream(*host, LoudMaterial(96000, fullScale, seed++), {});
        double peak = 0;
        for (double v : output) peak = std::max(peak, std::fabs(v));
        // The factor forgives rounding only: at a ceiling of 3276.8 it allows about 3e-9.
        EXPECT_LE(peak, ceiling * (1 + 1e-12)) << c.thresholdDb << " " << c.blockTimeMs << " " << c.lookaheadMs;
        EXPECT_GT(peak, ceiling * 0.9); // limited, not silenced
    }
}

TEST(Ceiling, AFullScaleSineStaysUnderTheDefaultThreshold) {
    auto host = NewInstance();
    host->Start();
    std::vector<double> sine(48000);
    // 997 has no factor in common with 48000, so the samples of this one second all fall on
    // different phases and some land very close to the crest.
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = 32767.0 * std::sin(2 * std::numbers::pi * 997.0 * i / 48000);
    const auto output = ProcessStream(*host, sine, {});
    double peak = 0;
    for (double v : output) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, 32768.0 * std::pow(10.0, -1.0 / 20) * (1 + 1e-12));
}

TEST(Formats, IntegerPinsWrapInsteadOfClamping) {
    // +10 dB threshold and +12 dB of input gain: a 20000 sample comes out
    // near 79600, under the threshold, and wraps on a 16-bit pin; 200 on an
    // 8-bit pin comes out near 796.
    struct Case {
        int32_t format;
        double input;
    } cases[] = {{0x08, 20000.0}, {0x10, 200.0}, {0x04, 20000.0}};
    for (const auto& c : cases) {
        auto host = NewInstance();
        // Without the raised threshold the limiter would hold the sample near 29204, which fits 16
        // bits, and nothing would wrap. At +10 dB the ceiling is about 103600.
        host->SetDouble(2, 10.0);
        host->SetDouble(1, 12.0);
        host->Start();
        std::vector<double> input(2048, 0.0);
        input[10] = c.input;
        StreamOptions options;
        options.format = c.format;
        const auto output = ProcessStream(*host, input, options);
        // The fraction is cut before the value is narrowed: 79621 becomes 79621 - 65536 = 14085 on
        // the 16-bit pin, 796 becomes 796 - 768 = 28 on the 8-bit pin, and the 32-bit pin keeps
        // 79621.
        const int32_t exact = static_cast<int32_t>(c.input * std::pow(10.0, 12.0 / 20));
        const double expected = c.format == 0x08 ? static_cast<int16_t>(exact)
                              : c.format == 0x10 ? static_cast<uint8_t>(exact)
                                                 : exact;
        EXPECT_EQ(output[490], expected) << c.format;
    }
}

TEST(Formats, FloatPinsCarryTheSameAudioAsDoublePinsUpToFloatRounding) {
    const auto input = LoudMaterial(20000, FullScale16, 7);
    auto doubles = NewInstance();
    doubles->Start();
    const auto reference = ProcessStream(*doubles, input, {});
    auto floats = NewInstance();
    floats->Start();
    StreamOptions options;
    options.format = 0x20;
    std::vector<double> floatInput(input.size());
    for (size_t i = 0; i < input.size(); ++i) floatInput[i] = static_cast<float>(input[i]);
    const auto output = ProcessStream(*floats, floatInput, options);
    // Floats between 32768 and 65536 are 1/256 apart, about 0.004, so 0.01 covers the rounding of
    // the loudest input and of the output.
    for (size_t i = 0; i < output.size(); ++i) ASSERT_NEAR(output[i], reference[i], 0.01) << i;
}

TEST(Streams, TheHostBufferLengthAndASharedBufferChangeNothing) {
    const auto input = LoudMaterial(30000, FullScale16, 3);
    std::vector<double> reference;
    // The lengths include a single sample, 88, which does not line up with the 96-sample blocks,
    // and 4096, which spans many blocks in one call.
    for (int32_t perCall : {512, 1, 32, 88, 256, 4096}) {
        refhost::HostAnswers answers;
        answers.blockSize = perCall;
        for (bool shared : {false, true}) {
            auto host = NewInstance(answers);
            host->Start();
            StreamOptions options;
            options.samplesPerCall = perCall;
            options.sharedBuffer = shared;
            const auto output = ProcessStream(*host, input, options);
            // The first run, 512 samples with separate buffers, becomes the reference for the
            // later ones.
            if (reference.empty()) reference = output;
            ASSERT_EQ(output.size(), reference.size());
            // Compares bits, so even a zero of the other sign would fail. The size check above
            // keeps memcmp within both arrays.
            EXPECT_EQ(std::memcmp(output.data(), reference.data(), output.size() * sizeof(double)), 0)
                << perCall << (shared ? " shared" : "");
        }
    }
}

TEST(Streams, TheUpDownThresholdPinIsNeverTouched) {
    auto host = NewInstance();
    host->Start();
    // 30000 is above the default ceiling of about 29204, so the limiter is reducing gain while the
    // pin is watched; 123 marks the pin's buffer as unwritten.
    std::vector<double> in(512, 30000.0), out(512), threshold(512, 123.0);
    refhost::HostPins pins(in.data(), out.data(), 0x02);
    pins.threshold.data = threshold.data();
    for (int i = 0; i < 10; ++i) host->Process(pins.inputs, pins.outputs);
    for (double v : threshold) ASSERT_EQ(v, 123.0);
}

TEST(Settings, AThresholdChangeTakesEffectAtTheNextBlock) {
    auto host = NewInstance();
    host->Start();
    std::vector<double> quiet(4096, 16000.0); // about -6 dB: under the default threshold
    auto output = ProcessStream(*host, quiet, {});
    EXPECT_NEAR(output.back(), 16000.0, 1e-6);
    host->SetDouble(2, -20.0);
    output = ProcessStream(*host, quiet, {});
    // Frames already queued keep their unity gain; later ones are limited.
    EXPECT_NEAR(output[0], 16000.0, 1e-6);
    // Brickwall limiting brings a steady level down to the ceiling itself, here 3276.8.
    EXPECT_NEAR(output.back(), 32768.0 * 0.1, 1e-6);
}

TEST(Settings, ALookaheadChangeWhileRunningRestartsFromSilenceWithTheNewLatency) {
    auto host = NewInstance();
    host->Start();
    // 10000 is under the ceiling, so no gain reduction is left to recover when the impulse
    // follows.
    ProcessStream(*host, std::vector<double>(4096, 10000.0), {});
    host->SetDouble(4, 20.0); // 10 frames: latency 11 * 96
    std::vector<double> input(4096, 0.0);
    input[500] = 1000.0;
    const auto output = ProcessStream(*host, input, {});
    // The first two blocks out are the finished block and the tail of the
    // last frame out; where the dropped frames would have played there is
    // silence, until the staged remains of the old audio arrive.
    for (size_t i = 2 * 96; i < 1056 - 2 * 96; ++i) ASSERT_EQ(output[i], 0.0) << i;
    // Staged samples survive this change, so the delay still counts from the start of the new
    // input: 500 + 1056 = 1556.
    EXPECT_NEAR(output[500 + 1056], 1000.0, 1e-9);
}

TEST(Settings, BypassPassesTheInputAtTheSameDelay) {
    auto host = NewInstance();
    host->SetInt(0, 1);
    host->SetDouble(1, 20.0); // not applied in bypass
    host->Start();
    const auto input = LoudMaterial(8000, FullScale16, 11);
    const auto output = ProcessStream(*host, input, {});
    // Starts at 480, where the first input sample comes out. Peaks of 1.9 times full scale must
    // pass unreduced.
    for (size_t i = 480; i < output.size(); ++i) ASSERT_NEAR(output[i], input[i - 480], 1e-9) << i;
}

TEST(Settings, ABlockTimeChangeWhileRunningDropsAllHeldAudio) {
    auto host = NewInstance();
    host->Start();
    ProcessStream(*host, std::vector<double>(4000, 10000.0), {}); // leaves a block half staged
    host->SetDouble(6, 2.5); // blocks of 120, latency 5 * 120
    std::vector<double> input(4096, 0.0);
    input[300] = 1000.0;
    const auto output = ProcessStream(*host, input, {});
    // Checked from the very first sample, unlike after a lookahead change: neither the queue nor
    // the staged samples may be heard. The impulse follows at 300 + 600 = 900.
    for (size_t i = 0; i < 900; ++i) ASSERT_EQ(output[i], 0.0) << i;
    EXPECT_NEAR(output[900], 1000.0, 1e-9);
}

TEST(Settings, RatioAndInputGainChangesApplyFromTheNextBlock) {
    auto host = NewInstance();
    host->SetInt(8, 0);        // ratio limiting
    host->SetDouble(2, -20.0); // 0.1 of full scale
    host->Start();
    std::vector<double> level(4096, 32768.0 * 0.5); // 14 dB over
    auto output = ProcessStream(*host, level, {});
    const double excess = 20 * std::log10(0.5) + 20;
    // A ratio of 15 keeps one fifteenth of the excess: 13.98 dB over becomes 0.93 dB over, so the
    // output settles near 3648, above the 3276.8 threshold.
    EXPECT_NEAR(output.back(), 16384.0 * std::pow(10.0, -excess * (1 - 1.0 / 15) / 20), 1e-6);
    host->SetDouble(3, 20.0);
    host->SetDouble(1, -6.0);
    output = ProcessStream(*host, level, {});
    // Input gain comes before the level is measured, so it lowers the excess too: 7.98 dB at a
    // ratio of 20 leaves 0.4 dB over the threshold, about 3431.
    const double gained = 16384.0 * std::pow(10.0, -6.0 / 20);
    const double newExcess = 20 * std::log10(gained / 32768.0) + 20;
    EXPECT_NEAR(output.back(), gained * std::pow(10.0, -newExcess * (1 - 1.0 / 20) / 20), 1e-6);
}
