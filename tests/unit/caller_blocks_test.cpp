// process() reads whole blocks from the caller's buffers and writes them
// back there without staging; every output bit, and what the limiter holds
// after, must be what staging each sample through processStaged gives, for
// any host buffer lengths, starts, layouts and settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/limiter.h"

namespace {

constexpr int32_t Rate = 44100; // blocks of 88, lengths no host buffer divides
constexpr int32_t Frames = 20000;
constexpr int32_t Channels = 2;

// How the caller's buffers lie: apart, the same buffer in and out, or each
// output on the other channel's input.
enum class Layout { Apart, InPlace, Crossed };

struct Case {
    const char* name;
    limiter_core::GainLaw law;
    bool truePeak;
    int32_t channels;
    Layout layout;
    // Host buffer lengths, repeated: around the block length, longer, odd.
    std::vector<int32_t> buffers;
};

// Loud bursts (so both laws limit and release), a few samples the working
// range mends, and a quiet stretch.
std::vector<std::vector<double>> Material(int32_t channels) {
    std::vector<std::vector<double>> x(static_cast<size_t>(channels), std::vector<double>(Frames));
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t i = 0; i < Frames; ++i) {
            const double burst = (i / 1500) % 3 == 0 ? 3.0 : (i / 1500) % 3 == 1 ? 0.6 : 0.02;
            x[static_cast<size_t>(c)][static_cast<size_t>(i)] = burst * std::sin(0.031 * (c + 1) * i + c);
        }
    x[0][5003] = std::numeric_limits<double>::quiet_NaN();
    x[static_cast<size_t>(channels - 1)][9001] = std::numeric_limits<double>::infinity();
    x[0][12345] = 1e300;
    return x;
}

void Prepare(limiter_core::Limiter& l, const Case& k) {
    l.setSampleRate(Rate);
    l.setFullScale(1.0);
    l.setGainLaw(k.law);
    l.setTruePeak(k.truePeak);
    l.prepare(Rate, limiter_core::Reservation{k.channels});
}

// A setting moved now and then, between calls, as a host would.
void MoveSettings(limiter_core::Limiter& l, int32_t call) {
    if (call % 7 == 3) l.setInputGainDb(call % 2 == 0 ? 4.5 : -1.5);
    if (call % 11 == 5) l.setThresholdDb(call % 2 == 0 ? -6.0 : -2.0);
    if (call % 13 == 8) l.setBypass(call % 2 == 0);
}

// The reference: every sample staged, one copy in and one out a run.
void Staged(limiter_core::Limiter& l, const std::vector<const double*>& in, const std::vector<double*>& out,
            int32_t frames) {
    l.processStaged(frames, [&](int32_t offset, int32_t position, int32_t count) {
        const size_t bytes = static_cast<size_t>(count) * sizeof(double);
        for (size_t c = 0; c < in.size(); ++c) std::memcpy(l.stagedInput(static_cast<int32_t>(c)) + position, in[c] + offset, bytes);
        for (size_t c = 0; c < out.size(); ++c)
            std::memcpy(out[c] + offset, l.stagedOutput(static_cast<int32_t>(c)) + position, bytes);
    });
}

// The material through one limiter in the case's buffers, each channel's
// buffer one element past an aligned start; direct: by process().
std::vector<std::vector<double>> Render(const Case& k, bool direct, limiter_core::Limiter& l) {
    Prepare(l, k);
    const auto material = Material(k.channels);
    std::vector<std::vector<double>> result(static_cast<size_t>(k.channels), std::vector<double>(Frames));
    const size_t longest = 4096;
    std::vector<std::vector<double>> inputs(static_cast<size_t>(k.channels), std::vector<double>(longest + 1));
    std::vector<std::vector<double>> outputs(static_cast<size_t>(k.channels), std::vector<double>(longest + 1));
    std::vector<const double*> in(static_cast<size_t>(k.channels));
    std::vector<double*> out(static_cast<size_t>(k.channels));
    int32_t at = 0;
    for (int32_t call = 0; at < Frames; ++call) {
        const int32_t wanted = k.buffers[static_cast<size_t>(call) % k.buffers.size()];
        const int32_t n = Frames - at < wanted ? Frames - at : wanted;
        for (int32_t c = 0; c < k.channels; ++c) {
            const size_t i = static_cast<size_t>(c);
            std::memcpy(inputs[i].data() + 1, material[i].data() + at, static_cast<size_t>(n) * sizeof(double));
            in[i] = inputs[i].data() + 1;
            out[i] = k.layout == Layout::Apart     ? outputs[i].data() + 1
                     : k.layout == Layout::InPlace ? inputs[i].data() + 1
                                                   : inputs[static_cast<size_t>(k.channels - 1 - c)].data() + 1;
        }
        MoveSettings(l, call);
        if (direct)
            l.process(in.data(), out.data(), n);
        else
            Staged(l, in, out, n);
        for (int32_t c = 0; c < k.channels; ++c)
            std::memcpy(result[static_cast<size_t>(c)].data() + at, out[static_cast<size_t>(c)],
                        static_cast<size_t>(n) * sizeof(double));
        at += n;
    }
    return result;
}

