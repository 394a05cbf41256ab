// --mode: the transparent gain law by default, the classic one on request,
// and the module route, which has only the classic law, refusing the
// transparent one in the user's terms.
#include <gtest/gtest.h>

#include <cstring>

#include "analysis/sine_fit.h"
#include "analysis/test_signals.h"
#include "tools/limiter/tests/tool_harness.h"

namespace tool_tests {
namespace {

constexpr int Rate = 48000;
constexpr int FloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

Audio Mono(const std::vector<double>& samples) {
    Audio a;
    a.channels = 1;
    a.sampleRate = Rate;
    a.format = FloatWav;
    a.samples = samples;
    return a;
}

bool SameBits(const Audio& a, const Audio& b) {
    return a.samples.size() == b.samples.size() &&
           std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(double)) == 0;
}

TEST(Mode, TransparentByDefaultLeavesALowToneUndistortedWhereClassicDoesNot) {
    // 50 Hz, 6 dB over the ceiling: the classic law's gain moves inside
    // every cycle (THD+N about -23 dB), the transparent law's holds.
    ScratchFolder folder;
    WriteAndReread(folder / "in.wav", Mono(analysis::SineOverCeiling(Rate, 50.0, 0.6)));
    const std::vector<std::string> settings = {"-q", "--threshold", "-1", "--release", "100"};
    for (const char* mode : {"default", "transparent", "classic"}) {
        std::vector<std::string> args = {"render", folder / "in.wav", folder / (std::string(mode) + ".wav")};
        args.insert(args.end(), settings.begin(), settings.end());
        if (std::strcmp(mode, "default") != 0) args.insert(args.end(), {"--mode", mode});
        const RunResult run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const Audio byDefault = ReadAudio(folder / "default.wav");
    const Audio transparent = ReadAudio(folder / "transparent.wav");
    const Audio classic = ReadAudio(folder / "classic.wav");
    EXPECT_TRUE(SameBits(byDefault, transparent));
    const size_t begin = Rate / 3, end = begin + Rate / 5;
    EXPECT_LE(analysis::ThdPlusNoiseDb(transparent.samples, begin, end, Rate, 50.0), -80.0);
    EXPECT_GE(analysis::ThdPlusNoiseDb(classic.samples, begin, end, Rate, 50.0), -40.0);
}

TEST(Mode, TheModuleRouteRefusesTheTransparentLaw) {
    ScratchFolder folder;
    WriteAndReread(folder / "in.wav", Mono(analysis::SineOverCeiling(Rate, 1000.0, 0.1)));
    const RunResult run = RunTool({"render", folder / "in.wav", folder / "out.wav", "-q", "--mode", "transparent",
                                   "--module", LIMITER_MODULE_PATH});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--mode transparent"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("classic"), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(folder / "out.wav"));
    // Without --mode the module route renders, with the classic law.
    const RunResult plain =
        RunTool({"render", folder / "in.wav", folder / "out.wav", "-q", "--module", LIMITER_MODULE_PATH});
    EXPECT_EQ(plain.status, 0) << plain.err;
}

TEST(Mode, AnUnknownModeIsAUsageError) {
    ScratchFolder folder;
    WriteAndReread(folder / "in.wav", Mono(analysis::SineOverCeiling(Rate, 1000.0, 0.1)));
    const RunResult run = RunTool({"render", folder / "in.wav", folder / "out.wav", "--mode", "gentle"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--mode"), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(folder / "out.wav"));
}

} // namespace
} // namespace tool_tests
