// The side-by-side comparison's measures of moving material, where a fault
// would flatter a limiter without any figure looking wrong: cases that do
// not start where the alignment says, a window scan that leaves out the
// end of the stretch or reads past it, a hit louder or quieter than said,
// or a bed that the hit already reaches where the gain is read.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/case_series.h"
#include "analysis/moving_signals.h"
#include "analysis/moving_variants.h"
#include "analysis/test_signals.h"
#include "analysis/worst_window.h"

namespace {

constexpr double Rate = 48000.0;

TEST(MovingMeasures, JoinedCasesStartAtTheirOffsetPastABlockAndKeepTheirGaps) {
    const std::vector<std::vector<double>> cases = {std::vector<double>(100, 0.5), std::vector<double>(250, -0.25),
                                                    std::vector<double>(7, 1.0)};
    // The last offset is over a block: only its place in the block counts.
    const std::vector<size_t> offsets = {0, 37, analysis::SeriesGridSamples + 95};
    constexpr size_t Gap = 500;
    const analysis::CaseSeries s = analysis::JoinCases(cases, offsets, Gap);
    ASSERT_EQ(s.starts.size(), cases.size());
    size_t previousEnd = 0;
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(s.starts[k] % analysis::SeriesGridSamples, offsets[k] % analysis::SeriesGridSamples);
        EXPECT_GE(s.starts[k], previousEnd + Gap);
        for (size_t i = previousEnd; i < s.starts[k]; ++i) ASSERT_EQ(s.signal[i], 0.0) << i;
        for (size_t i = 0; i < cases[k].size(); ++i) ASSERT_EQ(s.signal[s.starts[k] + i], cases[k][i]) << i;
        previousEnd = s.starts[k] + cases[k].size();
    }
    EXPECT_EQ(s.signal.size(), previousEnd + Gap);
}

TEST(MovingMeasures, WorstWindowCoversTheWholeStretchAndNothingOutsideIt) {
    // A clean 100 Hz tone whose gain dips for 20 samples: inside the
    // stretch, the scan must find it even in the part that the hops from
    // the start do not reach; outside, it must not count.
    constexpr double Hz = 100.0;
    constexpr size_t From = 4800, To = From + 10000, Window = 960, Hop = 500;
    const auto tone = [&](size_t dipAt) {
        std::vector<double> s(To + 4800);
        for (size_t i = 0; i < s.size(); ++i) {
            s[i] = 0.5 * std::sin(2.0 * std::numbers::pi * Hz * static_cast<double>(i) / Rate);
            if (i >= dipAt && i < dipAt + 20) s[i] *= 0.9;
        }
        return s;
    };
    const auto worst = [&](size_t dipAt) {
        return analysis::WorstWindowThdDb(tone(dipAt), From, To, Rate, {Hz}, Window, Hop, 2);
    };
    struct Case {
        const char* where;
        size_t dipAt;
        bool counts;
    };
    const Case cases[] = {{"at the start", From, true},
                          {"in the middle", From + 4321, true},
                          // After the last window that starts a whole number of hops in.
                          {"at the end", To - 30, true},
                          {"before the stretch", From - 40, false},
                          {"after the stretch", To + 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        if (c.counts)
            EXPECT_GT(worst(c.dipAt), -60.0);
        else
            EXPECT_LT(worst(c.dipAt), -150.0);
    }
    EXPECT_TRUE(std::isnan(analysis::WorstWindowThdDb(tone(0), From, From + Window - 1, Rate, {Hz}, Window, Hop, 2)));
}

TEST(MovingMeasures, AShortRiseHitPeaksAsSaidOverABedAloneBeforeIt) {
    // The pre-duck is read off the bed PreDuckMs before the hit, so there
    // nothing but the bed may sound; the hit's peak, bed included, is the
    // level the goal's bounds are for.
    const std::vector<double> s = analysis::ShortRiseHit(Rate);
    const size_t hit = analysis::HitSample(Rate, 0);
    const double bed = analysis::DbToAmplitude(analysis::ShortHitBedDb);
    for (size_t i = 0; i < hit; ++i)
        ASSERT_DOUBLE_EQ(s[i], bed * std::sin(2.0 * std::numbers::pi * analysis::ShortHitBedHz * i / Rate)) << i;
    double peak = 0.0;
    for (size_t i = hit; i < s.size(); ++i) peak = std::max(peak, std::fabs(s[i]));
    EXPECT_NEAR(20.0 * std::log10(peak), analysis::CeilingDb + analysis::HitOverDb, 1e-9);
}

} // namespace
