// Many files at once: each limited into the folder under its own name, one
// summary line each in the order given and a total; a bad file fails alone,
// and the exit status says that something failed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <sstream>
#include <thread>

#include "tools/limiter/tests/tool_harness.h"

namespace tool_tests {
namespace {

// Runs the tool on several inputs with --out-dir and checks the exit status, the lines on both
// streams and what lies in the output folder. Each test fills a scratch folder of its own, so none
// depends on another. Two helpers read the results: one turns the largest absolute sample into
// decibels relative to 1.0 (0.5 gives about -6.02, silence minus infinity), the other splits
// captured text into lines to count and compare. The last test differs: it starts the tool without
// waiting, watches the folder until all workers write, then interrupts it.
double PeakDb(const Audio& audio) {
    double peak = 0.0;
    for (double v : audio.samples) peak = std::fmax(peak, std::fabs(v));
    return 20.0 * std::log10(peak);
}

// A final line end adds no empty line: "a\nb\n" gives two entries and empty text none, so the size
// is the number of lines printed.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Batch, EveryGoodFileIsLimitedAndTheBadOneFailsAlone) {
    // One worker, several, and the empty string, which leaves --jobs out so that the tool's own
    // default is tried.
    for (const char* jobs : {"1", "3", ""}) {
        ScratchFolder folder;
        // The bad file stands in the middle, so files both before and after it must still be
        // rendered.
        const std::vector<std::string> names{"one.wav", "two.flac", "bad.wav", "three.aiff", "four.wav"};
        WriteAudio(folder / "one.wav", LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0));
        WriteAudio(folder / "two.flac", LoudMaterial(1, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.5));
        WriteText(folder / "bad.wav", "not audio at all");
        WriteAudio(folder / "three.aiff", LoudMaterial(2, 96000, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 0.5));
        WriteAudio(folder / "four.wav", LoudMaterial(3, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.7));
        std::vector<std::string> args{"render"};
        for (const std::string& n : names) args.push_back(folder / n);
        // Nothing here creates this folder; the tool has to.
        args.insert(args.end(), {"--out-dir", folder / "limited"});
        if (*jobs != '\0') args.insert(args.end(), {"--jobs", jobs});

        const RunResult run = RunTool(args);

        // One failure sets the status, although four files succeeded.
        EXPECT_EQ(run.status, 1) << run.err;
        // The whole of standard error is compared, so a stray note or warning from a good file
        // fails here too.
        EXPECT_EQ(run.err, "limiter: " + (folder / "bad.wav") +
                               ": not an audio file that libsndfile can read (Format not recognised.)\n");
        const std::vector<std::string> lines = Lines(run.out);
        // Four rendered files and the total. It must stop the test when wrong, because the lines
        // are indexed below.
        ASSERT_EQ(lines.size(), 5u) << run.out;
        size_t line = 0;
        for (const std::string& n : names) {
            // The bad file has no summary line, so line moves on for good files only: three.aiff
            // is names[3] but lines[2].
            if (n == "bad.wav") continue;
            // The slash binds tighter than the plus, so this joins two full paths: FOLDER/one.wav
            // -> FOLDER/limited/one.wav, then a colon. The rest of the line is left open.
            EXPECT_EQ(lines[line++].rfind(folder / n + " -> " + folder / ("limited/" + n) + ": ", 0), 0u) << run.out;
            const Audio input = ReadAudio(folder / n), output = ReadAudio(folder / ("limited/" + n));
            EXPECT_EQ(output.frames(), input.frames()) << n;
            EXPECT_EQ(output.format, input.format) << n;
            // No threshold is given, so the peak is held to -1 dB; the small margin allows for
            // rounding in the logarithm.
            EXPECT_LE(PeakDb(output), -1.0 + 1e-6) << n;
            // Renders side by side share nothing: each file comes out as
            // its render alone does.
            const RunResult alone = RunTool({"render", "-q", folder / n, folder / ("alone-" + n)});
            ASSERT_EQ(alone.status, 0) << alone.err;
            // Compares the samples of the batch's file with those of a single render, so a result
            // that depended on the number of jobs would show.
            EXPECT_TRUE(SameAudio(output, ReadAudio(folder / ("alone-" + n)))) << n << " on " << jobs << " jobs";
        }
        EXPECT_EQ(lines[4], "5 files: 4 rendered into " + (folder / "limited") + ", 1 failed");
        // Sorted because a folder is listed in no fixed order. The exact list also shows that
        // neither bad.wav nor a temporary was left there.
        std::vector<std::string> written = ScratchFolder::EntriesOf(folder / "limited");
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, (std::vector<std::string>{"four.wav", "one.wav", "three.aiff", "two.flac"})) << jobs;
    }
}

