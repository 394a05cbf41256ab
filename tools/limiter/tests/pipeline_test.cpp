// The render's pipeline reads, limits, writes and measures on threads of
// their own, or all on one when the process has one processor: either way,
// and with --quiet measuring nothing, the same bytes reach the file, and
// the summary reads the same. With processors to spare, lanes measure the
// true-peak detector ahead of the limiter, one to three of them by the
// processors there are, for one linked limiter or one per channel: any
// number writes the same file.
#include <gtest/gtest.h>

#include <sched.h>
#include <sndfile.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tools/limiter/tests/tool_harness.h"

namespace tool_tests {
namespace {

// The summary without its speed line, which differs from run to run.
std::string WithoutSpeed(const std::string& summary) {
    std::istringstream lines(summary);
    std::string line, kept;
    while (std::getline(lines, line))
        if (line.rfind("real-time factor", 0) != 0) kept += line + "\n";
    return kept;
}

bool HaveTaskset() { return std::system("taskset -c 0 true >/dev/null 2>&1") == 0; }

// The first `count` processors this process may run on, as taskset takes
// them ("3,5"), or "" when there are fewer.
std::string FirstProcessors(int count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "";
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; ++cpu)
        if (CPU_ISSET(cpu, &set)) {
            list += (list.empty() ? "" : ",") + std::to_string(cpu);
            --count;
        }
    return count == 0 ? list : "";
}

TEST(Pipeline, OneProcessorManyAndQuietWriteTheSameFile) {
    if (!HaveTaskset()) GTEST_SKIP() << "taskset is not installed";
    ScratchFolder folder;
    // Many chunks, an end that is no whole chunk, and limiting throughout;
    // linked, one limiter takes every channel's points, unlinked each its own.
    for (int channels : {1, 2, 6}) {
        const std::string in = folder / ("in" + std::to_string(channels) + ".wav");
        WriteAudio(in, LoudMaterial(channels, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.7));
        for (const bool unlinked : {false, true}) {
            if (channels == 1 && unlinked) continue; // the same one limiter
            SCOPED_TRACE(std::to_string(channels) + (unlinked ? " channels, unlinked" : " channels, linked"));
            const std::vector<std::string> settings =
                unlinked ? std::vector<std::string>{"--unlinked", "--threshold", "-6"}
                         : std::vector<std::string>{"--threshold", "-6"};
            const auto render = [&](std::vector<std::string> arguments) {
                arguments.insert(arguments.begin() + 1, settings.begin(), settings.end());
                return RunTool(arguments);
            };
            const RunResult many = render({"render", in, folder / "many.wav"});
            ASSERT_EQ(many.status, 0) << many.err;
            const RunResult quiet = render({"render", "--quiet", in, folder / "quiet.wav"});
            ASSERT_EQ(quiet.status, 0) << quiet.err;
            EXPECT_EQ(quiet.out, "");
            const std::string bytes = ReadText(folder / "many.wav");
            EXPECT_EQ(ReadText(folder / "quiet.wav"), bytes);
            // One processor: no lane measures ahead; two and three: one and two do.
            for (int processors : {1, 2, 3}) {
                const std::string cpus = FirstProcessors(processors);
                if (cpus.empty()) continue; // a machine with fewer
                SCOPED_TRACE("on processors " + cpus);
                const std::string few = "taskset -c " + cpus + " " LIMITER_TOOL_PATH " render " +
                                        (unlinked ? "--unlinked " : "") + "--threshold -6 " + in + " " +
                                        folder / "few.wav" + " >" + folder / "few.txt" + " 2>&1";
                ASSERT_EQ(std::system(few.c_str()), 0) << ReadText(folder / "few.txt");
                EXPECT_EQ(ReadText(folder / "few.wav"), bytes);
                EXPECT_EQ(WithoutSpeed(ReadText(folder / "few.txt")), WithoutSpeed(many.out));
            }
        }
    }
}

// A float file carries no peak chunk, whose time stamp and tie-broken peak
// positions would differ from run to run and with how the file was split
// into writes: the same render is the same bytes, on any processors.
TEST(Pipeline, AFloatFileIsTheSameBytesFromRunToRunAndOnOneProcessor) {
    if (!HaveTaskset()) GTEST_SKIP() << "taskset is not installed";
    ScratchFolder folder;
    const std::string in = folder / "in.wav";
    WriteAudio(in, LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2.7));
    const RunResult first = RunTool({"render", "--threshold", "-6", in, folder / "first.wav"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string bytes = ReadText(folder / "first.wav");
    EXPECT_EQ(bytes.find("PEAK"), std::string::npos) << "the file has a peak chunk";
    // A second later, so that a time stamp would differ.
    ASSERT_EQ(std::system("sleep 1"), 0);
    const std::string one = "taskset -c " + FirstProcessors(1) + " " LIMITER_TOOL_PATH " render --threshold -6 " +
                            in + " " + folder / "one.wav" + " >" + folder / "one.txt" + " 2>&1";
    ASSERT_EQ(std::system(one.c_str()), 0) << ReadText(folder / "one.txt");
    EXPECT_TRUE(ReadText(folder / "one.wav") == bytes) << "the render on one processor wrote other bytes";
}

} // namespace
} // namespace tool_tests
