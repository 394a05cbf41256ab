// The demo and info commands, and help for every command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "tools/limiter/tests/tool_harness.h"

namespace tool_tests {
namespace {

// Runs the demo into a nested folder that does not exist yet, then judges it by its files alone:
// equal lengths, an input peak over the threshold, an output peak under it, and a plot that begins
// as a PNG.
TEST(Demo, WritesItsThreeFilesAndLimitsTheTransients) {
    ScratchFolder folder;
    const std::string dir = folder / "fresh/demo"; // created by the demo
    const RunResult run = RunTool({"demo", dir});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("true peak"), std::string::npos) << run.out;

    const Audio input = ReadAudio(dir + "/input.wav");
    const Audio output = ReadAudio(dir + "/output.wav");
    EXPECT_EQ(output.frames(), input.frames());
    // Peaks are taken over the samples of all channels together, by magnitude, so a negative
    // excursion counts as much as a positive one.
    double inPeak = 0.0, outPeak = 0.0;
    for (double v : input.samples) inPeak = std::fmax(inPeak, std::fabs(v));
    for (double v : output.samples) outPeak = std::fmax(outPeak, std::fabs(v));
    EXPECT_GT(20.0 * std::log10(inPeak), 2.0); // well over the -1 dBFS threshold
    // -1 dBFS is 10^(-1/20), about 0.891 of full scale; the 1e-6 leaves room for rounding in the
    // stored samples.
    EXPECT_LE(outPeak, std::pow(10.0, -1.0 / 20.0) + 1e-6);
    // rfind with position 0 can match only at the start, so this is a prefix test on the eight
    // signature bytes.
    EXPECT_TRUE(ReadText(dir + "/plot.png").rfind("\x89PNG\r\n\x1a\n", 0) == 0);
}

TEST(Demo, SameMaterialEveryRun) {
    ScratchFolder folder;
    // Both runs must succeed before their files are compared, hence ASSERT.
    ASSERT_EQ(RunTool({"demo", folder / "a", "-q"}).status, 0);
    ASSERT_EQ(RunTool({"demo", folder / "b", "-q"}).status, 0);
    // Samples, not bytes: float WAV files carry a time stamp.
    EXPECT_TRUE(ReadAudio(folder / "a/input.wav").samples == ReadAudio(folder / "b/input.wav").samples);
    EXPECT_TRUE(ReadAudio(folder / "a/output.wav").samples == ReadAudio(folder / "b/output.wav").samples);
}

// The raw numbers say what they are.
TEST(Info, ExplainsItsRawNumbers) {
    const RunResult run = RunTool({"info"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The text stops inside the parenthesis, so what follows there can be reworded without failing
    // the test.
    EXPECT_NE(run.out.find("defaults    1 1 0 0 1  (the five ints of the EffectDefaults record"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("GetPinInfo(input): returns 0 (the direction asked about)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("GetPinInfo(output): returns 1 (the direction asked about)"), std::string::npos) << run.out;
}

// A module named without a folder is the file of that name in the current
// folder, as for any path a user types; never a library the loader finds
// on its own search path.
TEST(Info, ModuleByABareNameIsTheFileInTheCurrentFolder) {
    ScratchFolder folder;
    std::filesystem::copy_file(LIMITER_MODULE_PATH, folder / "limiter-effect.so");
    // The cd happens in the shell's own process, so the test's current folder stays as it was for
    // later tests.
    const RunResult found =
        RunShell("cd '" + folder.path() + "' && \"$LIMITER\" info --module limiter-effect.so");
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_NE(found.out.find("\"Limiter\", number 75"), std::string::npos) << found.out;
    // libc.so.6 is a name the loader can resolve by itself, but the scratch folder holds only
    // limiter-effect.so, so the load has to fail.
    const RunResult system = RunShell("cd '" + folder.path() + "' && \"$LIMITER\" info --module libc.so.6");
    EXPECT_EQ(system.status, 1);
    EXPECT_NE(system.err.find("cannot load"), std::string::npos) << system.err;
}

TEST(Info, ShowsNamePinsAndTheNineParameters) {
    const RunResult run = RunTool({"info"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The closing quote belongs to each name: "Input" with its quotes cannot be satisfied by
    // "Input Gain [dB]".
    for (const char* text : {"\"Limiter\", number 75", "\"Input\"", "\"Output\"", "\"UpDown Threshold\"",
                             "\"Ratio X:1\"", "\"Brickwall Limiter\"", "\"Release [ms]\"", "\"Lookahead Time [ms]\"",
                             "\"Threshold [dB]\"", "\"Input Gain [dB]\"", "\"Block Time [ms] (debug)\"", "\"Bypass\"",
                             "\"Pin Type\"", "-60 to 10"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
}

TEST(Help, EveryCommandHasHelp) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"render", "--help"}, {"demo", "--help"}, {"info", "--help"},
          {"--help-all"}}) {
        const RunResult run = RunTool(args);
        EXPECT_EQ(run.status, 0) << testing::PrintToString(args);
        EXPECT_NE(run.out.find("Usage"), std::string::npos) << run.out;
        std::istringstream lines(run.out);
        // getline strips the newline, so a line of exactly 80 bytes passes and one of 81 fails.
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), 80u) << testing::PrintToString(args) << " has a line too wide:\n" << line;
    }
}

// Render's help puts what shapes the sound apart from the host simulation,
// and shows how a render is asked for.
TEST(Help, RenderHelpGroupsItsOptionsAndGivesExamples) {
    const RunResult run = RunTool({"render", "--help"});
    ASSERT_EQ(run.status, 0);
    // The leading newline ties each heading to the start of a line, so the same words within a
    // sentence are not taken for it.
    const size_t limiter = run.out.find("\nLimiter:\n");
    const size_t host = run.out.find("\nHost simulation");
    const size_t examples = run.out.find("\nExamples:\n");
    // These must stop the test: npos is the largest size_t, so with a missing heading the
    // comparisons below would mean nothing.
    ASSERT_NE(limiter, std::string::npos) << run.out;
    ASSERT_NE(host, std::string::npos) << run.out;
    ASSERT_NE(examples, std::string::npos) << run.out;
    for (const char* musical : {"--threshold", "--ratio", "--release", "--lookahead", "--input-gain", "--brickwall"}) {
        // The spaces on both sides keep a longer option name from matching. An option that is
        // absent gives npos, which is not below host and so fails.
        const size_t at = run.out.find(std::string("  ") + musical + " ");
        EXPECT_TRUE(at > limiter && at < host) << musical;
    }
    for (const char* simulation : {"--host-block", "--pin-format", "--resolution", "--module"}) {
        const size_t at = run.out.find(std::string("  ") + simulation + " ");
        EXPECT_TRUE(at > host && at < examples) << simulation;
    }
    // The match itself holds two newlines, one before and one after the heading, so three asks for
    // at least one line of example.
    EXPECT_GE(std::count(run.out.begin() + static_cast<std::ptrdiff_t>(examples), run.out.end(), '\n'), 3);
}

TEST(Version, PrintsTheProgramAndItsVersion) {
    const RunResult run = RunTool({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("limiter ", 0), 0u) << run.out;
    // "limiter " is eight characters, so index 8 is where the version starts; the size check
    // guards that access, and the cast keeps isdigit defined for negative chars.
    EXPECT_TRUE(run.out.size() > 8 && std::isdigit(static_cast<unsigned char>(run.out[8]))) << run.out;
}

// A slip of the fingers gets the spelling meant, as a usage error.
TEST(Mistypes, GetTheNearestKnownSpelling) {
    // Each case pairs the arguments with how the message begins. A word close to no command gets
    // no suggestion, and an option given as --name=value is reported without its value.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"rendr", "in.wav", "out.wav"}, "no command \"rendr\"; did you mean \"render\"?"},
        {{"inf"}, "no command \"inf\"; did you mean \"info\"?"},
        {{"frobnicate"}, "no command \"frobnicate\" ("},
        {{"render", "in.wav", "out.wav", "--threshhold", "-3"}, "no option --threshhold; did you mean --threshold?"},
        {{"render", "in.wav", "out.wav", "--relase=60"}, "no option --relase; did you mean --release?"},
        {{"info", "--modul", "x.so"}, "no option --modul; did you mean --module?"},
        {{"--versoin"}, "no option --versoin; did you mean --version?"},
    };
    for (const auto& [args, message] : cases) {
        const RunResult run = RunTool(args);
        // Usage errors exit with 2, apart from the 1 of a module that cannot be loaded.
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        EXPECT_EQ(run.err.rfind("limiter: " + message, 0), 0u) << testing::PrintToString(args) << "\n" << run.err;
    }
}

} // namespace
} // namespace tool_tests
