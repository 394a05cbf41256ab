// A float file may hold NaN and infinities, which no limiter can hold a
// ceiling over: the render puts silence in their place, says how many
// there were and where the first was, and writes only finite samples.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tools/limiter/tests/tool_harness.h"

namespace tool_tests {
namespace {

TEST(NonFiniteInput, RenderedAsSilenceAndReported) {
    ScratchFolder folder;
    Audio input = LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1.0);
    constexpr size_t FirstFrame = 24000;
    const double inf = std::numeric_limits<double>::infinity();
    // Frame, channel, value: the first in the second channel.
    const std::vector<std::tuple<size_t, int, double>> planted{
        {FirstFrame, 1, inf}, {FirstFrame + 100, 0, -inf}, {FirstFrame + 2000, 1, std::nan("")}};
    for (const auto& [frame, channel, value] : planted) input.samples[frame * 2 + channel] = value;
    WriteAudio(folder / "in.wav", input);
    for (const char* type : {"wav", "flac"}) { // float samples, and an integer file
        const std::string out = folder / (std::string("out.") + type);
        const RunResult run = RunTool({"render", folder / "in.wav", out});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string where = "3 input samples are not a number or infinite, the first at 0.500 s (frame 24000, "
                                  "channel 2); silence in their place";
        EXPECT_EQ(run.err, "limiter: warning: " + (folder / "in.wav") + ": " + where + "\n");
        EXPECT_NE(run.out.find("not finite        " + where), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("inf "), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("nan"), std::string::npos) << run.out;
        const Audio output = ReadAudio(out);
        ASSERT_EQ(output.frames(), input.frames());
        for (double v : output.samples) ASSERT_TRUE(std::isfinite(v)) << type;
        for (const auto& [frame, channel, value] : planted) EXPECT_EQ(output.samples[frame * 2 + channel], 0.0) << type;
    }
}

} // namespace
} // namespace tool_tests
