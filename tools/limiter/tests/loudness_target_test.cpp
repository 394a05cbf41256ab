// `render --loudness`: the written file measures the target within the
// tolerance on an independent meter, the true-peak ceiling holds, only the final
// pass reaches OUTPUT, and targets that cannot be met are failures.
#include <gtest/gtest.h>

#include <ebur128.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "tools/limiter/loudness_target.h"
#include "tools/limiter/tests/tool_harness.h"

namespace tool_tests {
namespace {

constexpr double ToleranceLu = 0.1;
constexpr double ThresholdDbfs = -1.0;
// How far the true-peak detector's reconstruction and libebur128's may
// disagree about the same peak (the accuracy --true-peak promises).
constexpr double TruePeakMeterDisagreementDb = 0.1;

struct Measured {
    double loudnessLufs = 0.0;
    double samplePeakDbfs = 0.0;
    double truePeakDbtp = 0.0;
};

// libebur128 on the samples as the file holds them.
Measured Measure(const Audio& audio) {
    ebur128_state* state = ebur128_init(static_cast<unsigned>(audio.channels), static_cast<unsigned long>(audio.sampleRate),
                                        EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_double(state, audio.samples.data(), audio.frames());
    Measured m;
    ebur128_loudness_global(state, &m.loudnessLufs);
    double samplePeak = 0.0, truePeak = 0.0;
    for (int c = 0; c < audio.channels; ++c) {
        double v = 0.0;
        ebur128_sample_peak(state, static_cast<unsigned>(c), &v);
        samplePeak = std::max(samplePeak, v);
        ebur128_true_peak(state, static_cast<unsigned>(c), &v);
        truePeak = std::max(truePeak, v);
    }
    ebur128_destroy(&state);
    m.samplePeakDbfs = 20.0 * std::log10(samplePeak);
    m.truePeakDbtp = 20.0 * std::log10(truePeak);
    return m;
}

// Voice-like: a gliding harmonic buzz through two formants, in syllables
// with pauses between phrases, peaking near -20 dBFS (about -37 LUFS).
Audio QuietSpeech() {
    Audio a{1, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}};
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    const size_t frames = 8 * 44100;
    double phase = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / a.sampleRate;
        const double pitch = 120.0 + 40.0 * std::sin(2.0 * M_PI * 0.7 * t);
        phase += 2.0 * M_PI * pitch / a.sampleRate;
        double voice = 0.0;
        for (int h = 1; h <= 20; ++h) {
            const double f = pitch * h;
            const double formants = std::exp(-std::pow((f - 700.0) / 250.0, 2.0)) +
                                    0.5 * std::exp(-std::pow((f - 1800.0) / 400.0, 2.0));
            voice += (0.15 + formants) / h * std::sin(h * phase);
        }
        const double syllable = std::pow(std::sin(M_PI * std::fmod(t * 4.0, 1.0)), 2.0);
        const bool pause = std::fmod(t, 2.0) > 1.6;
        const double hiss = std::fmod(t * 4.0, 1.0) < 0.1 ? 0.02 * noise(random) : 0.0;
        a.samples.push_back(pause ? 0.0 : 0.06 * syllable * voice + hiss);
    }
    return a;
}

// A dense, hot master: noise and a bass under kicks that reach about
// +9 dBFS in float, about -7 LUFS; even turned down to -14 LUFS its kicks
// need limiting.
Audio LoudMaster() {
    Audio a{2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}};
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 1.0);
    const size_t frames = 8 * 44100;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / a.sampleRate;
        const double beat = std::fmod(t, 0.5);
        const double kick = 2.5 * std::exp(-beat * 30.0) * std::sin(2.0 * M_PI * (50.0 + 100.0 * std::exp(-beat * 40.0)) * beat);
        const double bass = 0.35 * std::sin(2.0 * M_PI * 55.0 * t);
        for (int c = 0; c < a.channels; ++c) a.samples.push_back(0.12 * noise(random) + bass + kick);
    }
    return a;
}

double SummaryNumber(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    return at == std::string::npos ? NAN : std::stod(text.substr(at + label.size()));
}

