// The plot's columns: the lowest and highest value of each stretch of time,
// exact when the stream is as long as expected, and still within the
// columns (stretches merged, nothing dropped) when it runs on for longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tools/limiter/column_series.h"

namespace tool_tests {
namespace {

using limiter_tool::ColumnSeries;

// A ramp of values up and down, one per frame: frame f holds f % 7 - 3.
float ValueAt(int64_t frame) { return static_cast<float>(frame % 7 - 3); }

struct Stream {
    const char* name;
    int64_t expectedFrames;
    int64_t frames;         // what arrives
    int64_t framesPerValue; // one Add per this many frames
};

const Stream Streams[] = {
    {"AsExpected", 1000, 1000, 1},
    {"ShorterThanExpected", 1000, 400, 1},
    {"ThreeTimesLonger", 1000, 3000, 1},
    {"UnknownLengthRunsLong", 0, 100000, 1},
    {"WindowsWiderThanColumns", 50, 50, 8},
    {"WindowsOutrunTheColumns", 100, 1000, 8},
};

TEST(ColumnSeries, EveryColumnHoldsTheExtremesOfItsStretch) {
    constexpr int Columns = 100;
    for (const Stream& s : Streams) {
        ColumnSeries series(s.expectedFrames, Columns);
        for (int64_t f = 0; f < s.frames; f += s.framesPerValue)
            series.Add(f, std::min(s.framesPerValue, s.frames - f), ValueAt(f));
        const int64_t per = series.framesPerColumn();
        ASSERT_LE(series.highs().size(), size_t{Columns}) << s.name;
        ASSERT_EQ(series.highs().size(), static_cast<size_t>((s.frames + per - 1) / per)) << s.name;
        for (size_t c = 0; c < series.highs().size(); ++c) {
            float low = HUGE_VALF, high = -HUGE_VALF;
            // Every value whose frames overlap the column's stretch.
            for (int64_t f = 0; f < s.frames; f += s.framesPerValue) {
                const int64_t last = std::min(f + s.framesPerValue, s.frames) - 1;
                if (last < static_cast<int64_t>(c) * per || f >= static_cast<int64_t>(c + 1) * per) continue;
                low = std::min(low, ValueAt(f));
                high = std::max(high, ValueAt(f));
            }
            EXPECT_EQ(series.lows()[c], low) << s.name << " column " << c;
            EXPECT_EQ(series.highs()[c], high) << s.name << " column " << c;
        }
    }
}

} // namespace
} // namespace tool_tests
