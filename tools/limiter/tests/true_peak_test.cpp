// True peaks in the tool, checked by libebur128 reading the files: the
// summary's peak figures before and after, and `--true-peak` holding the
// output's true peak at the threshold. The material is noise and a tone
// whose crests lie between its samples, where a sample peak reads 3 dB low.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "tools/limiter/tests/tool_harness.h"

namespace tool_tests {
namespace {

// The libebur128 reading and ours may part by this much (the filters
// differ), plus the summary's rounding to hundredths.
constexpr double ToleranceDb = 0.05 + 0.005;

struct PeakPair {
    double before = NAN, after = NAN;
};

// The two figures on the summary line that starts with `label`.
PeakPair SummaryPair(const std::string& summary, const std::string& label) {
    PeakPair pair;
    const size_t at = summary.find("\n" + label);
    if (at == std::string::npos) return pair;
    const char* text = summary.c_str() + at + 1 + label.size();
    char* end = nullptr;
    pair.before = std::strtod(text, &end);
    while (*end == ' ' || std::isalpha(static_cast<unsigned char>(*end))) ++end;
    pair.after = std::strtod(end, nullptr);
    return pair;
}

struct Reference {
    double samplePeakDb = 0.0, truePeakDb = 0.0;
};

Reference Libebur128Peaks(const Audio& audio) {
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(static_cast<unsigned>(audio.channels), static_cast<unsigned long>(audio.sampleRate),
                     EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK),
        [](ebur128_state* s) { ebur128_destroy(&s); });
    ebur128_add_frames_double(state.get(), audio.samples.data(), audio.frames());
    double sample = 0.0, truePeak = 0.0;
    for (int c = 0; c < audio.channels; ++c) {
        double v = 0.0;
        ebur128_sample_peak(state.get(), static_cast<unsigned>(c), &v);
        sample = std::max(sample, v);
        ebur128_true_peak(state.get(), static_cast<unsigned>(c), &v);
        truePeak = std::max(truePeak, v);
    }
    return {20.0 * std::log10(sample), 20.0 * std::log10(truePeak)};
}

// Left: noise with louder bursts; right: a quarter of the rate at 45 degrees.
Audio HiddenPeaks(int sampleRate) {
    Audio audio{2, sampleRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}};
    uint32_t state = 12345;
    for (int i = 0; i < sampleRate; ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
        const double level = (i / (sampleRate / 8)) % 2 == 0 ? 0.4 : 1.0;
        audio.samples.push_back(level * noise);
        audio.samples.push_back(0.95 * std::sin(M_PI / 2.0 * i + M_PI / 4.0));
    }
    return audio;
}

TEST(SummaryLevels, PeaksAgreeWithLibebur128BeforeAndAfter) {
    for (int sampleRate : {44100, 48000, 96000}) {
        SCOPED_TRACE(sampleRate);
        ScratchFolder folder;
        const Audio input = WriteAndReread(folder / "in.wav", HiddenPeaks(sampleRate));
        const RunResult run = RunTool({"render", folder / "in.wav", folder / "out.wav"});
        ASSERT_EQ(run.status, 0) << run.err;
        const Reference before = Libebur128Peaks(input);
        const Reference after = Libebur128Peaks(ReadAudio(folder / "out.wav"));
        const PeakPair truePeak = SummaryPair(run.out, "true peak");
        const PeakPair samplePeak = SummaryPair(run.out, "sample peak");
        EXPECT_NEAR(truePeak.before, before.truePeakDb, ToleranceDb) << run.out;
        EXPECT_NEAR(truePeak.after, after.truePeakDb, ToleranceDb) << run.out;
        EXPECT_NEAR(samplePeak.before, before.samplePeakDb, 0.005) << run.out;
        EXPECT_NEAR(samplePeak.after, after.samplePeakDb, 0.005) << run.out;
    }
}