bool SameBits(const double* a, const double* b, int32_t n) {
    return std::memcmp(a, b, static_cast<size_t>(n) * sizeof(double)) == 0;
}

const std::vector<int32_t> AroundBlocks = {88, 1, 87, 89, 176, 300, 5, 263, 1024, 2};
const std::vector<int32_t> LongBuffers = {4096, 511, 1000, 88 * 7, 3};

const Case Cases[] = {
    {"ClassicApart", limiter_core::GainLaw::Classic, false, 1, Layout::Apart, AroundBlocks},
    {"ClassicInPlace", limiter_core::GainLaw::Classic, false, 1, Layout::InPlace, AroundBlocks},
    {"ClassicLongApart", limiter_core::GainLaw::Classic, false, 1, Layout::Apart, LongBuffers},
    {"ClassicStereoCrossed", limiter_core::GainLaw::Classic, false, 2, Layout::Crossed, LongBuffers},
    {"ClassicStereoApart", limiter_core::GainLaw::Classic, false, 2, Layout::Apart, AroundBlocks},
    {"ClassicTruePeak", limiter_core::GainLaw::Classic, true, 2, Layout::Apart, LongBuffers},
    {"TransparentApart", limiter_core::GainLaw::Transparent, false, 1, Layout::Apart, LongBuffers},
    {"TransparentInPlace", limiter_core::GainLaw::Transparent, false, 2, Layout::InPlace, AroundBlocks},
    {"TransparentStereoCrossed", limiter_core::GainLaw::Transparent, false, 2, Layout::Crossed, AroundBlocks},
    {"TransparentTruePeak", limiter_core::GainLaw::Transparent, true, 1, Layout::InPlace, LongBuffers},
};

void PrintTo(const Case& k, std::ostream* os) { *os << k.name; }

class CallerBlocks : public testing::TestWithParam<Case> {};

TEST_P(CallerBlocks, GiveTheStagedBitsAndLeaveTheStagedState) {
    const Case& k = GetParam();
    limiter_core::Limiter staged, direct;
    const auto wanted = Render(k, false, staged);
    const auto got = Render(k, true, direct);
    for (int32_t c = 0; c < k.channels; ++c)
        for (int32_t i = 0; i < Frames; ++i)
            ASSERT_TRUE(SameBits(&got[static_cast<size_t>(c)][static_cast<size_t>(i)],
                                 &wanted[static_cast<size_t>(c)][static_cast<size_t>(i)], 1))
                << "channel " << c << " sample " << i;
    // A front end may go on staging (or stage nothing) after process().
    const auto a = staged.inspect();
    const auto b = direct.inspect();
    EXPECT_EQ(a.blockFill, b.blockFill);
    EXPECT_TRUE(SameBits(a.inputBlock, b.inputBlock, a.blockLength));
    EXPECT_TRUE(SameBits(a.outputBlock, b.outputBlock, a.blockLength));
    EXPECT_TRUE(SameBits(a.overlapTail, b.overlapTail, a.blockLength));
    EXPECT_EQ(staged.lastOutputGain(), direct.lastOutputGain());
}

INSTANTIATE_TEST_SUITE_P(Layouts, CallerBlocks, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
