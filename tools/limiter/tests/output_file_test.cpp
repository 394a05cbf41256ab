// The output file's quantising: each sample takes the nearest step of an
// integer file (ties to the even one), but the step under it where the
// nearest lies over the limiter's ceiling and the sample does not; beyond
// full scale it clips, and what clipped is counted. Written in runs of
// every length, so each value lands at every position of the writer's
// groups of samples.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "simd/instruction_set.h"
#include "tools/limiter/audio_file.h"
#include "tools/limiter/output_quantiser.h"
#include "tools/limiter/tests/tool_harness.h"

namespace limiter_tool {
namespace {

struct Case {
    double sample;        // full scale 1.0
    double expectedSteps; // as read back, in the file's steps
    bool clips;
};

struct Width {
    const char* name;
    int format;
    int bits;
};

const Width Widths[] = {
    {"Pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16},
    {"Pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24},
    {"Pcm32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32},
    {"Pcm8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8},
};

void PrintTo(const Width& w, std::ostream* os) { *os << w.name; }

class OutputQuantising : public testing::TestWithParam<Width> {};

TEST_P(OutputQuantising, NearestStepUnderTheCeilingClippedAndCounted) {
    const Width& width = GetParam();
    const double full = std::ldexp(1.0, width.bits - 1);
    const double step = 1.0 / full;
    const double ceiling = std::pow(10.0, -6.0 / 20.0);
    const double notANumber = std::nan("");
    const Case cases[] = {
        {2.5 * step, 2.0, false},
        {3.5 * step, 4.0, false},
        {-2.5 * step, -2.0, false},
        {-3.5 * step, -4.0, false},
        {0.25 * step, 0.0, false},
        {-0.75 * step, -1.0, false},
        {ceiling, std::floor(ceiling * full), false},
        {-ceiling, -std::floor(ceiling * full), false},
        {ceiling * 1.001, std::nearbyint(ceiling * 1.001 * full), false},
        {1.5, full - 1.0, true},
        {-1.5, -full, true},
        {1.0, full - 1.0, true},
        {-1.0, -full, false},
        {1.0 - 0.5 * step, full - 1.0, true}, // the tie rounds to full scale, which clips
        {1.0 - 1.5 * step, full - 2.0, false},
        {HUGE_VAL, full - 1.0, true},
        {-HUGE_VAL, -full, true},
        {notANumber, 0.0, false},
    };
    constexpr size_t LongestRun = 9;
    std::vector<double> samples, expected;
    int64_t clips = 0;
    for (size_t length = 1; length <= LongestRun; ++length)
        for (const Case& c : cases)
            for (size_t k = 0; k < length; ++k) {
                samples.push_back(c.sample);
                expected.push_back(c.expectedSteps * step);
                clips += c.clips ? 1 : 0;
            }

    tool_tests::ScratchFolder folder;
    const std::string path = folder / "out.wav";
    SF_INFO format{};
    format.samplerate = 48000;
    format.channels = 1;
    format.format = width.format;
    OutputFile file(path, format);
    file.SetCeiling(ceiling);
    // In pieces of odd and even lengths.
    for (size_t start = 0, piece = 1; start < samples.size(); start += piece, piece = piece % 7 + 1) {
        const size_t n = std::min(piece, samples.size() - start);
        file.Write(samples.data() + start, static_cast<int64_t>(n));
    }
    file.Commit();
    EXPECT_EQ(file.clippedSamples(), clips);

    const tool_tests::Audio written = tool_tests::ReadAudio(path);
    ASSERT_EQ(written.samples.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(written.samples[i], expected[i]) << "sample " << i << " was " << samples[i];
}

// The writer runs the widest form the processor has; every narrower one
// must give the same steps and count on the same samples: the two-lane
// form against the four-lane one where the processor has AVX2.
#if defined(__x86_64__) || defined(__i386__)
TEST(OutputQuantiserForms, EveryFormGivesTheSameStepsAndCount) {
    if (!simd::Runs(simd::Form::Avx2)) GTEST_SKIP() << "this processor runs one form only";
    const double full = std::ldexp(1.0, 15);
    const double ceiling = std::pow(10.0, -1.0 / 20.0);
    QuantiseLevels levels{full, ceiling * full, ceiling * full * (1.0 + 1e-9), full - 1.0, -full};
    std::vector<double> samples;
    for (int i = -70000; i <= 70000; ++i) samples.push_back(i / (2.0 * full)); // every half step, over full scale
    for (double v : {ceiling, -ceiling, std::nextafter(ceiling, 2.0), HUGE_VAL, -HUGE_VAL, std::nan("")})
        samples.push_back(v);
    const int64_t n = static_cast<int64_t>(samples.size()) / 4 * 4;
    std::vector<double> two(samples.size()), four(samples.size());
    int64_t clippedTwo = 0, clippedFour = 0;
    ASSERT_EQ(QuantiseLanes<2>(samples.data(), two.data(), n, levels, clippedTwo), n);
    ASSERT_EQ(QuantiseAvx2(samples.data(), four.data(), n, levels, clippedFour), n);
    EXPECT_EQ(clippedTwo, clippedFour);
    EXPECT_GT(clippedTwo, 0);
    for (int64_t i = 0; i < n; ++i) ASSERT_EQ(std::memcmp(&two[i], &four[i], sizeof(double)), 0) << samples[i];
    // Straight into the file's integers, each form: the steps, times the
    // scaling to the top of an int for a file narrower than it.
    const auto expectIntegers = [&](auto zero, int32_t step) {
        using Sample = decltype(zero);
        std::vector<Sample> twoInts(samples.size()), fourInts(samples.size());
        int64_t clippedTwoInts = 0, clippedFourInts = 0;
        ASSERT_EQ(QuantiseLanes<2>(samples.data(), twoInts.data(), n, levels, clippedTwoInts, step), n);
        ASSERT_EQ(QuantiseAvx2(samples.data(), fourInts.data(), n, levels, clippedFourInts, step), n);
        EXPECT_EQ(clippedTwoInts, clippedTwo);
        EXPECT_EQ(clippedFourInts, clippedTwo);
        for (int64_t i = 0; i < n; ++i) {
            const auto expected = static_cast<Sample>(static_cast<Sample>(two[i]) * step);
            ASSERT_EQ(twoInts[i], expected) << samples[i];
            ASSERT_EQ(fourInts[i], expected) << samples[i];
        }
    };
    expectIntegers(int16_t{0}, 1);
    // Shorts follow the step as ints do, though a 16-bit file's is 1.
    expectIntegers(int16_t{0}, 2);
    expectIntegers(int32_t{0}, 1 << 16);
}
#endif

INSTANTIATE_TEST_SUITE_P(Widths, OutputQuantising, testing::ValuesIn(Widths),
                         [](const testing::TestParamInfo<Width>& info) { return std::string(info.param.name); });

} // namespace
} // namespace limiter_tool
