// The plot a render draws: the whole picture whatever else the command
// line asks for.
#include <gtest/gtest.h>

#include "tools/limiter/tests/tool_harness.h"

namespace tool_tests {
namespace {

// --quiet silences the terminal, not the picture: the envelopes are drawn
// as without it, pixel for pixel.
TEST(Plot, QuietDrawsTheSamePicture) {
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0));
    for (const char* quiet : {"", "-q"}) {
        std::vector<std::string> args{"render", folder / "in.wav", folder / "out.wav", "--plot",
                                      folder / (std::string("plot") + quiet + ".png")};
        if (*quiet != '\0') args.push_back(quiet);
        const RunResult run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    EXPECT_EQ(ReadText(folder / "plot-q.png"), ReadText(folder / "plot.png"));
}

} // namespace
} // namespace tool_tests
