// The loudness meter against libebur128 on the same streams: program-like
// noise at common channel counts and rates, fed in awkward pieces, and the
// gates (silence, a stream under -70 LUFS, a loud part that gates out a
// quiet one). Two meters fed side by side end as each would alone,
// and every form of the filter ends with the same bits.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "simd/instruction_set.h"
#include "tools/limiter/k_weighting_lanes.h"
#include "tools/limiter/loudness_meter.h"

namespace limiter_tool {
namespace {

// Rounding apart, the two must agree: the summary prints hundredths.
constexpr double ToleranceLu = 1e-9;

struct Stream {
    int channels;
    int rate;
    std::vector<double> samples;
};

// Noise under a swell, a different level per channel, with a quiet part.
Stream Program(int channels, int rate, double seconds, double level) {
    Stream s{channels, rate, {}};
    const auto frames = static_cast<int64_t>(seconds * rate);
    s.samples.resize(static_cast<size_t>(frames * channels));
    std::mt19937 random(static_cast<unsigned>(channels * 1000 + rate));
    for (int64_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / rate;
        const double swell = 0.5 + 0.5 * std::sin(2.0 * M_PI * 0.7 * t);
        const double quiet = t > seconds * 0.6 && t < seconds * 0.8 ? 0.01 : 1.0;
        for (int c = 0; c < channels; ++c) {
            const double noise = random() / 2147483648.0 - 1.0;
            s.samples[static_cast<size_t>(f * channels + c)] = level * swell * quiet * noise / (1.0 + 0.3 * c);
        }
    }
    return s;
}

double Libebur128Lufs(const Stream& s) {
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(static_cast<unsigned>(s.channels), static_cast<unsigned long>(s.rate), EBUR128_MODE_I),
        [](ebur128_state* p) { ebur128_destroy(&p); });
    ebur128_add_frames_double(state.get(), s.samples.data(), s.samples.size() / static_cast<size_t>(s.channels));
    double lufs = 0.0;
    ebur128_loudness_global(state.get(), &lufs);
    return lufs;
}

double OursLufs(const Stream& s, int64_t piece) {
    LoudnessMeter meter(s.channels, s.rate);
    const auto frames = static_cast<int64_t>(s.samples.size()) / s.channels;
    for (int64_t f = 0; f < frames; f += piece)
        meter.Add(s.samples.data() + f * s.channels, std::min(piece, frames - f));
    return meter.IntegratedLufs();
}

TEST(LoudnessMeter, AgreesWithLibebur128OnProgram) {
    struct Case {
        int channels, rate;
        double level;
    };
    const Case cases[] = {{1, 48000, 0.9},  {2, 48000, 0.5}, {2, 44100, 0.9}, {2, 96000, 0.2},
                          {2, 8000, 0.9},   {4, 48000, 0.5}, {5, 48000, 0.5}, {6, 48000, 0.5},
                          {8, 48000, 0.5},  {2, 48000, 0.001}};
    for (const Case& c : cases) {
        const Stream s = Program(c.channels, c.rate, 3.3, c.level);
        const double reference = Libebur128Lufs(s);
        ASSERT_TRUE(std::isfinite(reference));
        for (int64_t piece : {int64_t{1}, int64_t{37}, int64_t{8192}, int64_t{1} << 20})
            EXPECT_NEAR(OursLufs(s, piece), reference, ToleranceLu)
                << c.channels << " channels at " << c.rate << " Hz, level " << c.level << ", pieces of " << piece;
    }
}

TEST(LoudnessMeter, GatesLikeLibebur128) {
    // Silence, a stream under the absolute gate, and one shorter than a block.
    const Stream silence{2, 48000, std::vector<double>(2 * 48000 * 2, 0.0)};
    EXPECT_EQ(OursLufs(silence, 4096), -HUGE_VAL);
    const Stream faint = Program(2, 48000, 2.0, 1e-4);
    EXPECT_EQ(Libebur128Lufs(faint), -HUGE_VAL);
    EXPECT_EQ(OursLufs(faint, 4096), -HUGE_VAL);
    const Stream brief = Program(1, 48000, 0.39, 0.9);
    EXPECT_EQ(OursLufs(brief, 4096), -HUGE_VAL);
    // The unused fourth channel of six counts for nothing.
    Stream lfe{6, 48000, std::vector<double>(6 * 48000, 0.0)};
    for (size_t f = 0; f < 48000; ++f) lfe.samples[f * 6 + 3] = 0.9 * std::sin(0.1 * static_cast<double>(f));
    EXPECT_EQ(OursLufs(lfe, 4096), -HUGE_VAL);
}

TEST(LoudnessMeter, SideBySideEndsBitForBitAsEachAlone) {
    // A mono render's input and output: two streams of one channel, the
    // second with digital silence in it, where the filters decay towards
    // subnormal numbers; one pair starts apart (the first already fed).
    for (int rate : {48000, 44100}) {
        const Stream first = Program(1, rate, 3.3, 0.9);
        Stream second = Program(1, rate, 3.3, 0.3);
        std::fill(second.samples.begin() + rate / 2, second.samples.begin() + 2 * rate, 0.0);
        const auto frames = static_cast<int64_t>(first.samples.size());
        for (int64_t head : {int64_t{0}, int64_t{1000}})
            for (int64_t piece : {int64_t{1}, int64_t{37}, int64_t{4800}, int64_t{32768}}) {
                LoudnessMeter a(1, rate), b(1, rate), aloneA(1, rate), aloneB(1, rate);
                a.Add(first.samples.data(), head);
                aloneA.Add(first.samples.data(), head);
                for (int64_t f = 0; f < frames - head; f += piece) {
                    const int64_t n = std::min(piece, frames - head - f);
                    LoudnessMeter::AddSideBySide(a, first.samples.data() + head + f, b, second.samples.data() + f, n);
                    aloneA.Add(first.samples.data() + head + f, n);
                    aloneB.Add(second.samples.data() + f, n);
                }
                const std::string where =
                    std::to_string(rate) + " Hz, head " + std::to_string(head) + ", pieces of " + std::to_string(piece);
                EXPECT_EQ(a.IntegratedLufs(), aloneA.IntegratedLufs()) << where;
                EXPECT_EQ(b.IntegratedLufs(), aloneB.IntegratedLufs()) << where;
            }
    }
}

// Fed side by side, a meter ends its pieces where the caller says, each
// meter at its own places (a render's input read by read, its output chunk
// by chunk); it must end with the bits it has when fed alone in just those
// pieces. One and two channels, pieces of awkward lengths across steps.
TEST(LoudnessMeter, SideBySideInItsOwnPiecesEndsAsFedAlone) {
    for (int channels : {1, 2}) {
        const int rate = 48000;
        const Stream first = Program(channels, rate, 4.1, 0.9);
        Stream second = Program(channels, rate, 4.1, 0.4);
        std::fill(second.samples.begin() + rate, second.samples.begin() + 2 * rate * channels, 0.0);
        const auto frames = static_cast<int64_t>(first.samples.size()) / channels;
        LoudnessMeter a(channels, rate), b(channels, rate), aloneA(channels, rate), aloneB(channels, rate);
        std::mt19937 random(7);
        int64_t pieceA = 0, pieceB = 0; // where each alone meter's piece began
        for (int64_t f = 0; f < frames;) {
            const int64_t n = std::min<int64_t>(frames - f, 1 + static_cast<int64_t>(random() % 9000));
            const LoudnessMeter::PiecesEnd ends = {random() % 3 == 0, random() % 2 == 0};
            LoudnessMeter::AddSideBySide(a, first.samples.data() + f * channels, b, second.samples.data() + f * channels,
                                         n, ends);
            f += n;
            if (ends.first || f == frames) {
                aloneA.Add(first.samples.data() + pieceA * channels, f - pieceA);
                pieceA = f;
            }
            if (ends.second || f == frames) {
                aloneB.Add(second.samples.data() + pieceB * channels, f - pieceB);
                pieceB = f;
            }
        }
        EXPECT_EQ(a.IntegratedLufs(), aloneA.IntegratedLufs()) << channels << " channels";
        EXPECT_EQ(b.IntegratedLufs(), aloneB.IntegratedLufs()) << channels << " channels";
        EXPECT_GT(a.IntegratedLufs(), b.IntegratedLufs());
    }
}

// The meter runs the widest form of its filter the processor has; the
// AVX2 form must end with the baseline's bits, on interleaved pairs and on
// two streams, through silence where the state decays towards subnormals.
#if defined(__x86_64__) || defined(__i386__)
TEST(KWeightingForms, EveryFormEndsWithTheSameBits) {
    if (!simd::Runs(simd::Form::Avx2)) GTEST_SKIP() << "this processor runs one form only";
    Stream s = Program(2, 48000, 2.0, 0.9);
    std::fill(s.samples.begin() + 48000, s.samples.begin() + 80000, 0.0);
    const auto frames = static_cast<int64_t>(s.samples.size()) / 2;
    std::vector<double> left(static_cast<size_t>(frames)), right(left.size());
    for (int64_t f = 0; f < frames; ++f) {
        left[static_cast<size_t>(f)] = s.samples[static_cast<size_t>(2 * f)];
        right[static_cast<size_t>(f)] = s.samples[static_cast<size_t>(2 * f + 1)];
    }
    // The K-weighting at 48 kHz (BS.1770's two stages as one section).
    const KWeighting k = {{1.53512485958697, -5.76194590858032, 8.11691004925258, -5.08848181111208,
                           1.19839281085285},
                          {1.0, -3.68070674801639, 5.08704524797113, -3.13154635144673, 0.72520888847787}};
    const auto same = [](const KLanes<KPair>& a, const KLanes<KPair>& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    KLanes<KPair> baseline{}, wide{};
    KWeightLanes(k, InterleavedPair{s.samples.data(), 2}, baseline, frames);
    KWeightAvx2(k, InterleavedPair{s.samples.data(), 2}, wide, frames);
    EXPECT_TRUE(same(baseline, wide));
    EXPECT_GT(baseline.squares[0], 0.0);
    EXPECT_TRUE(std::isfinite(baseline.squares[1]));
    KLanes<KPair> baselineStreams{}, wideStreams{};
    KWeightLanes(k, StreamPair{{left.data(), right.data()}}, baselineStreams, frames);
    KWeightAvx2(k, StreamPair{{left.data(), right.data()}}, wideStreams, frames);
    EXPECT_TRUE(same(baselineStreams, wideStreams));
    EXPECT_TRUE(same(baseline, baselineStreams));
}
#endif

} // namespace
} // namespace limiter_tool