TEST(Batch, AllGoodExitsZero) {
    ScratchFolder folder;
    WriteAudio(folder / "a.wav", LoudMaterial(1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.3));
    WriteAudio(folder / "b.wav", LoudMaterial(1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.3));
    const RunResult run = RunTool({"render", folder / "a.wav", folder / "b.wav", "--out-dir", folder / "out", "-q"});
    EXPECT_EQ(run.status, 0) << run.err;
    // With -q neither the line for each file nor the total is printed.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(FileExists(folder / "out/a.wav") && FileExists(folder / "out/b.wav"));
}

// Failing opens among good ones, many at once: a failure must not touch a
// descriptor (or libsndfile's one error report) that another render is
// using, so the good files all come out and each bad one has its own words.
TEST(Batch, FailuresSideBySideDisturbNoOtherFile) {
    ScratchFolder folder;
    constexpr int Pairs = 64;
    std::vector<std::string> args{"render"};
    for (int i = 0; i < Pairs; ++i) {
        const std::string good = folder / ("good" + std::to_string(i) + ".wav");
        const std::string bad = folder / ("bad" + std::to_string(i) + ".wav");
        WriteAudio(good, LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.05));
        WriteText(bad, "not audio at all");
        // Alternating bad0, good0, bad1, good1 and so on, so that with eight workers failing opens
        // fall among renders that are under way.
        args.insert(args.end(), {bad, good});
    }
    args.insert(args.end(), {"--out-dir", folder / "out", "--jobs", "8", "-q"});
    const RunResult run = RunTool(args);
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = Lines(run.err);
    // One line for each bad file; a good file that failed would add another.
    EXPECT_EQ(lines.size(), size_t{Pairs}) << run.err;
    for (const std::string& line : lines)
        EXPECT_NE(line.find("/bad"), std::string::npos) << line;
    // Each line must carry libsndfile's own reason; one mixed up with another file's error would
    // lower the count.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("(Format not recognised.)") != std::string::npos; }),
              Pairs)
        << run.err;
    // As many entries as good files, so no bad file left an output or a temporary.
    EXPECT_EQ(ScratchFolder::EntriesOf(folder / "out").size(), size_t{Pairs});
}

// A note about the settings once, though the first file fails before its
// render gets that far; a warning about one file's contents for that file.
TEST(Batch, SettingsNotesOnceAndEachFilesWarnings) {
    ScratchFolder folder;
    WriteText(folder / "bad.wav", "not audio at all");
    std::vector<std::string> args{"render", folder / "bad.wav"};
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        // One channel of 16-bit samples at 8000 Hz for 2 s: 32000 bytes of sound, of which the cut
        // below takes 8000 * 2 = 16000, or 1 s, from c.wav.
        WriteAudio(folder / name, LoudMaterial(1, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0));
        args.push_back(folder / name);
    }
    // Cut off: the header declares 2 s, the file holds 1 s.
    std::filesystem::resize_file(folder / "c.wav", std::filesystem::file_size(folder / "c.wav") - 8000 * 2);
    // The unusual threshold is there to bring out the note about settings. -q silences the
    // summary, but notes and warnings must still come.
    args.insert(args.end(), {"--out-dir", folder / "out", "--threshold", "20", "-q"});
    const RunResult run = RunTool(args);
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> lines = Lines(run.err);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("limiter: note: --threshold 20") == 0; }),
              1)
        << run.err;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                                return l.find("limiter: warning: " + folder / "c.wav" + ": the input is shorter") == 0;
                            }),
              1)
        << run.err;
    // The error for bad.wav, the one note and the one warning, and nothing else.
    EXPECT_EQ(lines.size(), 3u) << run.err;
}

