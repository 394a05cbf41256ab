// The tool in a pipe: `-` reads standard input and writes standard output,
// the summary moves to standard error, and the audio that comes out of a
// pipe from and to ffmpeg is the audio a render of the files gives.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/limiter/tests/tool_harness.h"

namespace tool_tests {
namespace {

bool HaveFfmpeg() { return RunShell("ffmpeg -version").status == 0; }

TEST(Pipe, FromAndToFfmpegGivesTheFileRendersAudio) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0));
    const RunResult direct = RunTool({"render", folder / "in.wav", folder / "direct.wav", "-q"});
    ASSERT_EQ(direct.status, 0) << direct.err;

    const RunResult piped = RunShell("set -e; ffmpeg -v error -i '" + folder / "in.wav" +
                                     "' -f wav - | \"$LIMITER\" render - - | ffmpeg -v error -f au -i - '" +
                                     folder / "piped.wav" + "'");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, "");
    // The summary, on standard error, and nothing else there.
    EXPECT_EQ(piped.err.rfind("96000 frames, 2 channels at 48000 Hz", 0), 0u) << piped.err;
    EXPECT_NE(piped.err.find("latency"), std::string::npos) << piped.err;
    const Audio fromPipe = ReadAudio(folder / "piped.wav"), fromFile = ReadAudio(folder / "direct.wav");
    ASSERT_EQ(fromPipe.frames(), fromFile.frames());
    EXPECT_TRUE(fromPipe.samples == fromFile.samples);
}

// Each end alone, and a plot drawn from a stream of unknown length.
TEST(Pipe, StandardInputToAFileAndAFileToStandardOutput) {
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(1, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0));
    ASSERT_EQ(RunTool({"render", folder / "in.wav", folder / "direct.wav", "-q"}).status, 0);

    const RunResult in = RunShell("cat '" + folder / "in.wav" + "' | \"$LIMITER\" render - '" + folder / "from-stdin.wav" +
                                  "' --plot '" + folder / "plot.png" + "'");
    ASSERT_EQ(in.status, 0) << in.err;
    EXPECT_NE(in.out.find("44100 frames, 1 channel at 44100 Hz"), std::string::npos) << in.out;
    EXPECT_EQ(in.err, "");
    EXPECT_TRUE(ReadAudio(folder / "from-stdin.wav").samples == ReadAudio(folder / "direct.wav").samples);
    EXPECT_EQ(ReadText(folder / "plot.png").rfind("\x89PNG", 0), 0u);

    const RunResult out = RunShell("\"$LIMITER\" render '" + folder / "in.wav" + "' - > '" + folder / "to-stdout.au" + "'");
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_NE(out.err.find("44100 frames"), std::string::npos) << out.err;
    const Audio au = ReadAudio(folder / "to-stdout.au");
    EXPECT_EQ(au.format, SF_FORMAT_AU | SF_FORMAT_PCM_24);
    EXPECT_TRUE(au.samples == ReadAudio(folder / "direct.wav").samples);
}

TEST(Pipe, WhatCannotComeFromAPipeIsRefused) {
    ScratchFolder folder;
    WriteAudio(folder / "in.flac", LoudMaterial(1, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.5));
    const RunResult flac = RunShell("cat '" + folder / "in.flac" + "' | \"$LIMITER\" render - '" + folder / "o.wav" + "'");
    EXPECT_EQ(flac.status, 1);
    EXPECT_EQ(flac.err.rfind("limiter: -: standard input is not audio that libsndfile can read from a pipe", 0), 0u)
        << flac.err;
    const RunResult loudness =
        RunShell("\"$LIMITER\" render '" + folder / "in.flac" + "' - --loudness -16 > /dev/null");
    EXPECT_EQ(loudness.status, 2);
    EXPECT_NE(loudness.err.find("--loudness renders more than once"), std::string::npos) << loudness.err;
    EXPECT_FALSE(FileExists(folder / "o.wav"));
}

} // namespace
} // namespace tool_tests