// The summary's two columns of a level row ("true peak  -0.10 dBTP  -1.00 dBTP").
std::pair<double, double> BeforeAndAfter(const std::string& text, const std::string& row) {
    const size_t at = text.find(row);
    if (at == std::string::npos) return {NAN, NAN};
    std::istringstream line(text.substr(at + row.size(), text.find('\n', at) - at - row.size()));
    double before = NAN, after = NAN;
    std::string unit;
    line >> before >> unit >> after;
    return {before, after};
}

enum class Material { Program, QuietSpeech, LoudMaster };

struct TargetCase {
    const char* name;
    Material material;
    double targetLufs;
};

const TargetCase Targets[] = {
    {"ProgramToStreaming", Material::Program, -14.0},    {"ProgramToBroadcast", Material::Program, -23.0},
    {"QuietSpeechToStreaming", Material::QuietSpeech, -14.0}, {"QuietSpeechToBroadcast", Material::QuietSpeech, -23.0},
    {"LoudMasterToStreaming", Material::LoudMaster, -14.0},  {"LoudMasterToBroadcast", Material::LoudMaster, -23.0},
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

// The demo's program material (drums, bass and a pad), or one of the two
// made here, written as `path`.
void WriteMaterial(Material material, const ScratchFolder& folder, const std::string& path) {
    if (material == Material::Program) {
        ASSERT_EQ(RunTool({"demo", folder / "demo", "-q"}).status, 0);
        ASSERT_EQ(std::rename((folder / "demo/input.wav").c_str(), path.c_str()), 0);
        return;
    }
    WriteAudio(path, material == Material::QuietSpeech ? QuietSpeech() : LoudMaster());
}

class LoudnessTarget : public testing::TestWithParam<TargetCase> {};

TEST_P(LoudnessTarget, TheFileMeasuresTheTargetUnderTheCeiling) {
    const TargetCase& c = GetParam();
    ScratchFolder folder;
    const std::string in = folder / "in.wav", out = folder / "out.wav";
    ASSERT_NO_FATAL_FAILURE(WriteMaterial(c.material, folder, in));
    const std::vector<std::string> before = folder.Entries();
    const double inputLufs = Measure(ReadAudio(in)).loudnessLufs;
    ASSERT_GT(std::fabs(inputLufs - c.targetLufs), 1.0) << "the material is already at the target";

    const RunResult run = RunTool({"render", in, out, "--loudness", std::to_string(c.targetLufs), "--true-peak",
                                   "--threshold", std::to_string(ThresholdDbfs)});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.err, "");
    const Audio output = ReadAudio(out);
    const Measured m = Measure(output);
    EXPECT_NEAR(m.loudnessLufs, c.targetLufs, ToleranceLu) << "input " << inputLufs << " LUFS\n" << run.out;
    EXPECT_LE(m.truePeakDbtp, ThresholdDbfs + TruePeakMeterDisagreementDb) << run.out;
    EXPECT_LE(m.samplePeakDbfs, ThresholdDbfs + 1e-6) << run.out;
    EXPECT_EQ(output.frames(), ReadAudio(in).frames());

    // The summary tells the target, the outcome and each pass.
    EXPECT_NE(run.out.find("reached"), std::string::npos) << run.out;
    const double passes = SummaryNumber(run.out, " LUFS in ");
    EXPECT_GE(passes, 1.0) << run.out;
    EXPECT_LE(passes, 6.0) << run.out;
    EXPECT_NE(run.out.find("pass " + std::to_string(static_cast<int>(passes))), std::string::npos) << run.out;
    // The levels before and after are those of the input and of the file
    // written (the search measures each once, not every pass).
    const Measured source = Measure(ReadAudio(in));
    EXPECT_NEAR(BeforeAndAfter(run.out, "sample peak").first, source.samplePeakDbfs, 0.01) << run.out;
    EXPECT_NEAR(BeforeAndAfter(run.out, "sample peak").second, m.samplePeakDbfs, 0.01) << run.out;
    EXPECT_NEAR(BeforeAndAfter(run.out, "true peak").first, source.truePeakDbtp, TruePeakMeterDisagreementDb) << run.out;
    EXPECT_NEAR(BeforeAndAfter(run.out, "true peak").second, m.truePeakDbtp, TruePeakMeterDisagreementDb) << run.out;
    EXPECT_NEAR(BeforeAndAfter(run.out, "loudness").first, inputLufs, 0.01) << run.out;
    RecordProperty("input_lufs", std::to_string(inputLufs));
    RecordProperty("passes", std::to_string(passes));
    RecordProperty("output_lufs", std::to_string(m.loudnessLufs));
    RecordProperty("output_sample_peak_dbfs", std::to_string(m.samplePeakDbfs));
    RecordProperty("output_true_peak_dbtp", std::to_string(m.truePeakDbtp));
    // Only the committed pass is left: no pass's temporary stays behind.
    std::vector<std::string> after = folder.Entries();
    std::vector<std::string> expected = before;
    expected.push_back("out.wav");
    std::sort(after.begin(), after.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(Materials, LoudnessTarget, testing::ValuesIn(Targets),
                         [](const testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

// A lossy OUTPUT is brought to the target as it decodes, and the warning
// about the peaks its encoding added is given once, for the file written,
// not once per pass.
TEST(LoudnessTargetLossy, DecodedFileMeetsTheTargetAndWarnsOnce) {
    ScratchFolder folder;
    const std::string in = folder / "in.wav", out = folder / "out.ogg";
    ASSERT_NO_FATAL_FAILURE(WriteMaterial(Material::Program, folder, in));
    const RunResult run = RunTool({"render", in, out, "--loudness", "-14", "--threshold", "-1", "--sample-peak"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_GT(SummaryNumber(run.out, " LUFS in "), 1.0) << "one pass shows no repetition\n" << run.out;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("limiter: warning: " + out + ": Vorbis encoding added peaks", 0), 0u) << run.err;
    EXPECT_NEAR(Measure(ReadAudio(out)).loudnessLufs, -14.0, ToleranceLu) << run.out;
}

// A warning about the input (here: cut short of its header's length) is
// the input's, not the pass's: given once however many passes it takes.
TEST(LoudnessTargetWarnings, InputWarningGivenOncePerRender) {
    ScratchFolder folder;
    const std::string in = folder / "in.wav";
    constexpr int Rate = 8000, DeclaredSeconds = 10, KeptSeconds = 2;
    WriteAudio(in, LoudMaterial(1, Rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16, DeclaredSeconds));
    std::filesystem::resize_file(in, std::filesystem::file_size(in) - (DeclaredSeconds - KeptSeconds) * Rate * 2);
    const RunResult run = RunTool({"render", in, folder / "out.wav", "--loudness", "-10", "--threshold", "-1"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_GT(SummaryNumber(run.out, " LUFS in "), 1.0) << "one pass shows no repetition\n" << run.out;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("limiter: warning: " + in + ": the input is shorter than its header says", 0), 0u)
        << run.err;
}

// -3 LUFS under a -1 dBTP ceiling would take a crushed signal: the render
// fails, says what it reached, and leaves an existing OUTPUT alone.
TEST(LoudnessTargetOutOfReach, FailsAndLeavesOutputAsItWas) {
    ScratchFolder folder;
    const std::string in = folder / "in.wav", out = folder / "out.wav";
    ASSERT_NO_FATAL_FAILURE(WriteMaterial(Material::Program, folder, in));
    WriteText(out, "previous");
    const RunResult run = RunTool({"render", in, out, "--loudness", "-3", "--true-peak", "--threshold", "-1"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.err.find("limiter: " + in + ": -3.00 LUFS is out of reach"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.out.find("out of reach"), std::string::npos) << run.out;
    // What was reached, in the summary: louder than the input, short of -3.
    const double reached = SummaryNumber(run.out, "out of reach, ");
    EXPECT_LT(reached, -3.0 - ToleranceLu) << run.out;
    EXPECT_GT(reached, Measure(ReadAudio(in)).loudnessLufs) << run.out;
    EXPECT_TRUE(ReadText(out) == "previous") << "OUTPUT was replaced";
    std::vector<std::string> entries = folder.Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"demo", "in.wav", "out.wav"}));
}

// A tone bed 30 dB under bursts that reach full scale, one burst in 20.
// Its loudness does not grow with the gain: turned up, the bursts are
// limited while the bed still counts for little (the loudness stalls
// near -12 LUFS), then the bed passes the relative gate and pulls the
// integrated figure down, and only once the bed itself is limited does
// the loudness reach about -6.5 LUFS, with the mean limiting falling from
// over 20 dB back to a few.
Audio BurstsOverABed() {
    Audio a{1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}};
    std::mt19937 random(3);
    std::uniform_real_distribution<double> flutter(0.7, 1.0);
    const size_t frames = 12 * 48000;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / a.sampleRate;
        const double level = std::fmod(t, 2.0) < 0.1 ? 1.0 : 0.03;
        a.samples.push_back(level * flutter(random) * std::sin(2.0 * M_PI * 440.0 * t));
    }
    return a;
}

// The search brackets the target instead of taking heavy limiting on the
// way for a dead end: -6.6 LUFS is met where the bed is limited too
// (about +30 to +38 dB), though a gain of +50 dB lands there with over
// 20 dB of limiting and gains below fall short with over 12.
TEST(LoudnessTargetDynamic, ReachedWhereTheLoudnessStallsOnTheWay) {
    ScratchFolder folder;
    const std::string in = folder / "in.wav", out = folder / "out.wav";
    WriteAudio(in, BurstsOverABed());
    const RunResult run = RunTool({"render", in, out, "--loudness", "-6.6", "--true-peak", "--threshold", "-1"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const Measured m = Measure(ReadAudio(out));
    EXPECT_NEAR(m.loudnessLufs, -6.6, ToleranceLu) << run.out;
    EXPECT_LE(m.truePeakDbtp, ThresholdDbfs + TruePeakMeterDisagreementDb) << run.out;
    EXPECT_LE(SummaryNumber(run.out, "gain reduction    largest "), 60.0) << run.out;
    EXPECT_LE(SummaryNumber(run.out.substr(run.out.find("gain reduction")), " dB, mean "), 12.0) << run.out;
}

// A target out of reach ends within the pass bound, and the line that says
// so cites the pass the summary calls the closest. The timeout catches a
// search without a bound, which would never end.
TEST(LoudnessTargetDynamic, OutOfReachEndsAtTheBoundCitingTheClosestPass) {
    ScratchFolder folder;
    const std::string in = folder / "in.wav";
    WriteAudio(in, BurstsOverABed());
    const RunResult run = RunShell("timeout 120 \"$LIMITER\" render '" + in + "' '" + (folder / "out.wav") +
                                   "' --loudness -9 --true-peak --threshold -1");
    ASSERT_EQ(run.status, 1) << run.err << run.out;
    EXPECT_NE(run.out.find("in " + std::to_string(limiter_tool::LoudnessMaximumPasses) + " passes; nothing written"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("pass " + std::to_string(limiter_tool::LoudnessMaximumPasses) + " "), std::string::npos)
        << run.out;
    const double closest = SummaryNumber(run.out, "out of reach, ");
    char cited[64];
    std::snprintf(cited, sizeof cited, "the closest pass, %.2f LUFS at an input gain of", closest);
    EXPECT_NE(run.err.find(cited), std::string::npos) << run.err << run.out;
    EXPECT_FALSE(FileExists(folder / "out.wav"));
}

// Ctrl-C in the second pass: the first pass's temporary went when the
// second began, the second's goes with the signal, and OUTPUT is as it was.
TEST(LoudnessTargetInterrupted, LeavesNoPassBehind) {
    ScratchFolder folder;
    const std::string in = folder / "in.wav", out = folder / "out.wav";
    ASSERT_NO_FATAL_FAILURE(WriteMaterial(Material::Program, folder, in));
    WriteText(out, "previous");
    // A slow disk makes each pass last long enough to see it begin.
    const pid_t pid = StartTool({"render", in, out, "--loudness", "-14", "--threshold", "-1"}, -1,
                                FailingCall("slow-write", "/.out.wav."));
    std::string firstPass, secondPass;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (secondPass.empty() && std::chrono::steady_clock::now() < deadline) {
        for (const std::string& name : folder.Entries()) {
            if (name.find(".part") == std::string::npos) continue;
            if (firstPass.empty()) firstPass = name;
            else if (name != firstPass) secondPass = name;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(secondPass.empty()) << "no second pass was seen (first: " << firstPass << ")";
    kill(pid, SIGINT);
    const Ending ending = WaitToolEnding(pid);
    EXPECT_EQ(ending.signal, SIGINT) << "exit status " << ending.exitStatus;
    std::vector<std::string> entries = folder.Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"demo", "in.wav", "out.wav"}));
    EXPECT_TRUE(ReadText(out) == "previous") << "OUTPUT was replaced";
}

// Program-like material long enough for the search to estimate its first
// gain from excerpts: filtered noise under a slow swell and a faster
// pulse, with kicks of varying strength that peak near full scale, 90 s at
// 16 kHz, about -21 LUFS.
Audio LongProgram() {
    Audio a{2, 16000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}};
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> strength(0.4, 0.95);
    const size_t frames = 90 * 16000;
    std::array<double, 2> low{};
    double kick = strength(random);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / a.sampleRate;
        const double swell = 0.55 + 0.45 * std::sin(2.0 * M_PI * 0.3 * t);
        const double pulse = 1.0 - 0.6 * std::pow(std::sin(M_PI * 2.0 * t), 2.0);
        const double beat = std::fmod(t, 0.5);
        if (i % 8000 == 0) kick = strength(random);
        const double thump = kick * std::exp(-beat * 25.0) * std::sin(2.0 * M_PI * 60.0 * beat);
        for (int c = 0; c < a.channels; ++c) {
            low[c] += 0.2 * (noise(random) - low[c]);
            a.samples.push_back(std::clamp(0.12 * swell * pulse * low[c] + thump, -1.0, 1.0));
        }
    }
    return a;
}

// The summary's lines but the speed's and the loudness target's.
std::string SummaryOfTheAudio(const std::string& text) {
    std::istringstream lines(text);
    std::string kept, line;
    while (std::getline(lines, line)) {
        if (line.rfind("loudness target", 0) == 0) break;
        if (line.rfind("real-time factor", 0) != 0) kept += line + "\n";
    }
    return kept;
}

struct KeptCase {
    const char* name;
    bool longInput;
    double targetLufs;
    int passes; // the most the search may take
};

const KeptCase KeptCases[] = {
    {"LongLightlyLimited", true, -19.0, 1},
    {"LongHeavilyLimited", true, -14.0, 2},
    {"ShortToStreaming", false, -14.0, 6},
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class LoudnessTargetKept : public testing::TestWithParam<KeptCase> {};

// On a long input the gain estimated from excerpts lands the first pass
// where the limiter works lightly, the second where it works hard.
// However many passes it takes, the file kept and its summary are those of
// a plain render at the last pass's gain as listed: the listed gain, given
// as --input-gain, gives the same file again.
TEST_P(LoudnessTargetKept, IsThePlainRenderAtTheListedGain) {
    const KeptCase& c = GetParam();
    ScratchFolder folder;
    const std::string in = folder / "in.wav", out = folder / "out.wav", plain = folder / "plain.wav";
    if (c.longInput) WriteAudio(in, LongProgram());
    else ASSERT_NO_FATAL_FAILURE(WriteMaterial(Material::Program, folder, in));
    const RunResult run = RunTool({"render", in, out, "--loudness", std::to_string(c.targetLufs), "--threshold", "-1"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_NEAR(Measure(ReadAudio(out)).loudnessLufs, c.targetLufs, ToleranceLu) << run.out;
    const double passes = SummaryNumber(run.out, " LUFS in ");
    EXPECT_LE(passes, c.passes) << run.out;

    const size_t last = run.out.rfind("input gain ");
    ASSERT_NE(last, std::string::npos) << run.out;
    const std::string gain = run.out.substr(last + 11, run.out.find(" dB", last) - last - 11);
    const RunResult again = RunTool({"render", in, plain, "--input-gain", gain, "--threshold", "-1"});
    ASSERT_EQ(again.status, 0) << again.err;
    // Sample for sample (a float file's header holds the time it was written).
    EXPECT_TRUE(ReadAudio(out).samples == ReadAudio(plain).samples)
        << "the kept file differs from a plain render at " << gain << " dB";
    EXPECT_EQ(SummaryOfTheAudio(run.out), SummaryOfTheAudio(again.out));
}

INSTANTIATE_TEST_SUITE_P(Inputs, LoudnessTargetKept, testing::ValuesIn(KeptCases),
                         [](const testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

// Out of reach on a long input too: the estimate finds no gain, the search
// ends as on a short one, and nothing is written.
TEST(LoudnessTargetOutOfReach, LongInputLeavesNothingWritten) {
    ScratchFolder folder;
    const std::string in = folder / "in.wav";
    WriteAudio(in, LongProgram());
    const RunResult run = RunTool({"render", in, folder / "out.wav", "--loudness", "-3", "--threshold", "-1"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.err.find("limiter: " + in + ": -3.00 LUFS is out of reach"), std::string::npos) << run.err;
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.wav"});
}

// In a pipe: standard input is measured and read again for every pass,
// and standard output gets one whole file, the pass that landed; the
// summary goes to standard error.
TEST(LoudnessTargetPipe, StandardInToStandardOut) {
    ScratchFolder folder;
    const std::string in = folder / "in.wav", out = folder / "out.au";
    ASSERT_NO_FATAL_FAILURE(WriteMaterial(Material::Program, folder, in));
    const RunResult run = RunShell("\"$LIMITER\" render - - --loudness -14 --true-peak --threshold -1 < '" + in +
                                   "' > '" + out + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_GT(SummaryNumber(run.err, " LUFS in "), 1.0) << "one pass shows no repetition\n" << run.err;
    const Audio output = ReadAudio(out);
    EXPECT_EQ(output.frames(), ReadAudio(in).frames());
    EXPECT_NEAR(Measure(output).loudnessLufs, -14.0, ToleranceLu) << run.err;
}

// Inputs without a measurable loudness: one line naming the file, nothing
// written.
TEST(LoudnessTargetUnmeasurable, SilenceAndTooShortAreErrors) {
    struct Case {
        const char* name;
        double seconds;
        double amplitude;
    };
    for (const Case& c : {Case{"silence", 3.0, 0.0}, Case{"shorter than a gating block", 0.2, 0.5}}) {
        ScratchFolder folder;
        Audio audio{1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}};
        for (int i = 0; i < static_cast<int>(c.seconds * 48000); ++i)
            audio.samples.push_back(c.amplitude * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
        WriteAudio(folder / "in.wav", audio);
        const RunResult run = RunTool({"render", folder / "in.wav", folder / "out.wav", "--loudness", "-23"});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.err.rfind("limiter: " + folder / "in.wav" + ": no loudness to measure", 0), 0u)
            << c.name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.wav"}) << c.name;
    }
}

// Each a usage error before anything is read or written.
TEST(LoudnessTargetUsage, ContradictionsAreUsageErrors) {
    struct Case {
        const char* in;
        const char* out;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"in", "out", {"--loudness", "-14", "--input-gain", "3"}},
        {"in", "out", {"--loudness", "-14", "--bypass"}},
        {"in", "out", {"--loudness", "loud"}},
        {"in", "out", {"--loudness", "nan"}},
        {"in", "out", {"--loudness", "-80"}},
    };
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", LoudMaterial(1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0));
    for (const Case& c : cases) {
        std::vector<std::string> args{"render", folder / (std::string(c.in) + ".wav"),
                                      folder / (std::string(c.out) + ".wav")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = RunTool(args);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args) << run.err;
        EXPECT_EQ(run.err.rfind("limiter: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("--loudness"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "") << testing::PrintToString(args);
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.wav"}) << testing::PrintToString(args);
    }
}

} // namespace
} // namespace tool_tests