// Noise, a square wave and the hidden-crest tone: each a way for the
// reconstructed signal to pass a threshold that the samples keep.
TEST(TruePeakRender, HoldsTheOutputsTruePeakAtTheThreshold) {
    constexpr double ThresholdDb = -1.0;
    constexpr double AllowedOverDb = 0.1;
    for (int sampleRate : {44100, 48000}) {
        SCOPED_TRACE(sampleRate);
        ScratchFolder folder;
        Audio input = HiddenPeaks(sampleRate);
        // The left channel's first half a square wave instead of noise.
        for (size_t i = 0; i < input.frames() / 2; ++i) input.samples[2 * i] = (i / 20) % 2 == 0 ? 0.98 : -0.98;
        input = WriteAndReread(folder / "in.wav", input);
        const RunResult plain =
            RunTool({"render", folder / "in.wav", folder / "plain.wav", "--threshold", "-1", "--sample-peak"});
        const RunResult run =
            RunTool({"render", folder / "in.wav", folder / "out.wav", "--threshold", "-1", "--true-peak"});
        ASSERT_EQ(plain.status, 0) << plain.err;
        ASSERT_EQ(run.status, 0) << run.err;
        const Audio output = ReadAudio(folder / "out.wav");
        EXPECT_EQ(output.frames(), input.frames());
        EXPECT_GT(Libebur128Peaks(ReadAudio(folder / "plain.wav")).truePeakDb, ThresholdDb + 1.0);
        EXPECT_LE(Libebur128Peaks(output).truePeakDb, ThresholdDb + AllowedOverDb) << run.out;
        EXPECT_LE(SummaryPair(run.out, "true peak").after, ThresholdDb + AllowedOverDb) << run.out;
    }
}

// ffmpeg's ebur128=peak=true reading of a file: its summary's "Peak:" line,
// in tenths of a dB. Its resampler starts from a mirror image of the first
// samples, an onset that is not in the file (the noise here starts at full
// level); a lead-in of silence, as the limiter starts from, gives it the
// file's own start.
double FfmpegTruePeakDb(const std::string& path) {
    const RunResult run = RunShell("ffmpeg -hide_banner -nostats -nostdin -i '" + path +
                                   "' -af adelay=delays=10:all=1,ebur128=peak=true -f null -");
    const size_t at = run.err.rfind("Peak:");
    return run.status != 0 || at == std::string::npos ? NAN : std::strtod(run.err.c_str() + at + 5, nullptr);
}

// The same render read by a meter whose filter keeps the band up to the
// input's Nyquist frequency, where libebur128's rolls off.
TEST(TruePeakRender, HoldsTheOutputsTruePeakAtTheThresholdAsFfmpegReadsIt) {
    if (!HasProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    constexpr double ThresholdDb = -1.0;
    constexpr double AllowedOverDb = 0.1;
    // ffmpeg's reading is rounded to tenths: -0.9 passes, -0.8 does not.
    constexpr double RoundingDb = 0.01;
    for (int sampleRate : {44100, 48000}) {
        SCOPED_TRACE(sampleRate);
        ScratchFolder folder;
        Audio input = HiddenPeaks(sampleRate);
        for (size_t i = 0; i < input.frames() / 2; ++i) input.samples[2 * i] = (i / 20) % 2 == 0 ? 0.98 : -0.98;
        WriteAudio(folder / "in.wav", input);
        const RunResult run =
            RunTool({"render", folder / "in.wav", folder / "out.wav", "--threshold", "-1", "--true-peak"});
        ASSERT_EQ(run.status, 0) << run.err;
        const double reading = FfmpegTruePeakDb(folder / "out.wav");
        ASSERT_FALSE(std::isnan(reading)) << "no reading from ffmpeg";
        EXPECT_LE(reading, ThresholdDb + AllowedOverDb + RoundingDb)
            << "input " << FfmpegTruePeakDb(folder / "in.wav") << " dBTP";
    }
}

// Under the threshold nothing is limited: the output is the input, sample
// for sample, so the detector's extra delay is taken off like the rest.
TEST(TruePeakRender, KeepsTheAudioAlignedUnderTheThreshold) {
    ScratchFolder folder;
    Audio input = HiddenPeaks(44100);
    for (double& v : input.samples) v *= 0.25;
    input = WriteAndReread(folder / "in.wav", input);
    const RunResult run = RunTool({"render", folder / "in.wav", folder / "out.wav", "--true-peak", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Audio output = ReadAudio(folder / "out.wav");
    ASSERT_EQ(output.samples.size(), input.samples.size());
    for (size_t i = 0; i < input.samples.size(); ++i) ASSERT_NEAR(output.samples[i], input.samples[i], 1e-6) << i;
}

TEST(TruePeakRender, IsRefusedOnTheModuleRoute) {
    ScratchFolder folder;
    WriteAudio(folder / "in.wav", HiddenPeaks(48000));
    const RunResult run =
        RunTool({"render", folder / "in.wav", folder / "out.wav", "--true-peak", "--pin-format", "s16"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--true-peak"), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(folder / "out.wav"));
}

} // namespace
} // namespace tool_tests
