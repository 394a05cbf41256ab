// Audio that is not music: NaN and infinite samples in one block, and what
// reaches later blocks once the input is finite again.
//
// What the block arithmetic does with them:
// - An infinite sample makes its frames' peak level infinite, so their gain
//   is 10^-inf = 0; a zero gain writes +0.0 whatever the frame held (NaN
//   from inf x 0 at the window's ends included). The frames that contain
//   it and the frames queued without a gain come out silent, then the
//   release fades back from gain 0. The output stays finite throughout.
// - A NaN sample passes every comparison as false: the peak search skips it
//   unless it is the frame's first element, where it makes the peak NaN and
//   the level the -200 dB floor, so that frame is judged not over the
//   threshold. The NaN itself comes out at its own position (NaN times any
//   gain); nothing of the limiter's state keeps it beyond the frames that
//   hold it, so later blocks are as if the sample had been 0.
// - Integer pins receive defined values for anything the engine holds: a
//   NaN or infinite output value becomes INT32_MIN before the low bits are
//   taken, so 0 on 16-bit and 8-bit pins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/failure/engine_host.h"

namespace failure_tests {
namespace {

constexpr int32_t Block = 96;    // blockLength at 48000 Hz and 2 ms
constexpr int32_t Latency = 5;   // (lookaheadFrames + 1) blocks with the defaults
constexpr int32_t ReleaseBlocks = 50; // 4800 samples of release
constexpr int32_t Blocks = 90;
constexpr int32_t Poisoned = 20; // the input block that holds the bad sample
constexpr double Ceiling = 32768.0 * 0.89125093813374556; // -1 dB in the 16-bit scale
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

using Stream = std::vector<std::vector<double>>;

// amplitude(block) for every sample of the block, as a 1 kHz-ish sine.
template <typename Amplitude>
Stream Sine(Amplitude amplitude) {
    Stream blocks(Blocks, std::vector<double>(Block));
    for (int b = 0; b < Blocks; ++b)
        for (int i = 0; i < Block; ++i)
            blocks[b][i] = amplitude(b) * std::sin(0.13 * (b * Block + i) + 0.4);
    return blocks;
}

Stream Limit(const Stream& input) {
    EngineHost host;
    host.blockSize = Block;
    PlugIn* p = host.NewInstance();
    p->Start();
    Stream output;
    for (const auto& block : input) output.push_back(ProcessFloat64(*p, block).output);
    DestroyInstance(p);
    return output;
}

bool AllFinite(const std::vector<double>& block) {
    for (double v : block)
        if (!std::isfinite(v)) return false;
    return true;
}

struct Poison {
    const char* name;
    double value;
    int position; // in the block; -1: every sample
    bool loud;    // a signal over the threshold throughout, else a quiet one
};

void PrintTo(const Poison& c, std::ostream* os) { *os << c.name; }

Stream WithPoison(const Poison& c) {
    Stream input = Sine([&](int) { return c.loud ? 60000.0 : 1000.0; });
    for (int i = 0; i < Block; ++i)
        if (c.position < 0 || i == c.position) input[Poisoned][i] = c.value;
    return input;
}

// The same stream with every poisoned sample replaced by 0.
Stream Clean(const Poison& c) {
    Poison zero = c;
    zero.value = 0.0;
    return WithPoison(zero);
}

class NaNInput : public ::testing::TestWithParam<Poison> {};

TEST_P(NaNInput, ComesOutAtItsOwnPositionsAndNowhereElse) {
    const Poison& c = GetParam();
    const Stream out = Limit(WithPoison(c));
    const Stream ref = Limit(Clean(c));
    for (int b = 0; b < Blocks; ++b) {
        for (int i = 0; i < Block; ++i) {
            const bool own = b == Poisoned + Latency && (c.position < 0 || i == c.position);
            if (own) {
                EXPECT_TRUE(std::isnan(out[b][i])) << b << ":" << i;
            } else {
                ASSERT_EQ(out[b][i], ref[b][i]) << "output block " << b << ", sample " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NaNInput,
    ::testing::Values(Poison{"QuietFirstSample", NaN, 0, false}, Poison{"QuietMiddleSample", NaN, 50, false},
                      Poison{"QuietLastSample", NaN, Block - 1, false}, Poison{"QuietWholeBlock", NaN, -1, false},
                      // Away from a frame's first element the peak search
                      // passes over the NaN, so limiting is unchanged.
                      Poison{"LoudMiddleSample", NaN, 50, true}, Poison{"LoudLastSample", NaN, Block - 1, true},
                      Poison{"NegativeNaN", -NaN, 7, true}),
    [](const ::testing::TestParamInfo<Poison>& info) { return std::string(info.param.name); });

class InfiniteInput : public ::testing::TestWithParam<Poison> {};

TEST_P(InfiniteInput, SilencesItsFramesThenReleasesToTheCleanOutput) {
    const Poison& c = GetParam();
    const Stream out = Limit(WithPoison(c));
    const Stream ref = Limit(Clean(c));
    for (int b = 0; b < Blocks; ++b) EXPECT_TRUE(AllFinite(out[b])) << "output block " << b;
    for (double v : out[Poisoned + Latency]) EXPECT_EQ(v, 0.0);
    // Once the release from gain 0 has run out, nothing differs.
    for (int b = Poisoned + Latency + ReleaseBlocks + 3; b < Blocks; ++b)
        for (int i = 0; i < Block; ++i) ASSERT_NEAR(out[b][i], ref[b][i], 1e-9) << b << ":" << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InfiniteInput,
    ::testing::Values(Poison{"QuietPositive", Inf, 50, false}, Poison{"QuietNegativeFirst", -Inf, 0, false},
                      Poison{"QuietPositiveLast", Inf, Block - 1, false}, Poison{"LoudPositive", Inf, 3, true},
                      Poison{"WholeBlock", Inf, -1, false}),
    [](const ::testing::TestParamInfo<Poison>& info) { return std::string(info.param.name); });

// The one place where the arithmetic lets a NaN change the limiting: as the
// first element of the last frame that holds a loud block, it puts that
// frame at the level floor, so the frame carries no gain and the loud
// block's second half-window passes unlimited; the release then starts a
// block early. Later blocks are as if the sample had been 0. The module
// keeps this arithmetic, which its host sees; every other front end has
// the core silence such samples first (non_finite_core_test.cpp).
TEST(NaNInput, AtTheFirstSampleOfTheLastLoudBlockLetsThatFramePassUnlimited) {
    const auto loudBlock = [](int b) { return b == Poisoned ? 60000.0 : 1000.0; };
    Stream input = Sine(loudBlock);
    Stream clean = input;
    input[Poisoned][0] = NaN;
    clean[Poisoned][0] = 0.0;
    const Stream out = Limit(input);
    const Stream ref = Limit(clean);

    double peak = 0.0, refPeak = 0.0;
    for (int i = 1; i < Block; ++i) {
        peak = std::fmax(peak, std::fabs(out[Poisoned + Latency][i]));
        refPeak = std::fmax(refPeak, std::fabs(ref[Poisoned + Latency][i]));
    }
    EXPECT_LE(refPeak, Ceiling * (1 + 1e-12));
    EXPECT_GT(peak, Ceiling) << "the frame judged at the floor carries no gain";
    for (int b = Poisoned + Latency + ReleaseBlocks + 3; b < Blocks; ++b)
        for (int i = 0; i < Block; ++i) ASSERT_NEAR(out[b][i], ref[b][i], 1e-9) << b << ":" << i;
}

// One call on pins of the given format, input all zero; the output bytes.
std::vector<uint8_t> ProcessFormat(PlugIn& p, int32_t format, size_t width) {
    std::vector<uint8_t> input(Block * width, 0), output(Block * width, 0xA5);
    PinInfo in{}, out{}, threshold{};
    in.data = input.data();
    in.format = format;
    in.isInput = 1;
    out.data = output.data();
    PinInfo* inputs[1] = {&in};
    PinInfo* outputs[2] = {&out, &threshold};
    EXPECT_EQ(p.Process(inputs, outputs, 0), 1);
    return output;
}

struct IntegerPin {
    const char* name;
    int32_t format;
    size_t width;
    int64_t expected; // the sample a NaN output value becomes
};

void PrintTo(const IntegerPin& c, std::ostream* os) { *os << c.name; }

class NaNOnIntegerPin : public ::testing::TestWithParam<IntegerPin> {};

// A NaN already in the queue when the host switches the pin to integers.
TEST_P(NaNOnIntegerPin, BecomesADefinedSample) {
    const IntegerPin& pin = GetParam();
    EngineHost host;
    host.blockSize = Block;
    PlugIn* p = host.NewInstance();
    p->Start();
    std::vector<double> poisoned(Block, 0.0);
    poisoned[10] = NaN;
    ProcessFloat64(*p, poisoned);
    for (int b = 1; b < Latency; ++b) ProcessFloat64(*p, std::vector<double>(Block, 0.0));
    const std::vector<uint8_t> out = ProcessFormat(*p, pin.format, pin.width);
    for (int i = 0; i < Block; ++i) {
        int64_t sample = 0;
        switch (pin.width) {
        case 4: { int32_t s; std::memcpy(&s, &out[i * 4], 4); sample = s; break; }
        case 2: { int16_t s; std::memcpy(&s, &out[i * 2], 2); sample = s; break; }
        default: sample = out[i]; break;
        }
        EXPECT_EQ(sample, i == 10 ? pin.expected : 0) << i;
    }
    DestroyInstance(p);
}

INSTANTIATE_TEST_SUITE_P(Formats, NaNOnIntegerPin,
                         ::testing::Values(IntegerPin{"Int32", 0x04, 4, std::numeric_limits<int32_t>::min()},
                                           IntegerPin{"Int16", 0x08, 2, 0}, IntegerPin{"UInt8", 0x10, 1, 0}),
                         [](const ::testing::TestParamInfo<IntegerPin>& info) { return std::string(info.param.name); });

} // namespace
} // namespace failure_tests
