// The two routes of a render: the limiter in this process (channels linked,
// or one limiter per channel with --unlinked) and a built module driven by
// table position (--module). The module route is the exact reference for
// the unlinked one; linking is what keeps a stereo image still.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tools/limiter/tests/tool_harness.h"

namespace tool_tests {
namespace {

constexpr int Rate = 48000;
constexpr int FloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Bit for bit, NaN-safe: the samples' bytes compared.
bool SameBits(const Audio& a, const Audio& b) {
    return a.samples.size() == b.samples.size() &&
           std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(double)) == 0;
}

struct RouteCase {
    const char* name;
    int channels;
    std::vector<std::string> settings;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class ModuleRoute : public testing::TestWithParam<RouteCase> {};

TEST_P(ModuleRoute, EqualsTheUnlinkedRenderBitForBit) {
    const RouteCase& c = GetParam();
    ScratchFolder folder;
    WriteAndReread(folder / "in.wav", LoudMaterial(c.channels, Rate, FloatWav, 1.5));
    // The module has the classic gain law only.
    std::vector<std::string> inProcess = {"render", folder / "in.wav", folder / "core.wav", "--unlinked", "-q",
                                          "--mode", "classic", "--sample-peak"};
    std::vector<std::string> module = {"render", folder / "in.wav", folder / "module.wav", "--module",
                                       LIMITER_MODULE_PATH, "-q"};
    inProcess.insert(inProcess.end(), c.settings.begin(), c.settings.end());
    module.insert(module.end(), c.settings.begin(), c.settings.end());
    const RunResult a = RunTool(inProcess);
    const RunResult b = RunTool(module);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    const Audio core = ReadAudio(folder / "core.wav");
    const Audio driven = ReadAudio(folder / "module.wav");
    EXPECT_EQ(core.frames(), driven.frames());
    EXPECT_TRUE(SameBits(core, driven));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ModuleRoute,
    testing::Values(RouteCase{"DefaultsMono", 1, {}}, RouteCase{"DefaultsStereo", 2, {}},
                    RouteCase{"RatioDeepThreeChannels", 3,
                              {"--brickwall", "off", "--ratio", "12", "--input-gain", "9", "--threshold", "-12"}},
                    RouteCase{"LongTimes", 2, {"--lookahead", "17", "--release", "190", "--block-time", "3.5"}}),
    [](const testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

// Left 6 dB over right, loud enough to limit hard.
Audio LopsidedStereo() {
    const Audio mono = LoudMaterial(1, Rate, FloatWav, 1.5);
    Audio stereo;
    stereo.channels = 2;
    stereo.sampleRate = Rate;
    stereo.format = FloatWav;
    const double half = std::pow(10.0, -6.0 / 20.0);
    for (double v : mono.samples) {
        stereo.samples.push_back(v * 2.0);
        stereo.samples.push_back(v * 2.0 * half);
    }
    return stereo;
}

// The largest departure, in dB, of the left/right level ratio from 6 dB
// over the 1 ms windows where both channels carry signal.
double WorstBalanceErrorDb(const Audio& a) {
    constexpr size_t Window = Rate / 1000;
    double worst = 0.0;
    for (size_t start = 0; start + Window <= a.frames(); start += Window) {
        double left = 0.0, right = 0.0;
        for (size_t i = start; i < start + Window; ++i) {
            left += a.samples[2 * i] * a.samples[2 * i];
            right += a.samples[2 * i + 1] * a.samples[2 * i + 1];
        }
        if (left < 1e-12 || right < 1e-12) continue;
        const double db = 10.0 * std::log10(left / right);
        worst = std::fmax(worst, std::fabs(db - 6.0));
    }
    return worst;
}

TEST(LinkedChannels, KeepTheStereoBalanceWhileLimitingAndUnlinkedLoseIt) {
    ScratchFolder folder;
    const Audio input = WriteAndReread(folder / "in.wav", LopsidedStereo());
    ASSERT_LT(WorstBalanceErrorDb(input), 1e-6);
    const RunResult linked = RunTool({"render", folder / "in.wav", folder / "linked.wav", "-q"});
    const RunResult unlinked = RunTool({"render", folder / "in.wav", folder / "unlinked.wav", "-q", "--unlinked"});
    ASSERT_EQ(linked.status, 0) << linked.err;
    ASSERT_EQ(unlinked.status, 0) << unlinked.err;
    const Audio l = ReadAudio(folder / "linked.wav");
    const Audio u = ReadAudio(folder / "unlinked.wav");
    EXPECT_LT(WorstBalanceErrorDb(l), 0.01);
    EXPECT_GT(WorstBalanceErrorDb(u), 1.0);
    for (const Audio* a : {&l, &u})
        for (double v : a->samples) ASSERT_LE(std::fabs(v), std::pow(10.0, -1.0 / 20.0) + 1e-9);
}

TEST(HostSimulation, SelectsTheModuleRouteAndSaysTheChannelsAreNotLinked) {
    ScratchFolder folder;
    WriteAndReread(folder / "in.wav", LopsidedStereo());
    const RunResult run = RunTool({"render", folder / "in.wav", folder / "out.wav", "-q", "--host-block", "64"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("not linked"), std::string::npos) << run.err;
    const RunResult reference =
        RunTool({"render", folder / "in.wav", folder / "ref.wav", "-q", "--unlinked", "--mode", "classic",
                 "--sample-peak"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    EXPECT_TRUE(SameBits(ReadAudio(folder / "out.wav"), ReadAudio(folder / "ref.wav")));
}

} // namespace
} // namespace tool_tests
