// The bundle in the hosts Linux users run, as processes on the built
// bundle: lv2info reads what the Turtle declares, ffmpeg's lv2 filter
// renders files through the plug-ins.
#include <gtest/gtest.h>

#include <algorithm>

#include "lv2/tests/lv2_host.h"
#include "lv2/tests/process_run.h"
#include "lv2/tests/reference.h"

namespace lv2_tests {
namespace {

constexpr int Rate = 48000;

TEST(Lv2Info, ListsBothPluginsWithTheirPorts) {
    const ProcessResult list = RunProcess({"lv2ls"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(MonoUri), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(StereoUri), std::string::npos) << list.out;

    const std::vector<std::string> controls{"threshold", "ratio",   "brickwall", "release",       "lookahead",
                                            "input_gain", "enabled", "latency",   "gain_reduction", "mode",
                                            "true_peak"};
    struct Case {
        const char* uri;
        std::vector<std::string> audio;
    };
    for (const Case& c : {Case{MonoUri, {"in", "out"}}, Case{StereoUri, {"in_l", "in_r", "out_l", "out_r"}}}) {
        SCOPED_TRACE(c.uri);
        const ProcessResult info = RunProcess({"lv2info", c.uri});
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(info.err, "");
        EXPECT_NE(info.out.find("Class:             Limiter Plugin"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Has latency:       yes, reported by port 7"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Designation: http://lv2plug.in/ns/lv2core#enabled"), std::string::npos);
        for (const std::vector<std::string>* symbols : {&controls, &c.audio})
            for (const std::string& symbol : *symbols)
                EXPECT_NE(info.out.find("Symbol:      " + symbol + "\n"), std::string::npos) << symbol;
    }
}

// One render's settings, as ffmpeg's c= option and as the tool's options.
// Values are exact in float, so the port and the tool's double agree.
struct RenderCase {
    const char* uri;
    int channels;
    const char* controls;
    std::vector<std::string> toolOptions;
    Settings settings;
};

Settings Limiting(bool brickwall) {
    Settings s;
    s.thresholdDb = -6.5;
    s.releaseMs = 60;
    s.lookaheadMs = 12.5;
    s.inputGainDb = 3;
    s.brickwall = brickwall;
    s.ratio = 12;
    return s;
}

Settings Classic() {
    Settings s = Limiting(true);
    s.classic = true;
    return s;
}

Settings TruePeak() {
    Settings s = Limiting(true);
    s.truePeak = true;
    return s;
}

// ffmpeg's output starts with the plug-in's latency of silence and has the
// input's length; the tool's is time-aligned with its tail flushed. With
// the latency cut, every float sample is the same.
TEST(FfmpegLv2Filter, RendersWhatTheToolRenders) {
    const std::vector<std::string> limiting{"--threshold", "-6.5", "--release", "60", "--lookahead", "12.5",
                                            "--input-gain", "3"};
    std::vector<std::string> ratio = limiting;
    ratio.insert(ratio.end(), {"--brickwall", "off", "--ratio", "12"});
    std::vector<std::string> classic = limiting;
    classic.insert(classic.end(), {"--mode", "classic"});
    std::vector<std::string> truePeak = limiting;
    truePeak.insert(truePeak.end(), {"--true-peak"});
    const char* limitingControls = "threshold=-6.5|release=60|lookahead=12.5|input_gain=3";
    const RenderCase cases[] = {
        {MonoUri, 1, "", {}, Settings{}},
        {MonoUri, 1, limitingControls, limiting, Limiting(true)},
        {StereoUri, 2, "", {}, Settings{}},
        {StereoUri, 2, limitingControls, limiting, Limiting(true)},
        {StereoUri, 2, "threshold=-6.5|release=60|lookahead=12.5|input_gain=3|brickwall=0|ratio=12", ratio,
         Limiting(false)},
        {StereoUri, 2, "threshold=-6.5|release=60|lookahead=12.5|input_gain=3|mode=1", classic, Classic()},
        {MonoUri, 1, "threshold=-6.5|release=60|lookahead=12.5|input_gain=3|true_peak=1", truePeak, TruePeak()},
        {StereoUri, 2, "threshold=-6.5|release=60|lookahead=12.5|input_gain=3|true_peak=1", truePeak, TruePeak()},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(std::string(c.uri) + " " + c.controls);
        Scratch folder;
        const FloatWav input{Rate, LoudMaterial(c.channels, Rate, 2.0)};
        WriteFloatWav(folder / "in.wav", input);

        // The filter's option syntax escapes the URI's colons.
        std::string filter = "lv2=p=" + std::string(c.uri);
        for (size_t at = filter.find(':'); at != std::string::npos; at = filter.find(':', at + 3))
            filter.replace(at, 1, "\\\\:");
        if (*c.controls != '\0') filter += std::string(":c=") + c.controls;
        const ProcessResult ffmpeg = RunProcess({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i",
                                                 folder / "in.wav", "-af", filter, "-c:a", "pcm_f32le",
                                                 folder / "ffmpeg.wav"});
        ASSERT_EQ(ffmpeg.status, 0) << ffmpeg.err;

        std::vector<std::string> tool{LIMITER_TOOL_PATH, "render", folder / "in.wav", folder / "tool.wav", "--quiet"};
        tool.insert(tool.end(), c.toolOptions.begin(), c.toolOptions.end());
        // The plug-in judges samples unless told; the tool, true peaks.
        if (std::find(tool.begin(), tool.end(), "--true-peak") == tool.end()) tool.push_back("--sample-peak");
        const ProcessResult rendered = RunProcess(tool);
        ASSERT_EQ(rendered.status, 0) << rendered.err;

        // The latency the plug-in reports for these settings, read as a host
        // reads it.
        auto instance = Instance::Create(c.uri, Rate);
        SetControls(*instance, c.settings);
        instance->run(0);
        const size_t latency = static_cast<size_t>(instance->control("latency"));
        ASSERT_GT(latency, 0u);

        const FloatWav viaFfmpeg = ReadFloatWav(folder / "ffmpeg.wav");
        const FloatWav viaTool = ReadFloatWav(folder / "tool.wav");
        ASSERT_EQ(viaFfmpeg.channels.size(), static_cast<size_t>(c.channels));
        ASSERT_EQ(viaTool.channels.size(), static_cast<size_t>(c.channels));
        const size_t frames = input.channels[0].size();
        ASSERT_EQ(viaFfmpeg.channels[0].size(), frames);
        ASSERT_EQ(viaTool.channels[0].size(), frames);
        for (size_t ch = 0; ch < viaFfmpeg.channels.size(); ++ch) {
            const std::vector<float>& f = viaFfmpeg.channels[ch];
            const std::vector<float>& t = viaTool.channels[ch];
            EXPECT_EQ(std::vector<float>(f.begin(), f.begin() + latency), std::vector<float>(latency, 0.0f));
            EXPECT_EQ(std::vector<float>(f.begin() + latency, f.end()), std::vector<float>(t.begin(), t.end() - latency))
                << "channel " << ch;
        }
        // And the tool did limit.
        EXPECT_NE(viaTool.channels, input.channels);
    }
}

} // namespace
} // namespace lv2_tests