// Usage errors of a batch: nothing is rendered.
TEST(Batch, ContradictionsAreUsageErrors) {
    ScratchFolder folder;
    WriteAudio(folder / "a.wav", LoudMaterial(1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.1));
    ASSERT_EQ(mkdir((folder / "sub").c_str(), 0755), 0);
    // The same file name as above in another folder: in one output folder the two would collide.
    WriteAudio(folder / "sub/a.wav", LoudMaterial(1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.1));
    WriteAudio(folder / "sub/b.wav", LoudMaterial(1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.1));
    const std::string before = ReadText(folder / "a.wav");
    // Each entry is a command line and words its message must contain.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"render", folder / "a.wav", folder / "sub/a.wav", "--out-dir", folder / "out"}, "rename one of them"},
        {{"render", folder / "a.wav", folder / "a.wav", folder / "b.wav"}, "several inputs need --out-dir DIR"},
        {{"render", folder / "a.wav", "--out-dir", folder / "out", "--plot", folder / "p.png"}, "--plot"},
        {{"render", folder / "a.wav", "--out-dir", folder / "out", "--jobs", "0"}, "--jobs"},
        {{"render", folder / "a.wav", folder / "b.wav", "--jobs", "2"}, "--jobs needs --out-dir"},
        {{"render", folder / "a.wav", "-", "--out-dir", folder / "out"}, "standard input"},
        // The output a.wav would be the input a.wav, found before sub/b.wav is rendered.
        {{"render", folder / "sub/b.wav", folder / "a.wav", "--out-dir", folder.path()}, "is the input"},
    };
    for (const auto& [args, mentions] : cases) {
        const RunResult run = RunTool(args);
        // All of these end in 2, even the output that is an input, which gives 1 when a single
        // file is rendered.
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        EXPECT_NE(run.err.find(mentions), std::string::npos) << run.err;
        EXPECT_FALSE(FileExists(folder / "out/a.wav"));
        // In the case without --out-dir, b.wav stands last, where a single render has its output;
        // in the last case it would be the output of sub/b.wav. Either way it must not appear.
        EXPECT_FALSE(FileExists(folder / "b.wav"));
        EXPECT_EQ(ReadText(folder / "a.wav"), before);
    }
}

// Ctrl-C while several workers write: every worker's temporary goes, and
// the tool dies of the signal.
TEST(Batch, InterruptLeavesNoTemporaries) {
    ScratchFolder folder;
    std::vector<std::string> args{"render"};
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        // Ten seconds each, much longer than in the other tests, so there is more to write when
        // the signal comes.
        WriteAudio(folder / name, LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 10.0));
        args.push_back(folder / name);
    }
    args.insert(args.end(), {"--out-dir", folder / "out", "--jobs", "3"});
    // The text "/out/." fits the temporaries in that folder, whose names begin with a dot.
    const pid_t pid = StartTool(args, -1, FailingCall("slow-write", "/out/."));
    size_t writing = 0;
    // A limit, so that a tool that never gets to writing fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (writing < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The tool creates the folder itself, so at first there may be nothing to list.
        if (!FileExists(folder / "out")) continue;
        const std::vector<std::string> entries = ScratchFolder::EntriesOf(folder / "out");
        // Counts the temporaries present at this moment. Three at once mean that all three files
        // are being written and none has been renamed yet.
        writing = static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [](const std::string& e) {
            return e.find(".part") != std::string::npos;
        }));
    }
    // Without three open temporaries the checks below would prove little, so the test ends here.
    ASSERT_EQ(writing, 3u) << "the workers never all started writing";
    kill(pid, SIGINT);
    // The process must be ended by the signal itself, not exit with a status of its own, so that a
    // calling shell can tell it was interrupted.
    EXPECT_EQ(WaitToolEnding(pid).signal, SIGINT);
    // Empty altogether: no temporary is left, and no half-written file was given its final name.
    EXPECT_EQ(ScratchFolder::EntriesOf(folder / "out"), std::vector<std::string>{});
}

} // namespace
} // namespace tool_tests
