// The core's channels share one gain: each frame is judged by its loudest
// channel, and every channel gets that frame's gain. With the gain shared,
// the laws below hold bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/limiter.h"

namespace {

constexpr int32_t Rate = 48000;
constexpr int32_t Frames = 24000;

// A sine whose level alternates every 2400 samples (50 ms) between full and a quarter. At
// amplitude 2.0 the quiet stretches peak near 0.5, under the -1 dB ceiling, so the gain has to
// both fall and recover. The step is in radians per sample.
std::vector<double> Loud(double amplitude, double step) {
    std::vector<double> v(Frames);
    for (int32_t i = 0; i < Frames; ++i) {
        const double burst = (i / 2400) % 2 == 0 ? 1.0 : 0.25;
        v[i] = amplitude * burst * std::sin(step * i);
    }
    return v;
}

// Runs the channels through one prepared limiter in host buffers of `buffer`.
std::vector<std::vector<double>> Limit(std::vector<std::vector<double>> channels, int32_t buffer) {
    limiter_core::Limiter l;
    l.setSampleRate(Rate);
    // Samples are in units where 1.0 is full scale, which lets the ceiling below be compared with
    // them directly.
    l.setFullScale(1.0);
    l.prepare(Rate, limiter_core::Reservation{static_cast<int32_t>(channels.size())});
    std::vector<std::vector<double>> out(channels.size(), std::vector<double>(Frames));
    std::vector<const double*> in(channels.size());
    std::vector<double*> to(channels.size());
    for (int32_t start = 0; start < Frames; start += buffer) {
        // The last buffer may be short: with 512, 46 full buffers cover 23552 frames and 448
        // remain.
        const int32_t n = Frames - start < buffer ? Frames - start : buffer;
        for (size_t c = 0; c < channels.size(); ++c) {
            in[c] = channels[c].data() + start;
            to[c] = out[c].data() + start;
        }
        l.process(in.data(), to.data(), n);
    }
    return out;
}

// Stricter than comparing values, since 0.0 and -0.0 differ here. Sizes are compared first so that
// memcmp stays inside both arrays.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(LinkedChannels, ASilentPartnerLeavesTheMonoResult) {
    const std::vector<double> left = Loud(2.0, 0.05);
    const auto mono = Limit({left}, 512);
    const auto stereo = Limit({left, std::vector<double>(Frames, 0.0)}, 512);
    EXPECT_TRUE(SameBits(stereo[0], mono[0]));
    for (double v : stereo[1]) ASSERT_EQ(v, 0.0);
}

TEST(LinkedChannels, AChannelAtHalfTheLevelComesOutAtExactlyHalf) {
    const std::vector<double> left = Loud(2.0, 0.05);
    std::vector<double> right(Frames);
    // Halving a double only lowers its exponent, so at these levels it loses nothing, and halving
    // before a shared gain must equal halving after it.
    for (int32_t i = 0; i < Frames; ++i) right[i] = 0.5 * left[i];
    for (int32_t buffer : {1, 96, 4096}) {
        const auto out = Limit({left, right}, buffer);
        std::vector<double> halfLeft(Frames);
        for (int32_t i = 0; i < Frames; ++i) halfLeft[i] = 0.5 * out[0][i];
        EXPECT_TRUE(SameBits(out[1], halfLeft)) << buffer;
    }
}

TEST(LinkedChannels, TheLouderChannelSetsTheGainWhicheverSideItIs) {
    const std::vector<double> loud = Loud(2.0, 0.05);
    // At 0.3 this channel would never reach the ceiling alone; any reduction it gets comes from
    // its partner.
    const std::vector<double> quiet = Loud(0.3, 0.021);
    const auto a = Limit({loud, quiet}, 512);
    const auto b = Limit({quiet, loud}, 512);
    EXPECT_TRUE(SameBits(a[0], b[1]));
    EXPECT_TRUE(SameBits(a[1], b[0]));
    // The default threshold of -1 dB, about 0.891; the 1e-12 below allows for rounding only.
    const double ceiling = std::pow(10.0, -1.0 / 20.0);
    for (const auto& channel : a)
        for (double v : channel) ASSERT_LE(std::fabs(v), ceiling + 1e-12);
}

} // namespace
