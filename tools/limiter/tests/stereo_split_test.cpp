// The render splits a stereo file's frames into the core's two channels
// and joins them back by the widest form the processor has; that form must
// move every sample where the plain loop does, at every length (the
// remainder after whole groups of four frames too), bits and all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "simd/instruction_set.h"
#include "tools/limiter/stereo_split.h"

namespace limiter_tool {
namespace {

#if defined(__x86_64__) || defined(__i386__)
TEST(StereoSplit, EveryFormMovesEverySampleWhereThePlainLoopDoes) {
    if (!simd::Runs(simd::Form::Avx2)) GTEST_SKIP() << "this processor runs one form only";
    for (int32_t count : {0, 1, 3, 4, 5, 7, 8, 13, 1000, 1027}) {
        SCOPED_TRACE(count);
        std::vector<double> frames(2 * static_cast<size_t>(count) + 2);
        for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<double>(i) + 0.25;
        if (count > 2) frames[3] = std::nan(""), frames[4] = -0.0;
        std::vector<double> left(static_cast<size_t>(count) + 1, -1.0), right(left);
        SplitStereoAvx2(frames.data(), left.data(), right.data(), count);
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(std::memcmp(&left[static_cast<size_t>(i)], &frames[2 * static_cast<size_t>(i)], sizeof(double)), 0);
            EXPECT_EQ(std::memcmp(&right[static_cast<size_t>(i)], &frames[2 * static_cast<size_t>(i) + 1], sizeof(double)), 0);
        }
        EXPECT_EQ(left[static_cast<size_t>(count)], -1.0); // nothing written past the end
        std::vector<double> joined(frames.size(), -1.0);
        JoinStereoAvx2(left.data(), right.data(), joined.data(), count);
        EXPECT_EQ(std::memcmp(joined.data(), frames.data(), 2 * static_cast<size_t>(count) * sizeof(double)), 0);
        EXPECT_EQ(joined[2 * static_cast<size_t>(count)], -1.0);
    }
}
#endif

} // namespace
} // namespace limiter_tool
