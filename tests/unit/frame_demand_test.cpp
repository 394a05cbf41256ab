// The quiet level against the demand it stands in for: for every
// threshold the settings admit, in steps finer than any control's, a peak
// at the quiet level is not over, and one a hair above the threshold's
// level is: the shortcut skips only what DemandFor would call quiet, and
// its margin is a hair, not a gulf that would leave the logarithm taken.
#include <gtest/gtest.h>

#include <cmath>

#include "core/frame_demand.h"
#include "core/repeatable_math.h"
#include "core/settings.h"

using limiter_core::DbPerDecade;
using limiter_core::DemandFor;
using limiter_core::QuietPeakFor;

TEST(QuietPeak, EveryPeakUnderItIsNotOverAndItSitsJustUnderTheThreshold) {
    constexpr double step = 0.001; // dB
    for (double threshold = BoundsOf(limiter_core::Setting::Threshold).minimum;
         threshold <= BoundsOf(limiter_core::Setting::Threshold).maximum; threshold += step) {
        const double quiet = QuietPeakFor(threshold);
        for (bool brickwall : {true, false}) {
            EXPECT_FALSE(DemandFor(quiet, threshold, brickwall, DefaultOf(limiter_core::Setting::Ratio)).over)
                << threshold;
            EXPECT_FALSE(
                DemandFor(std::nextafter(quiet, 0.0), threshold, brickwall, DefaultOf(limiter_core::Setting::Ratio))
                    .over)
                << threshold;
        }
        const double level = Pow10(threshold / DbPerDecade);
        EXPECT_TRUE(DemandFor(level * (1.0 + 0x1p-18), threshold, true, DefaultOf(limiter_core::Setting::Ratio)).over)
            << threshold;
        EXPECT_GT(quiet, level * (1.0 - 0x1p-18)) << threshold;
    }
}
