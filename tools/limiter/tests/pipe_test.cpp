// `-` as INPUT and OUTPUT: the tool in a pipe, from and to ffmpeg and in
// every container it writes, with the same samples and format as a render
// from file to file, and nothing on standard output but the audio.
#include <gtest/gtest.h>
#include <signal.h>

#include "tools/limiter/tests/tool_harness.h"

namespace tool_tests {
namespace {

// Single quotes for bash.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Renders `in` file to file, as the reference a pipe must match.
void RenderFile(const std::string& in, const std::string& out) {
    const RunResult run = RunTool({"render", in, out, "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
}

class PipeFfmpeg : public testing::Test {
protected:
    void SetUp() override {
        if (!HasProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        WriteAudio(folder / "in.wav", LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3.0));
        RenderFile(folder / "in.wav", folder / "reference.wav");
    }
    ScratchFolder folder;
};

TEST_F(PipeFfmpeg, FromFfmpeg) {
    const RunResult run = RunShell("ffmpeg -v error -i " + Quoted(folder / "in.wav") + " -f wav - | \"$LIMITER\" render - " +
                                   Quoted(folder / "out.wav"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("sample peak"), std::string::npos) << run.out;
    EXPECT_EQ(ReadAudio(folder / "out.wav").samples, ReadAudio(folder / "reference.wav").samples);
}

TEST_F(PipeFfmpeg, ToFfmpeg) {
    const RunResult run = RunShell("\"$LIMITER\" render " + Quoted(folder / "in.wav") + " - 2>" +
                                   Quoted(folder / "summary.txt") + " | ffmpeg -v error -i - " +
                                   Quoted(folder / "out.wav"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(ReadText(folder / "summary.txt").find("sample peak"), std::string::npos)
        << "the summary goes to standard error";
    EXPECT_EQ(ReadAudio(folder / "out.wav").samples, ReadAudio(folder / "reference.wav").samples);
}

// Both ends at once, from ffmpeg through the tool into ffmpeg: only the
// summary on standard error, and the audio of the file render.
TEST_F(PipeFfmpeg, FromAndToFfmpeg) {
    const RunResult run = RunShell("ffmpeg -v error -i " + Quoted(folder / "in.wav") + " -f wav - | \"$LIMITER\" render - - | "
                                   "ffmpeg -v error -i - " + Quoted(folder / "out.wav"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("144000 frames, 2 channels at 48000 Hz", 0), 0u) << run.err;
    EXPECT_EQ(ReadAudio(folder / "out.wav").samples, ReadAudio(folder / "reference.wav").samples);
}

struct Container {
    const char* name;
    const char* extension;
    int format;
};

// FLAC and CAF cannot be read from a pipe by seeking, nor WAV, AIFF and
// CAF written to one with their lengths; all of them must still work.
const Container Containers[] = {
    {"Wav16", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},  {"WavFloat", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {"Aiff24", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24}, {"Flac16", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"Caf24", "caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24},  {"Au16", "au", SF_FORMAT_AU | SF_FORMAT_PCM_16},
    // Lossy: measured as the unnamed output decodes.
    {"OggVorbis", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
};

void PrintTo(const Container& c, std::ostream* os) { *os << c.name; }

class PipeThrough : public testing::TestWithParam<Container> {};

// Through `cat` both ways, so neither end can seek: the file is that of
// the file-to-file render, its header readable and its length true.
TEST_P(PipeThrough, SameAudioAsFileToFile) {
    const Container& c = GetParam();
    ScratchFolder folder;
    const std::string in = folder / (std::string("in.") + c.extension);
    const std::string reference = folder / (std::string("reference.") + c.extension);
    const std::string out = folder / (std::string("out.") + c.extension);
    WriteAudio(in, LoudMaterial(2, 44100, c.format, 2.0));
    RenderFile(in, reference);
    const RunResult run = RunShell("cat " + Quoted(in) + " | \"$LIMITER\" render - - | cat > " + Quoted(out));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("sample peak"), std::string::npos) << run.err;
    EXPECT_TRUE(SameAudio(ReadAudio(out), ReadAudio(reference)));
}

INSTANTIATE_TEST_SUITE_P(Containers, PipeThrough, testing::ValuesIn(Containers),
                         [](const testing::TestParamInfo<Container>& info) { return info.param.name; });

// --type names the container of standard output, and of a file whatever
// its name.
TEST(Pipe, TypeChoosesTheContainer) {
    ScratchFolder folder;
    WriteAudio(folder / "in.flac", LoudMaterial(1, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0));
    const RunResult toPipe =
        RunShell("\"$LIMITER\" render -q " + Quoted(folder / "in.flac") + " - --type wav > " + Quoted(folder / "a"));
    ASSERT_EQ(toPipe.status, 0) << toPipe.err;
    const RunResult toFile = RunTool({"render", "-q", folder / "in.flac", folder / "b.flac", "--type", "WAV"});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    for (const char* name : {"a", "b.flac"}) {
        const Audio audio = ReadAudio(folder / name);
        EXPECT_EQ(audio.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24) << name << std::hex << " " << audio.format;
        EXPECT_EQ(audio.frames(), 48000u) << name;
    }
}

// A plot of a stream, whose length its header may not tell, and a
// loudness target, which renders more than once, from and to pipes.
TEST(Pipe, PlotAndLoudnessFromAPipe) {
    ScratchFolder folder;
    WriteAudio(folder / "in.flac", LoudMaterial(1, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2.0));
    const RunResult plot = RunShell("cat " + Quoted(folder / "in.flac") + " | \"$LIMITER\" render - " +
                                    Quoted(folder / "out.flac") + " --plot " + Quoted(folder / "plot.png"));
    ASSERT_EQ(plot.status, 0) << plot.err;
    EXPECT_EQ(ReadText(folder / "plot.png").rfind("\x89PNG", 0), 0u);
    const RunResult loud = RunShell("cat " + Quoted(folder / "in.flac") + " | \"$LIMITER\" render - - --loudness -16 " +
                                    "--threshold -1 | cat > " + Quoted(folder / "loud.flac"));
    ASSERT_EQ(loud.status, 0) << loud.err;
    EXPECT_NE(loud.err.find("loudness target   -16.00 LUFS (+/-0.10 LU): reached"), std::string::npos) << loud.err;
    EXPECT_EQ(ReadAudio(folder / "loud.flac").frames(), 88200u);
}

// A terminal at either end is not taken for audio: the tool neither waits
// for the keyboard nor writes binary to the screen, and says so.
TEST(Pipe, ATerminalIsNoStream) {
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5));
    PseudoTerminal terminal;
    const std::string tty = std::to_string(terminal.terminal());
    // With the fault, the tool would wait on the terminal for ever (or
    // block writing to it): `timeout` ends it.
    const RunResult in = RunShell("timeout 10 \"$LIMITER\" render - " + Quoted(folder / "out.wav") + " <&" + tty);
    EXPECT_EQ(in.status, 1);
    EXPECT_EQ(in.err.rfind("limiter: -: standard input is a terminal", 0), 0u) << in.err;
    const RunResult out = RunShell("timeout 10 \"$LIMITER\" render " + Quoted(folder / "in.wav") + " - >&" + tty);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.err.rfind("limiter: -: standard output is a terminal", 0), 0u) << out.err;
    EXPECT_EQ(terminal.Read(100), "");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.wav"});
    const RunResult empty = RunShell("\"$LIMITER\" render - - < /dev/null");
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "limiter: -: standard input is empty\n");
}

// A reader that stops early (`| head`) ends the tool by SIGPIPE, as any
// program in a pipe, with nothing of its own left on the disk.
TEST(Pipe, AReaderThatLeavesEndsTheToolBySigpipe) {
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0));
    const RunResult run =
        RunShell("\"$LIMITER\" render -q " + Quoted(folder / "in.wav") + " - | head -c 100 > /dev/null");
    EXPECT_EQ(run.status, 128 + SIGPIPE) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.wav"});
}

// A pipe may take less than a write offers (the reader is slow, or a
// signal came): the rest follows, to the last byte. A write that fails is
// a failed render, said so, not a success with a file cut short.
TEST(Pipe, ShortWritesAreCompletedAndFailedOnesReported) {
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0));
    ASSERT_EQ(RunTool({"render", folder / "in.wav", folder / "out.wav", "-q"}).status, 0);
    const std::string whole = ReadText(folder / "out.wav");
    // The harness captures standard output in a file named stdout.
    const RunResult shortened = RunTool({"render", folder / "in.wav", "-", "-q"}, FailingCall("short-write", "/stdout"));
    ASSERT_EQ(shortened.status, 0) << shortened.err;
    EXPECT_EQ(shortened.out.size(), whole.size());
    EXPECT_TRUE(shortened.out == whole);
    const RunResult failed = RunTool({"render", folder / "in.wav", "-", "-q"}, FailingCall("write", "/stdout"));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "limiter: -: cannot write to standard output: No space left on device\n");
}

// A loudness target out of reach leaves standard output empty and says so
// in those words, not as a file named "-".
TEST(Pipe, LoudnessOutOfReachSaysNothingWasWrittenToStandardOutput) {
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0));
    const RunResult run =
        RunTool({"render", folder / "in.wav", "-", "-q", "--loudness", "-1", "--threshold", "-20"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string ending = "; nothing was written to standard output\n";
    ASSERT_GE(run.err.size(), ending.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - ending.size()), ending) << run.err;
}

// A failing render writes nothing to standard output: the reader of the
// pipe gets no half a file.
TEST(Pipe, FailureWritesNothing) {
    const RunResult run = RunShell("echo 'these are words, not samples' | \"$LIMITER\" render - -");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("limiter: -: not an audio file", 0), 0u) << run.err;
}

} // namespace
} // namespace tool_tests
