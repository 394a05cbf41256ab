// The demo and info commands, and help for every command.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/limiter/tests/tool_harness.h"

namespace tool_tests {
namespace {

TEST(Demo, WritesItsThreeFilesAndLimitsTheTransients) {
    ScratchFolder folder;
    const std::string dir = folder / "fresh/demo"; // created by the demo
    const RunResult run = RunTool({"demo", dir});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("true peak"), std::string::npos) << run.out;

    const Audio input = ReadAudio(dir + "/input.wav");
    const Audio output = ReadAudio(dir + "/output.wav");
    EXPECT_EQ(output.frames(), input.frames());
    double inPeak = 0.0, outPeak = 0.0;
    for (double v : input.samples) inPeak = std::fmax(inPeak, std::fabs(v));
    for (double v : output.samples) outPeak = std::fmax(outPeak, std::fabs(v));
    EXPECT_GT(20.0 * std::log10(inPeak), 2.0); // well over the -1 dBFS threshold
    EXPECT_LE(outPeak, std::pow(10.0, -1.0 / 20.0) + 1e-6);
    EXPECT_TRUE(ReadText(dir + "/plot.png").rfind("\x89PNG\r\n\x1a\n", 0) == 0);
}

TEST(Demo, SameMaterialEveryRun) {
    ScratchFolder folder;
    ASSERT_EQ(RunTool({"demo", folder / "a", "-q"}).status, 0);
    ASSERT_EQ(RunTool({"demo", folder / "b", "-q"}).status, 0);
    // Samples, not bytes: float WAV files carry a time stamp.
    EXPECT_TRUE(ReadAudio(folder / "a/input.wav").samples == ReadAudio(folder / "b/input.wav").samples);
    EXPECT_TRUE(ReadAudio(folder / "a/output.wav").samples == ReadAudio(folder / "b/output.wav").samples);
}

TEST(Info, ShowsNamePinsAndTheNineParameters) {
    const RunResult run = RunTool({"info"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* text : {"\"Limiter\", number 75", "\"Input\"", "\"Output\"", "\"UpDown Threshold\"",
                             "\"Ratio X:1\"", "\"Brickwall Limiter\"", "\"Release [ms]\"", "\"Lookahead Time [ms]\"",
                             "\"Threshold [dB]\"", "\"Input Gain [dB]\"", "\"Block Time [ms] (debug)\"", "\"Bypass\"",
                             "\"Pin Type\"", "-60 to 10"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
}

TEST(Help, EveryCommandHasHelp) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"render", "--help"}, {"demo", "--help"}, {"info", "--help"}}) {
        const RunResult run = RunTool(args);
        EXPECT_EQ(run.status, 0) << testing::PrintToString(args);
        EXPECT_NE(run.out.find("Usage"), std::string::npos) << run.out;
    }
}

} // namespace
} // namespace tool_tests
