// Every way a render can be handed bad input: one line on standard error
// naming the problem and the file, exit 2 for usage and 1 for the rest, and
// the folder left exactly as it was (an existing OUTPUT keeps its bytes,
// no temporary survives).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include "tools/limiter/tests/tool_harness.h"

namespace tool_tests {
namespace {

// A table of bad inputs drives one parameterized test. For each case the test makes a fresh folder
// with an input and an earlier output, lets the case spoil something and hand back the arguments,
// and only then records the folder's names and the input's bytes. It runs the tool and compares
// the exit status, the message and the folder with what was recorded. Whatever a case creates must
// be created in its prepare step, or it would count as something the tool left behind. A separate
// test at the end covers an unwritable folder for root.
constexpr int Usage = 2;
constexpr int Failure = 1;
// Plain words rather than audio, so no render could produce the same bytes by chance.
const std::string PreviousOutput = "the previous output, which must survive";

// The table fills these fields by position, so a new field must go at the end with a default, as
// the last one does, or every row has to change.
struct BadInput {
    // Also the test's name suffix: googletest wants it unique in the table and made of letters,
    // digits and underscores only.
    const char* name;
    // Prepares the folder (which already holds in.wav and out.wav) and
    // returns the command line.
    std::function<std::vector<std::string>(const ScratchFolder&)> prepare;
    int status;
    // Looked for as a plain substring, anywhere in the message.
    std::string mentions;  // words of the message
    // Joined to the folder's path before the search, so the message must hold the path as the user
    // gave it: "./in.wav" demands the "/./" too.
    std::string namesFile; // the file or folder the message names, relative to the folder ("" for none)
    // For cases that rest on permission bits, which do not stop root: the tool is then run through
    // RunToolUnprivileged.
    bool needsUnprivileged = false;
};

// Options go after both paths: {"--jobs", "0"} gives render INPUT OUTPUT --jobs 0.
std::vector<std::string> Render(const std::string& input, const std::string& output,
                                std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"render", input, output};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

const BadInput Cases[] = {
    {"MissingInput", [](const ScratchFolder& f) { return Render(f / "nope.wav", f / "out.wav"); }, Failure,
     "no such file", "nope.wav"},
    {"InputIsAFolder",
     [](const ScratchFolder& f) {
         mkdir((f / "sub").c_str(), 0755);
         return Render(f / "sub", f / "out.wav");
     },
     Failure, "folder", "sub"},
    {"UnreadableInput",
     [](const ScratchFolder& f) {
         // Mode 0 shuts out the owner as well, but not root, hence the true at the end of this
         // case.
         chmod((f / "in.wav").c_str(), 0);
         return Render(f / "in.wav", f / "out.wav");
     },
     Failure, "cannot read", "in.wav", true},
    {"NotAudio",
     [](const ScratchFolder& f) {
         // The name ends in .wav, so only the contents can show that this is not audio.
         WriteText(f / "notes.wav", "these are words, not samples\n");
         return Render(f / "notes.wav", f / "out.wav");
     },
     Failure, "not an audio file", "notes.wav"},
    {"EmptyFile",
     [](const ScratchFolder& f) {
         WriteText(f / "empty.wav", "");
         return Render(f / "empty.wav", f / "out.wav");
     },
     Failure, "empty", "empty.wav"},
    {"NoFrames",
     [](const ScratchFolder& f) {
         // A valid header with no samples after it: the file opens as audio, and the refusal has
         // to come from the frame count.
         WriteAudio(f / "silent.wav", Audio{2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}});
         return Render(f / "silent.wav", f / "out.wav");
     },
     Failure, "no audio frames", "silent.wav"},
    // libebur128 refuses 1 to 15 Hz and crashes at 16 and 17.
    {"SampleRateOneHertz",
     [](const ScratchFolder& f) {
         // Ten frames at 1 Hz are 10 s of sound, so the rate is the only thing wrong with the
         // file.
         WriteAudio(f / "slow.wav", Audio{1, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, std::vector<double>(10, 0.5)});
         return Render(f / "slow.wav", f / "out.wav");
     },
     Failure, "a sample rate of 1 Hz is too low", "slow.wav"},
    {"SampleRateTwoHertz",
     [](const ScratchFolder& f) {
         // Twenty samples over two channels are 10 frames, or 5 s at 2 Hz.
         WriteAudio(f / "slow.wav", Audio{2, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, std::vector<double>(20, 0.5)});
         return Render(f / "slow.wav", f / "out.wav");
     },
     Failure, "a sample rate of 2 Hz is too low", "slow.wav"},
    {"SampleRateSeventeenHertz",
     [](const ScratchFolder& f) {
         // 51 samples at 17 Hz are 3 s. This case looks for the other half of the message, the
         // lowest rate that is accepted.
         WriteAudio(f / "slow.wav", Audio{1, 17, SF_FORMAT_WAV | SF_FORMAT_PCM_16, std::vector<double>(51, 0.5)});
         return Render(f / "slow.wav", f / "out.wav");
     },
     Failure, "8000 Hz or more", "slow.wav"},
    {"OutputFolderMissing", [](const ScratchFolder& f) { return Render(f / "in.wav", f / "missing/out.wav"); },
     Failure, "does not exist", "missing"},
    {"OutputFolderUnwritable",
     [](const ScratchFolder& f) {
         // Mode 0555 lets the folder be entered and listed, but no file can be created in it, the
         // temporary included.
         mkdir((f / "locked").c_str(), 0555);
         return Render(f / "in.wav", f / "locked/out.wav");
     },
     Failure, "cannot write", "locked", true},
    {"OutputIsInputByAnotherPath", [](const ScratchFolder& f) { return Render(f / "in.wav", f.path() + "/./in.wav"); },
     Failure, "is the input", "./in.wav"},
    {"OutputIsInputThroughAHardLink",
     [](const ScratchFolder& f) {
         // Two names for one inode: comparing paths, even with links resolved, would not show that
         // they are the same file.
         link((f / "in.wav").c_str(), (f / "link.wav").c_str());
         return Render(f / "in.wav", f / "link.wav");
     },
     Failure, "is the input", "link.wav"},
    {"OutputIsInputThroughASymlink",
     [](const ScratchFolder& f) {
         // Here the input is the link and the output the real file, so the link has to be followed
         // on the input side. The message names the output.
         symlink((f / "in.wav").c_str(), (f / "alias.wav").c_str());
         return Render(f / "alias.wav", f / "in.wav");
     },
     Failure, "is the input", "in.wav"},
    {"OutputWriteProtected",
     [](const ScratchFolder& f) {
         // Renaming over a file needs write permission on its folder, not on the file, so a 0444
         // output would be replaced if nobody looked at its mode. The case does not ask for the
         // unprivileged run.
         chmod((f / "out.wav").c_str(), 0444);
         return Render(f / "in.wav", f / "out.wav");
     },
     Failure, "is write-protected", "out.wav"},
    {"OutputWriteProtectedThroughASymlink",
     [](const ScratchFolder& f) {
         chmod((f / "out.wav").c_str(), 0444);
         // The mode that counts is the target's, yet the message must name the link, the path the
         // user typed.
         symlink((f / "out.wav").c_str(), (f / "alias.wav").c_str());
         return Render(f / "in.wav", f / "alias.wav");
     },
     Failure, "is write-protected", "alias.wav"},
    {"OutputIsAFolder",
     [](const ScratchFolder& f) {
         mkdir((f / "dir.wav").c_str(), 0755);
         return Render(f / "in.wav", f / "dir.wav");
     },
     Failure, "folder", "dir.wav"},
    {"PlotFolderMissing",
     [](const ScratchFolder& f) { return Render(f / "in.wav", f / "out.wav", {"--plot", f / "nowhere/p.png"}); },
     Failure, "does not exist", "nowhere"},
    {"PlotIsTheOutput",
     [](const ScratchFolder& f) { return Render(f / "in.wav", f / "out.wav", {"--plot", f / "out.wav"}); }, Usage,
     "--plot names the output", "out.wav"},
    {"PlotIsNotAPng",
     [](const ScratchFolder& f) { return Render(f / "in.wav", f / "out.wav", {"--plot", f / "plot.jpg"}); }, Usage,
     "--plot draws a PNG picture; name the file with .png", "plot.jpg"},
    {"PlotIsTheInput",
     [](const ScratchFolder& f) { return Render(f / "in.wav", f / "out.wav", {"--plot", f / "in.wav"}); }, Failure,
     "is the input", "in.wav"},
    {"UnknownOption",
     [](const ScratchFolder& f) { return Render(f / "in.wav", f / "out.wav", {"--frobnicate"}); }, Usage,
     "--frobnicate", ""},
    {"MalformedNumber",
     [](const ScratchFolder& f) { return Render(f / "in.wav", f / "out.wav", {"--threshold", "-3dB"}); }, Usage,
     "--threshold", ""},
    {"NotANumber", [](const ScratchFolder& f) { return Render(f / "in.wav", f / "out.wav", {"--release", "nan"}); },
     Usage, "--release", ""},
    {"NumberOutOfDoubleRange",
     [](const ScratchFolder& f) { return Render(f / "in.wav", f / "out.wav", {"--ratio", "1e999"}); }, Usage,
     "--ratio", ""},
    {"HostBlockZero",
     [](const ScratchFolder& f) { return Render(f / "in.wav", f / "out.wav", {"--host-block", "0"}); }, Usage,
     "--host-block", ""},
    {"HostBlockNotAnInteger",
     [](const ScratchFolder& f) { return Render(f / "in.wav", f / "out.wav", {"--host-block", "5.5"}); }, Usage,
     "--host-block", ""},
    {"JobsZero",
     [](const ScratchFolder& f) { return Render(f / "in.wav", f / "out.wav", {"--jobs", "0"}); }, Usage,
     "--jobs: 0 files at a time: give 1 or more", ""},
    {"HostBlockOverTheLargest",
     [](const ScratchFolder& f) { return Render(f / "in.wav", f / "out.wav", {"--host-block", "2e6"}); }, Usage,
     "--host-block: 2e6 samples: give 1 to 1048576", ""},
    {"BrickwallWord",
     [](const ScratchFolder& f) { return Render(f / "in.wav", f / "out.wav", {"--brickwall", "maybe"}); }, Usage,
     "--brickwall", ""},
    {"PinFormat", [](const ScratchFolder& f) { return Render(f / "in.wav", f / "out.wav", {"--pin-format", "f16"}); },
     Usage, "--pin-format", ""},
    {"Resolution",
     [](const ScratchFolder& f) { return Render(f / "in.wav", f / "out.wav", {"--resolution", "24"}); }, Usage,
     "--resolution", ""},
    {"MissingOutputArgument",
     [](const ScratchFolder& f) { return std::vector<std::string>{"render", f / "in.wav"}; }, Usage, "OUTPUT", ""},
    {"NoCommand", [](const ScratchFolder&) { return std::vector<std::string>{}; }, Usage,
     "a command is required: render, demo or info", ""},
    {"ModuleMissing",
     [](const ScratchFolder& f) { return Render(f / "in.wav", f / "out.wav", {"--module", f / "none.so"}); },
     Failure, "cannot load", "none.so"},
    {"ModuleIsNotALibrary",
     [](const ScratchFolder& f) {
         // The file exists, unlike in the case before, so it is the loader that has to turn it
         // down.
         WriteText(f / "fake.so", "not a library");
         return Render(f / "in.wav", f / "out.wav", {"--module", f / "fake.so"});
     },
     Failure, "cannot load", "fake.so"},
    {"ModuleLacksExports",
     [](const ScratchFolder& f) {
         // This module does load, so the check reached is the one for its exports. Its path does
         // not come from the scratch folder, so no file is looked for in the message.
         return Render(f / "in.wav", f / "out.wav", {"--module", LIMITER_EMPTY_MODULE_PATH});
     },
     Failure, "does not export LoadEffect", ""},
    {"InfoModuleMissing",
     [](const ScratchFolder& f) { return std::vector<std::string>{"info", "--module", f / "none.so"}; }, Failure,
     "cannot load", "none.so"},
};

// Googletest finds this by its name and argument type and prints the case's name on a failure;
// without it, it would dump the struct's bytes.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class BadInputTest : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, OneLineAndNothingWritten) {
    const BadInput& c = GetParam();
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.2));
    WriteText(folder / "out.wav", PreviousOutput);
    // Must come before the two records below: the links, folders and files a case adds belong to
    // the state that has to survive.
    const std::vector<std::string> args = c.prepare(folder);
    const std::vector<std::string> before = folder.Entries();
    const std::string inputBefore = ReadText(folder / "in.wav");

    const RunResult result = c.needsUnprivileged ? RunToolUnprivileged(args) : RunTool(args);

    EXPECT_EQ(result.status, c.status) << result.err;
    // Exactly one newline means one line that is also ended: a second line or a missing line end
    // both fail.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(result.err.rfind("limiter: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
    if (!c.namesFile.empty()) {
        EXPECT_NE(result.err.find(folder / c.namesFile), std::string::npos) << result.err;
    }
    EXPECT_TRUE(result.out.empty()) << result.out;

    // Compared as sets, since a folder is listed in no fixed order. A leftover .part file would be
    // an extra name.
    std::vector<std::string> after = folder.Entries();
    EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), std::set<std::string>(before.begin(), before.end()));
    // The names alone would not show a file overwritten in place, so the bytes are compared too.
    EXPECT_EQ(ReadText(folder / "out.wav"), PreviousOutput);
    EXPECT_EQ(ReadText(folder / "in.wav"), inputBefore);
}

// The case's name replaces the index, giving
// Render/BadInputTest.OneLineAndNothingWritten/MissingInput, which can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Render, BadInputTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// With root, the folder that cannot be written is a system one.
TEST(BadInputAsSuperuser, OutputFolderUnwritable) {
    // Any other user is covered by the table's case, which needs permission bits that root
    // ignores.
    if (geteuid() != 0) GTEST_SKIP() << "covered by OutputFolderUnwritable";
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.1));
    // The kernel lets nobody create ordinary files in /proc, so this fails for root as well.
    const RunResult result = RunTool({"render", folder / "in.wav", "/proc/limiter-test-out.wav"});
    EXPECT_EQ(result.status, Failure);
    EXPECT_NE(result.err.find("cannot write in the folder /proc"), std::string::npos) << result.err;
    EXPECT_FALSE(FileExists("/proc/limiter-test-out.wav"));
}

} // namespace
} // namespace tool_tests
