// What a render promises: the same length and format, peaks held under the
// threshold, bypass as the identity, the raw delayed stream on request,
// clamped values reported, and nothing left behind when interrupted.
#include <gtest/gtest.h>
#include <ebur128.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <cmath>
#include <thread>

#include "tools/limiter/tests/tool_harness.h"

namespace tool_tests {
namespace {

double Peak(const Audio& audio) {
    double peak = 0.0;
    for (double v : audio.samples) peak = std::fmax(peak, std::fabs(v));
    return peak;
}

struct FileCase {
    const char* name;
    int channels;
    int sampleRate;
    int format;
};

const FileCase Files[] = {
    {"Wav16Stereo48k", 2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"FloatMono44k", 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {"Aiff24ThreeChannels96k", 3, 96000, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
    {"Flac16Stereo48k", 2, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class DefaultRender : public testing::TestWithParam<FileCase> {};

TEST_P(DefaultRender, SameLengthAndFormatWithPeaksUnderTheThreshold) {
    const FileCase& c = GetParam();
    ScratchFolder folder;
    const Audio input = WriteAndReread(folder / "in", LoudMaterial(c.channels, c.sampleRate, c.format, 1.5));
    const RunResult run = RunTool({"render", folder / "in", folder / "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, ""); // no notes, and no progress bar in a pipe
    EXPECT_NE(run.out.find("latency"), std::string::npos);

    const Audio output = ReadAudio(folder / "out");
    EXPECT_EQ(output.format, input.format);
    EXPECT_EQ(output.channels, input.channels);
    EXPECT_EQ(output.sampleRate, input.sampleRate);
    EXPECT_EQ(output.frames(), input.frames());
    EXPECT_GE(Peak(input), 0.99);
    EXPECT_LE(Peak(output), std::pow(10.0, -1.0 / 20.0) + 1e-9);
    EXPECT_EQ(folder.Entries().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Files, DefaultRender, testing::ValuesIn(Files),
                         [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// Bypass returns the input bit for bit, which also shows that the delay
// was removed exactly for settings that change it.
TEST(Render, BypassReturnsTheInputUnchanged) {
    const std::vector<std::vector<std::string>> settings{
        {},
        {"--lookahead", "20", "--block-time", "2.5", "--host-block", "100"},
        {"--block-time", "100", "--host-block", "7"},
        {"--resolution", "32", "--pin-format", "s32", "--host-block", "4096"},
        {"--pin-format", "f32", "--input-gain", "12"},
    };
    ScratchFolder folder;
    const Audio input = WriteAndReread(folder / "in.wav", LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0));
    for (const auto& extra : settings) {
        std::vector<std::string> args{"render", folder / "in.wav", folder / "out.wav", "--bypass", "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const Audio output = ReadAudio(folder / "out.wav");
        ASSERT_EQ(output.frames(), input.frames());
        EXPECT_EQ(output.samples, input.samples) << testing::PrintToString(extra);
    }
}

TEST(Render, KeepLatencyWritesTheDelayedStreamWhole) {
    ScratchFolder folder;
    const Audio input = WriteAndReread(folder / "in.wav", LoudMaterial(1, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.5));
    const RunResult run = RunTool({"render", folder / "in.wav", folder / "out.wav", "--bypass", "--keep-latency", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Audio output = ReadAudio(folder / "out.wav");
    const size_t latency = 480 + 16; // the defaults at 48 kHz, the true-peak detector's delay included
    ASSERT_EQ(output.frames(), input.frames() + latency);
    for (size_t i = 0; i < latency; ++i) ASSERT_EQ(output.samples[i], 0.0) << i;
    EXPECT_EQ(std::vector<double>(output.samples.begin() + latency, output.samples.end()), input.samples);
}

TEST(Render, ClampedValuesAreReportedOneLineEach) {
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.3));
    const RunResult run = RunTool({"render", folder / "in.wav", folder / "out.wav", "-q", "--threshold", "20",
                                   "--brickwall", "off", "--ratio", "5", "--release", "150"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "limiter: note: --threshold 20 is outside -60 to 10 dB; the limiter uses 10\n"
              "limiter: note: --ratio 5 is outside 10:1 to 20:1; the limiter uses 10\n");
}

TEST(Render, OutputExtensionChoosesTheContainer) {
    ScratchFolder folder;
    const Audio input = WriteAndReread(folder / "in.wav", LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.3));
    const RunResult run = RunTool({"render", folder / "in.wav", folder / "out.flac", "-q", "--bypass"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Audio output = ReadAudio(folder / "out.flac");
    EXPECT_EQ(output.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ(output.samples, input.samples);
}

// A compressed stream has no sample type of its own: a lossless container
// gets the nearest one it holds, 24-bit, whatever encoders the pairing
// of container and codec would seem to allow.
TEST(Render, Mp3InputGetsTheNearestSampleTypeOfALosslessContainer) {
    ScratchFolder folder;
    WriteAudio(folder / "in.mp3",
               LoudMaterial(2, 48000, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.5));
    for (const auto& [extension, major] : std::vector<std::pair<std::string, int>>{
             {"wav", SF_FORMAT_WAV}, {"aiff", SF_FORMAT_AIFF}, {"flac", SF_FORMAT_FLAC}}) {
        const RunResult run = RunTool({"render", folder / "in.mp3", folder / ("out." + extension), "-q"});
        ASSERT_EQ(run.status, 0) << extension << ": " << run.err;
        EXPECT_EQ(ReadAudio(folder / ("out." + extension)).format, major | SF_FORMAT_PCM_24) << extension;
    }
}

// Ten seconds declared, one second held: a copy cut off. The render does
// what it can (the second there is) and says the rest is missing.
struct CutOff {
    const char* name;
    int format;
    const char* extension;
};
const CutOff CutOffFiles[] = {
    {"Wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav"},
    {"Aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "aiff"},
    {"Au", SF_FORMAT_AU | SF_FORMAT_PCM_16, "au"},
};

constexpr int CutOffRate = 8000;
constexpr int DeclaredSeconds = 10;
constexpr uintmax_t BytesPerSecond = CutOffRate * 2; // mono 16-bit

// Drops all but the first second of the audio data, which is the last
// thing in these files.
void CutToOneSecond(const std::string& path) {
    const uintmax_t size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size - (DeclaredSeconds - 1) * BytesPerSecond);
}

TEST(Render, InputShorterThanItsHeaderIsRenderedWithAWarning) {
    for (const CutOff& c : CutOffFiles) {
        ScratchFolder folder;
        const std::string in = folder / (std::string("in.") + c.extension);
        WriteAudio(in, LoudMaterial(1, CutOffRate, c.format, DeclaredSeconds));
        CutToOneSecond(in);
        const RunResult run = RunTool({"render", in, folder / "out.wav", "-q"});
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(run.err.rfind("limiter: warning: " + in + ": the input is shorter than its header says", 0), 0u)
            << c.name << ": " << run.err;
        EXPECT_NE(run.err.find("1.00 s of the 10.00 s"), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(ReadAudio(folder / "out.wav").frames(), size_t{CutOffRate}) << c.name;
    }
}

// A writer on a pipe cannot go back to fill in the length, and leaves a
// placeholder there: such a file is whole, and gets no warning.
TEST(Render, PlaceholderLengthOfAStreamedWavIsNoCutOff) {
    for (const uint32_t placeholder : {0xFFFFFFFFu, 0x7FFFF000u}) {
        ScratchFolder folder;
        WriteAudio(folder / "in.wav", LoudMaterial(1, CutOffRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0));
        std::string bytes = ReadText(folder / "in.wav");
        const size_t data = bytes.find("data");
        ASSERT_NE(data, std::string::npos);
        for (int i = 0; i < 4; ++i) bytes[data + 4 + i] = static_cast<char>((placeholder >> (8 * i)) & 0xFF);
        WriteText(folder / "in.wav", bytes);
        const RunResult run = RunTool({"render", folder / "in.wav", folder / "out.wav", "-q"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "") << std::hex << placeholder;
        EXPECT_EQ(ReadAudio(folder / "out.wav").frames(), size_t{CutOffRate});
    }
}

// A compressed file cut off in the middle (a copy that failed) renders
// what decodes and says the rest is missing: FLAC loses its decoder's
// sync at the cut, and Ogg its last page.
TEST(Render, CompressedInputCutOffRendersWhatDecodesWithAWarning) {
    constexpr int Rate = 48000; // the Vorbis encoder's pages hold a second or more at low rates
    for (const auto& [extension, format] : std::vector<std::pair<std::string, int>>{
             {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}}) {
        ScratchFolder folder;
        const std::string in = folder / ("in." + extension);
        WriteAudio(in, LoudMaterial(1, Rate, format, DeclaredSeconds));
        std::filesystem::resize_file(in, std::filesystem::file_size(in) / 3);
        const RunResult run = RunTool({"render", in, folder / "out.wav", "-q"});
        ASSERT_EQ(run.status, 0) << extension << ": " << run.err;
        EXPECT_EQ(run.err.rfind("limiter: warning: " + in + ": the input ", 0), 0u) << extension << ": " << run.err;
        EXPECT_NE(run.err.find("cut off?"), std::string::npos) << extension << ": " << run.err;
        EXPECT_EQ(run.err.find("1921"), std::string::npos) << extension << ": " << run.err;
        const size_t frames = ReadAudio(folder / "out.wav").frames();
        EXPECT_GT(frames, size_t{Rate}) << extension;
        EXPECT_LT(frames, size_t{Rate} * DeclaredSeconds / 2) << extension;
    }
}

// A FLAC encoder writing to a pipe cannot go back to fill in the length
// (ffmpeg ... -f flac -): the stream declares none, so none is missing.
TEST(Render, FlacStreamOfUnknownLengthIsNoCutOff) {
    ScratchFolder folder;
    WriteAudio(folder / "in.flac", LoudMaterial(1, CutOffRate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2.0));
    std::string bytes = ReadText(folder / "in.flac");
    ASSERT_EQ(bytes.substr(0, 4), "fLaC");
    // STREAMINFO, right after the block header: the 36-bit total of
    // samples (its top 4 bits end byte 21) and the MD5 that follows.
    constexpr size_t TotalAt = 8 + 13;
    constexpr size_t Md5End = 8 + 34;
    bytes[TotalAt] = static_cast<char>(bytes[TotalAt] & 0xF0);
    for (size_t i = TotalAt + 1; i < Md5End; ++i) bytes[i] = 0;
    WriteText(folder / "in.flac", bytes);
    for (const char* plot : {"", "plot.png"}) {
        std::vector<std::string> args{"render", folder / "in.flac", folder / "out.wav", "-q"};
        if (*plot != '\0') args.insert(args.end(), {"--plot", folder / plot});
        const RunResult run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(ReadAudio(folder / "out.wav").frames(), size_t{2 * CutOffRate});
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ResidentSetIsTheTools = false; // the sanitizer's shadow and quarantine dominate it
#else
constexpr bool ResidentSetIsTheTools = true;
#endif

// Half an hour against ten seconds: what the render keeps per stretch of
// time (gain reduction once a millisecond, 14 MB an hour when it was kept
// whole) must not add up, with or without a plot. Not quiet: --quiet
// measures nothing, and the summary's meters are what is watched.
TEST(Render, MemoryDoesNotGrowWithTheFileLength) {
    if (!ResidentSetIsTheTools) GTEST_SKIP() << "resident set sizes mean nothing under the address sanitizer";
    constexpr int Rate = 8000; // the tool's lowest: the fewest samples per millisecond
    constexpr int64_t LongFrames = int64_t{30} * 60 * Rate;
    constexpr int64_t ShortFrames = int64_t{10} * Rate;
    // The loudness meters keep a few bytes per 100 ms block to gate at the
    // end (under 0.5 MB for this file); the old per-window series took 7 MB.
    constexpr long AllowedGrowthKilobytes = 2048;
    ScratchFolder folder;
    WriteSilence(folder / "long.flac", Rate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, LongFrames);
    WriteSilence(folder / "short.flac", Rate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ShortFrames);
    for (const bool plot : {false, true}) {
        long peak[2] = {0, 0};
        for (const int i : {0, 1}) {
            const std::string name = i == 0 ? "short" : "long";
            std::vector<std::string> args{"render", folder / (name + ".flac"), folder / "out.flac"};
            if (plot) args.insert(args.end(), {"--plot", folder / "plot.png"});
            const RunResult run = RunTool(args);
            ASSERT_EQ(run.status, 0) << run.err;
            peak[i] = run.peakKilobytes;
        }
        EXPECT_LT(peak[1] - peak[0], AllowedGrowthKilobytes)
            << (plot ? "with" : "without") << " a plot: " << peak[0] << " KB for 10 s, " << peak[1] << " KB for 30 min";
    }
}

// Vorbis reshapes the waveform and its peaks rise over the threshold: the
// summary's "after" is what the file decodes to, not the samples before
// encoding, and a warning says the encoder added peaks. A lossless OUTPUT
// gets neither.
TEST(Render, LossyOutputIsMeasuredAsItDecodes) {
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3.0));
    const RunResult lossy = RunTool({"render", folder / "in.wav", folder / "out.ogg", "--sample-peak"});
    ASSERT_EQ(lossy.status, 0) << lossy.err;
    const double decodedPeakDb = 20.0 * std::log10(Peak(ReadAudio(folder / "out.ogg")));
    ASSERT_GT(decodedPeakDb, -0.99) << "the encoder no longer overshoots this material; the test needs another";
    const std::string afterPeak = lossy.out.substr(lossy.out.find("sample peak") + 11);
    EXPECT_NEAR(std::stod(afterPeak.substr(afterPeak.find("dBFS") + 4)), decodedPeakDb, 0.01) << lossy.out;
    EXPECT_NE(lossy.out.find("Vorbis is lossy"), std::string::npos) << lossy.out;
    EXPECT_EQ(lossy.err.rfind("limiter: warning: " + (folder / "out.ogg") + ": Vorbis encoding added peaks", 0), 0u)
        << lossy.err;

    const RunResult lossless = RunTool({"render", folder / "in.wav", folder / "out.flac"});
    ASSERT_EQ(lossless.status, 0) << lossless.err;
    EXPECT_EQ(lossless.err, "");
    EXPECT_EQ(lossless.out.find("lossy"), std::string::npos) << lossless.out;
}

// With --true-peak the ceiling the encoder overshot is a true peak: the
// warning says so in the units the user set it in.
TEST(Render, LossyOverTheTruePeakCeilingIsWarnedInItsUnits) {
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3.0));
    // Driven harder than the sample-peak case: the true-peak detector leaves
    // the encoder some room of its own.
    const RunResult run =
        RunTool({"render", folder / "in.wav", folder / "out.ogg", "--true-peak", "--input-gain", "12", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Vorbis encoding added peaks: the file decodes to a true peak of "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("over the -1.00 dBTP ceiling"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("dBFS threshold"), std::string::npos) << run.err;
}

// A render too short to time (a single frame) shows no speed rather than
// a "0x" that reads as a render that never ends.
TEST(Render, ShortRenderShowsNoRealTimeFactor) {
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", Audio{1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {0.5}});
    const RunResult run = RunTool({"render", folder / "in.wav", folder / "out.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("real-time factor  none (too short to time)\n"), std::string::npos) << run.out;
}

// The host block is a count, read as every other number of the tool is:
// 1000, 1e3 and 0x3e8 are one block size.
TEST(Render, HostBlockIsReadAsEveryOtherNumber) {
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5));
    std::vector<std::string> rendered;
    for (const char* block : {"1000", "1e3", "0x3e8"}) {
        const RunResult run = RunTool({"render", folder / "in.wav", folder / "out.wav", "-q", "--host-block", block});
        ASSERT_EQ(run.status, 0) << block << ": " << run.err;
        rendered.push_back(ReadText(folder / "out.wav"));
    }
    EXPECT_TRUE(rendered[1] == rendered[0]);
    EXPECT_TRUE(rendered[2] == rendered[0]);
}

// The ratio divides the excess only without brickwall; with brickwall (the
// default or asked for) a --ratio does nothing, and the tool says so.
TEST(Render, RatioWithoutBrickwallOffGetsANote) {
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.2));
    const std::string note = "limiter: note: --ratio takes effect only with --brickwall off";
    for (const auto& [extra, noted] : std::vector<std::pair<std::vector<std::string>, bool>>{
             {{"--ratio", "12"}, true},
             {{"--ratio", "12", "--brickwall", "on"}, true},
             {{"--ratio", "12", "--brickwall", "off"}, false},
             {{"--brickwall", "off"}, false},
         }) {
        std::vector<std::string> args{"render", folder / "in.wav", folder / "out.wav", "-q"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find(note) != std::string::npos, noted) << testing::PrintToString(extra) << run.err;
    }
}

// A replaced OUTPUT keeps the permissions its owner gave it, not the
// temporary's or the umask's.
TEST(Render, ReplacedOutputKeepsItsPermissions) {
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.2));
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}}) {
        WriteText(folder / "out.wav", "previous");
        ASSERT_EQ(chmod((folder / "out.wav").c_str(), mode), 0);
        const RunResult run = RunTool({"render", folder / "in.wav", folder / "out.wav", "-q"});
        ASSERT_EQ(run.status, 0) << run.err;
        struct stat st;
        ASSERT_EQ(stat((folder / "out.wav").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    }
}

// Ctrl-C at a terminal: the temporary goes, the previous OUTPUT stays, the
// progress bar's line is ended, and the tool dies of SIGINT (not merely
// exits 130), which is what stops a shell's loop of renders.
TEST(Render, InterruptLeavesNoOutputAndDiesOfTheSignal) {
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 30.0));
    WriteText(folder / "out.wav", "previous");
    PseudoTerminal terminal;
    // A slow disk keeps the render busy long enough to draw and interrupt.
    const pid_t pid = StartTool({"render", folder / "in.wav", folder / "out.wav"}, terminal.terminal(),
                                FailingCall("slow-write", "/.out.wav."));
    terminal.CloseTerminalSide();
    bool drawing = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!drawing && std::chrono::steady_clock::now() < deadline)
        drawing = terminal.Read(10).find("rendering [") != std::string::npos;
    ASSERT_TRUE(drawing) << "the render never drew its progress bar";
    bool writing = false;
    for (const std::string& name : folder.Entries())
        if (name.find(".part") != std::string::npos) writing = true;
    ASSERT_TRUE(writing) << "the render is not writing";
    kill(pid, SIGINT);
    const Ending ending = WaitToolEnding(pid);
    EXPECT_EQ(ending.signal, SIGINT) << "exit status " << ending.exitStatus;
    const std::string shown = terminal.Read(100);
    EXPECT_NE(shown.find('\n', shown.rfind('%')), std::string::npos) << testing::PrintToString(shown);
    std::vector<std::string> entries = folder.Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"in.wav", "out.wav"}));
    EXPECT_EQ(ReadText(folder / "out.wav"), "previous");
}

// Whether the folder holds a temporary being written.
bool Writing(const ScratchFolder& folder) {
    for (const std::string& name : folder.Entries())
        if (name.find(".part") != std::string::npos) return true;
    return false;
}

// `nohup limiter ... &`, or a job started with `trap '' INT`: a signal the
// user had ignored stays ignored, and the render finishes.
TEST(Render, SignalsIgnoredAtStartStayIgnored) {
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 10.0));
    const int ignored[] = {SIGHUP, SIGINT};
    struct sigaction ignore {}, previous[2];
    ignore.sa_handler = SIG_IGN;
    for (int i = 0; i < 2; ++i) sigaction(ignored[i], &ignore, &previous[i]);
    const pid_t pid = StartTool({"render", folder / "in.wav", folder / "out.wav", "-q"}, -1,
                                FailingCall("slow-write", "/.out.wav."));
    for (int i = 0; i < 2; ++i) sigaction(ignored[i], &previous[i], nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Writing(folder) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(Writing(folder)) << "the render is not writing";
    for (const int signal : ignored) kill(pid, signal);
    ASSERT_TRUE(Writing(folder)) << "the render ended before the signals came";
    const Ending ending = WaitToolEnding(pid);
    EXPECT_EQ(ending.signal, 0);
    EXPECT_EQ(ending.exitStatus, 0);
    EXPECT_EQ(ReadAudio(folder / "out.wav").frames(), size_t{480000});
}

} // namespace
} // namespace tool_tests

namespace tool_tests {
namespace {

// A number that follows `label` in the summary.
double SummaryNumber(const std::string& summary, const std::string& label) {
    const size_t at = summary.find(label);
    if (at == std::string::npos) return NAN;
    return std::stod(summary.substr(at + label.size()));
}

// A steady sine 6 dB over the threshold: the host cannot read the gain, so
// the summary's reduction is recovered from input and output and must come
// out as the excess, on float and on integer pins.
TEST(Summary, GainReductionOfASteadyOverload) {
    ScratchFolder folder;
    Audio sine{1, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}};
    const double amplitude = 0.99;
    for (int i = 0; i < 48000; ++i) sine.samples.push_back(amplitude * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
    WriteAudio(folder / "in.wav", sine);
    const double excessDb = 6.0 + 20.0 * std::log10(amplitude);
    for (const char* pins : {"f64", "s16"}) {
        const RunResult run =
            RunTool({"render", folder / "in.wav", folder / "out.wav", "--threshold", "-6", "--pin-format", pins});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NEAR(SummaryNumber(run.out, "largest "), excessDb, 0.1) << pins << "\n" << run.out;
        EXPECT_NEAR(SummaryNumber(run.out, "mean "), excessDb, 0.1) << pins << "\n" << run.out;
        EXPECT_GT(SummaryNumber(run.out, "time limited"), 95.0) << pins << "\n" << run.out;
        EXPECT_EQ(SummaryNumber(run.out, "latency"), 480.0) << run.out;
    }
}

} // namespace
} // namespace tool_tests

namespace tool_tests {
namespace {

// In bypass the output is the input, delayed: a mono render measures its
// input's loudness and its output's in one pass, which must pair each
// input frame with the output frame it became and lose none, not even the
// last few, which wait for their output until the very end (here a loud
// ending shorter than the latency). Both are the input's loudness as
// libebur128 measures it, to the summary's hundredths.
TEST(Summary, BypassedMonoIsAsLoudAfterAsBefore) {
    ScratchFolder folder;
    Audio in{1, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}};
    const int frames = 48000, ending = 240;
    for (int i = 0; i < frames; ++i)
        in.samples.push_back((i < frames - ending ? 0.01 : 0.9) * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
    in = WriteAndReread(folder / "in.wav", in);
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> reference(ebur128_init(1, 48000, EBUR128_MODE_I),
                                                                       [](ebur128_state* p) { ebur128_destroy(&p); });
    ebur128_add_frames_double(reference.get(), in.samples.data(), in.frames());
    double lufs = 0.0;
    ebur128_loudness_global(reference.get(), &lufs);

    const RunResult run = RunTool({"render", folder / "in.wav", folder / "out.wav", "--bypass"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string line = run.out.substr(run.out.find("loudness"));
    EXPECT_NEAR(SummaryNumber(line, "loudness"), lufs, 0.006) << run.out;
    EXPECT_NEAR(SummaryNumber(line, "LUFS"), lufs, 0.006) << run.out;
}

} // namespace
} // namespace tool_tests
