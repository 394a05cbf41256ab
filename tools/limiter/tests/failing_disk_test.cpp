// A disk that fails under the render (full, or an error flushing or closing
// a file): the render fails with one line naming the file, and nothing is
// half-written: no temporary survives, and an existing OUTPUT and plot keep
// their bytes, whichever of the two files failed and at which step.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/limiter/tests/tool_harness.h"

namespace tool_tests {
namespace {

struct DiskFault {
    const char* name;
    const char* call;     // the call that fails
    const char* file;     // on the temporary of this file
    const char* mentions; // words of the message
    double seconds = 0.5; // of stereo input
};

const DiskFault Faults[] = {
    {"PlotWriteFails", "write", "plot.png", "cannot write the plot: No space left on device"},
    {"PlotFlushFails", "fsync", "plot.png", "cannot finish writing"},
    {"OutputWriteFails", "write", "out.wav", "write error: System error : No space left on device"},
    {"OutputFlushFails", "fsync", "out.wav", "cannot finish writing"},
    {"OutputCloseFails", "close", "out.wav", "cannot finish writing"},
    // Long enough that the output is flushed while it is rendered: that
    // flush alone hears of the error.
    {"OutputFlushFailsWhileRendering", "fsync-once", "out.wav", "cannot finish writing: Input/output error", 30.0},
};

void PrintTo(const DiskFault& f, std::ostream* os) { *os << f.name; }

class FailingDisk : public testing::TestWithParam<DiskFault> {};

TEST_P(FailingDisk, FailsAndLeavesTheFolderAsItWas) {
    const DiskFault& fault = GetParam();
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, fault.seconds));
    WriteText(folder / "out.wav", "the previous output");
    WriteText(folder / "plot.png", "the previous plot");
    // The temporary of NAME is .NAME.XXXXXX.part; the final name never is.
    const std::string temporaryOf = "/." + std::string(fault.file) + ".";

    const RunResult run = RunTool({"render", folder / "in.wav", folder / "out.wav", "--plot", folder / "plot.png"},
                                  FailingCall(fault.call, temporaryOf));

    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("limiter: " + (folder / fault.file) + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(fault.mentions), std::string::npos) << run.err;
    std::vector<std::string> entries = folder.Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"in.wav", "out.wav", "plot.png"}));
    EXPECT_EQ(ReadText(folder / "out.wav"), "the previous output");
    EXPECT_EQ(ReadText(folder / "plot.png"), "the previous plot");
}

INSTANTIATE_TEST_SUITE_P(Render, FailingDisk, testing::ValuesIn(Faults),
                         [](const testing::TestParamInfo<DiskFault>& info) { return std::string(info.param.name); });

// The shim itself: without a fault the same render succeeds, so the
// failures above are the faults' doing.
TEST(FailingDisk, RenderSucceedsWithTheShimAndNoFault) {
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.2));
    const RunResult run = RunTool({"render", folder / "in.wav", folder / "out.wav", "--plot", folder / "plot.png"},
                                  FailingCall("write", "/no-such-file-is-written/"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadAudio(folder / "out.wav").frames(), 9600u);
}

} // namespace
} // namespace tool_tests
