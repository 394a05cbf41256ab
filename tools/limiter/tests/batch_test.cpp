// `limiter render IN... --out-dir DIR`: each file into DIR under its own
// name, the same as one render of it, one failing file reported without
// stopping the others, and refusals before anything is written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "tools/limiter/tests/tool_harness.h"

namespace tool_tests {
namespace {

constexpr int Failure = 1;
constexpr int Usage = 2;

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Files of several shapes on two threads, one of them not audio: the good
// ones come out as their single renders do, the bad one is named on
// standard error, and the status says that something failed.
TEST(Batch, RendersEveryGoodFileAndReportsTheBadOne) {
    ScratchFolder folder;
    mkdir((folder / "in").c_str(), 0755);
    mkdir((folder / "out").c_str(), 0755);
    mkdir((folder / "single").c_str(), 0755);
    WriteAudio(folder / "in/a.wav", LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0));
    WriteAudio(folder / "in/b.flac", LoudMaterial(1, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 3.0));
    WriteAudio(folder / "in/c.wav", LoudMaterial(3, 96000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1.0));
    WriteText(folder / "in/bad.wav", "these are words, not samples\n");
    const std::vector<std::string> good{"a.wav", "b.flac", "c.wav"};

    const RunResult run = RunTool({"render", folder / "in/a.wav", folder / "in/bad.wav", folder / "in/b.flac",
                                   folder / "in/c.wav", "--out-dir", folder / "out", "--jobs", "2"});
    EXPECT_EQ(run.status, Failure) << run.err;
    EXPECT_EQ(run.err, "limiter: " + folder / "in/bad.wav" +
                           ": not an audio file that libsndfile can read (Format not recognised.)\n");
    EXPECT_EQ(Sorted(folder.Entries()), Sorted({"in", "out", "single"}));
    for (const std::string& name : good) {
        EXPECT_EQ(Count(run.out, folder / ("in/" + name) + " -> " + folder / ("out/" + name) + ": "), 1u) << run.out;
        const RunResult single = RunTool({"render", "-q", folder / ("in/" + name), folder / ("single/" + name)});
        ASSERT_EQ(single.status, 0) << single.err;
        EXPECT_TRUE(SameAudio(ReadAudio(folder / ("out/" + name)), ReadAudio(folder / ("single/" + name)))) << name;
    }
    EXPECT_NE(run.out.find("4 files: 3 rendered, 1 failed"), std::string::npos) << run.out;
    // The outputs and nothing else: no temporary, nothing for bad.wav.
    EXPECT_EQ(Sorted(Listing(folder / "out")), good);
}

TEST(Batch, QuietPrintsOnlyFailures) {
    ScratchFolder folder;
    WriteAudio(folder / "a.wav", LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0));
    mkdir((folder / "out").c_str(), 0755);
    const RunResult run = RunTool({"render", "-q", folder / "a.wav", folder / "nope.wav", "--out-dir", folder / "out"});
    EXPECT_EQ(run.status, Failure);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "limiter: " + folder / "nope.wav" + ": no such file\n");
    EXPECT_TRUE(FileExists(folder / "out/a.wav"));
}

struct Refusal {
    const char* name;
    // Given the folder (holding a.wav, sub/a.wav and the folder out), the
    // arguments after "render".
    std::function<std::vector<std::string>(const ScratchFolder&)> arguments;
    int status;
    std::string mentions;
};

const Refusal Refusals[] = {
    {"NameClash", [](const ScratchFolder& f) { return std::vector<std::string>{f / "a.wav", f / "sub/a.wav", "--out-dir", f / "out"}; },
     Usage, "would both be written to"},
    {"OutputIsAnInput", [](const ScratchFolder& f) { return std::vector<std::string>{f / "a.wav", "--out-dir", f.path()}; },
     Usage, "is the input file"},
    {"MissingFolder", [](const ScratchFolder& f) { return std::vector<std::string>{f / "a.wav", "--out-dir", f / "nope"}; },
     Failure, "does not exist"},
    {"StandardInput", [](const ScratchFolder& f) { return std::vector<std::string>{f / "a.wav", "-", "--out-dir", f / "out"}; },
     Usage, "standard input"},
    {"Plot", [](const ScratchFolder& f) { return std::vector<std::string>{f / "a.wav", "--out-dir", f / "out", "--plot", f / "p.png"}; },
     Usage, "--plot"},
    {"JobsWithoutFolder", [](const ScratchFolder& f) { return std::vector<std::string>{f / "a.wav", f / "b.wav", "--jobs", "2"}; },
     Usage, "--jobs"},
    {"ThreeFilesWithoutFolder", [](const ScratchFolder& f) { return std::vector<std::string>{f / "a.wav", f / "b.wav", f / "c.wav"}; },
     Usage, "--out-dir"},
    {"NoJobs", [](const ScratchFolder& f) { return std::vector<std::string>{f / "a.wav", "--out-dir", f / "out", "--jobs", "0"}; },
     Usage, "--jobs"},
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class BatchRefusal : public testing::TestWithParam<Refusal> {};

// One line, the status, and nothing written anywhere.
TEST_P(BatchRefusal, RefusedBeforeAnythingIsWritten) {
    ScratchFolder folder;
    mkdir((folder / "sub").c_str(), 0755);
    mkdir((folder / "out").c_str(), 0755);
    WriteAudio(folder / "a.wav", LoudMaterial(1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5));
    WriteAudio(folder / "sub/a.wav", LoudMaterial(1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5));
    const std::string before = ReadText(folder / "a.wav");
    std::vector<std::string> arguments{"render"};
    for (const std::string& a : GetParam().arguments(folder)) arguments.push_back(a);
    const RunResult run = RunTool(arguments);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
    EXPECT_NE(run.err.find(GetParam().mentions), std::string::npos) << run.err;
    EXPECT_EQ(Sorted(folder.Entries()), Sorted({"a.wav", "out", "sub"}));
    EXPECT_EQ(Listing(folder / "out"), std::vector<std::string>{});
    EXPECT_EQ(ReadText(folder / "a.wav"), before);
}

INSTANTIATE_TEST_SUITE_P(Batch, BatchRefusal, testing::ValuesIn(Refusals),
                         [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// Ctrl-C while several files are being written: every temporary of every
// render goes, and the tool dies of SIGINT.
TEST(Batch, InterruptRemovesEveryTemporary) {
    ScratchFolder folder;
    mkdir((folder / "out").c_str(), 0755);
    std::vector<std::string> arguments{"render", "--out-dir", folder / "out", "--jobs", "4"};
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) {
        WriteAudio(folder / name, LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 20.0));
        arguments.push_back(folder / name);
    }
    // A slow disk keeps every render writing until the signal.
    const pid_t pid = StartTool(arguments, -1, FailingCall("slow-write", ".part"));
    size_t writing = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (writing < 4 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        writing = 0;
        for (const std::string& name : Listing(folder / "out"))
            if (name.find(".part") != std::string::npos) ++writing;
    }
    ASSERT_EQ(writing, 4u) << "the renders are not all writing";
    kill(pid, SIGINT);
    const Ending ending = WaitToolEnding(pid);
    EXPECT_EQ(ending.signal, SIGINT) << "exit status " << ending.exitStatus;
    EXPECT_EQ(Listing(folder / "out"), std::vector<std::string>{});
}

} // namespace
} // namespace tool_tests
