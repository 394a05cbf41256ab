// Log10 and Pow10 replace the runtime's log10 and pow in the gain path, so
// they must be as accurate as the runtime's, exact where the runtime is,
// and defined at the edges the engine can reach (silence, infinities, NaN).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/repeatable_math.h"

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

// Distance in units in the last place between two finite doubles of one sign.
int64_t UlpDistance(double a, double b) {
    int64_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    return ia > ib ? ia - ib : ib - ia;
}

TEST(RepeatableMath, ExactWhereTheResultIsRepresentable) {
    for (int k = -10; k <= 22; ++k) {
        const double power = std::pow(10.0, k); // exact for these k in every runtime
        EXPECT_EQ(Log10(power), k) << k;
        if (k >= 0) {
            EXPECT_EQ(Pow10(k), power) << k;
        }
    }
    EXPECT_EQ(Log10(1.0), 0.0);
    EXPECT_EQ(Pow10(0.0), 1.0);
}

TEST(RepeatableMath, EdgesOfTheDomain) {
    EXPECT_EQ(Log10(0.0), -Inf);
    EXPECT_EQ(Log10(Inf), Inf);
    EXPECT_TRUE(std::isnan(Log10(-1.0)));
    EXPECT_TRUE(std::isnan(Log10(std::nan(""))));
    EXPECT_NEAR(Log10(std::numeric_limits<double>::denorm_min()), -323.3062153431158, 1e-12);
    EXPECT_EQ(Pow10(-Inf), 0.0);
    EXPECT_EQ(Pow10(-400.0), 0.0);
    EXPECT_EQ(Pow10(Inf), Inf);
    EXPECT_EQ(Pow10(400.0), Inf);
    EXPECT_TRUE(std::isnan(Pow10(std::nan(""))));
    EXPECT_GT(Pow10(-323.5), 0.0); // the subnormal range is reached, not cut off
}

// Within three units in the last place of the runtime (each is within about
// one and a half of the exact value) over the range of
// levels and gains the limiter uses (-200 dB to +60 dB, peaks 1e-10 to 1e3).
TEST(RepeatableMath, AgreesWithTheRuntimeToTheLastBits) {
    uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = static_cast<double>(state >> 11) / 9007199254740992.0;
        const double peak = std::ldexp(1.0 + u, static_cast<int>(state % 44) - 34);
        EXPECT_LE(UlpDistance(Log10(peak), std::log10(peak)), 3) << peak;
        const double db = -200.0 + 260.0 * u;
        EXPECT_LE(UlpDistance(Pow10(db / 20.0), std::pow(10.0, db / 20.0)), 3) << db;
    }
}

} // namespace
