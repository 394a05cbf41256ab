// The plug-ins loaded through lilv as a host loads them: what the Turtle
// declares, and what run() does with the audio and the controls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <limits>

#include "core/settings.h"
#include "core/true_peak_detector.h"
#include "lv2/tests/lv2_host.h"
#include "lv2/tests/reference.h"

namespace lv2_tests {
namespace {

constexpr int Rate = 48000;
const char* const Uris[] = {MonoUri, StereoUri};
// Host cycles of uneven sizes, so blocks straddle run() calls.
const std::vector<uint32_t> UnevenCycles{1, 37, 512, 4096, 100};

std::unique_ptr<Instance> Activated(const char* uri, double rate, const Settings& settings = {}) {
    std::unique_ptr<Instance> instance = Instance::Create(uri, rate);
    if (instance == nullptr) return nullptr;
    SetControls(*instance, settings);
    instance->activate();
    return instance;
}

int ChannelsOf(const char* uri) { return uri == MonoUri ? 1 : 2; }

// (lookahead blocks + 1) x block at the default block time of 2 ms.
int ExpectedLatency(double lookaheadMs, int rate) {
    const int block = static_cast<int>(DefaultOf(limiter_core::Setting::BlockTime) / 1000.0 * rate);
    return (static_cast<int>(std::ceil(lookaheadMs / DefaultOf(limiter_core::Setting::BlockTime))) + 1) * block;
}

// The first sample whose magnitude exceeds the floor, or -1.
long FirstSound(const std::vector<float>& samples) {
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > 1e-6f) return static_cast<long>(i);
    return -1;
}

struct DeclaredControl {
    const char* symbol;
    double minimum;
    double maximum;
    double defaultValue;
};

TEST(Lv2Turtle, ControlRangesAndDefaultsAreTheLimitersSettings) {
    const DeclaredControl table[] = {
        {"threshold", BoundsOf(limiter_core::Setting::Threshold).minimum,
         BoundsOf(limiter_core::Setting::Threshold).maximum, DefaultOf(limiter_core::Setting::Threshold)},
        {"ratio", BoundsOf(limiter_core::Setting::Ratio).minimum, BoundsOf(limiter_core::Setting::Ratio).maximum,
         DefaultOf(limiter_core::Setting::Ratio)},
        {"brickwall", 0, 1, DefaultOf(limiter_core::Setting::Brickwall)},
        {"release", BoundsOf(limiter_core::Setting::Release).minimum, BoundsOf(limiter_core::Setting::Release).maximum,
         DefaultOf(limiter_core::Setting::Release)},
        {"lookahead", BoundsOf(limiter_core::Setting::Lookahead).minimum,
         BoundsOf(limiter_core::Setting::Lookahead).maximum, DefaultOf(limiter_core::Setting::Lookahead)},
        {"input_gain", BoundsOf(limiter_core::Setting::InputGain).minimum,
         BoundsOf(limiter_core::Setting::InputGain).maximum, DefaultOf(limiter_core::Setting::InputGain)},
        {"enabled", 0, 1, 1},
        {"mode", 0, 1, 0}, // transparent
        {"true_peak", 0, 1, 0},
    };
    for (const char* uri : Uris) {
        const LilvPlugin* plugin = Plugin(uri);
        for (const DeclaredControl& c : table) {
            SCOPED_TRACE(std::string(uri) + " " + c.symbol);
            LilvNode* symbol = lilv_new_string(World(), c.symbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
            lilv_node_free(symbol);
            ASSERT_NE(port, nullptr);
            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv_port_get_range(plugin, port, &def, &min, &max);
            EXPECT_EQ(lilv_node_as_float(min), c.minimum);
            EXPECT_EQ(lilv_node_as_float(max), c.maximum);
            EXPECT_EQ(lilv_node_as_float(def), c.defaultValue);
            lilv_node_free(def);
            lilv_node_free(min);
            lilv_node_free(max);
        }
    }
}

TEST(Lv2Turtle, BypassAndLatencyCarryTheirDesignations) {
    LilvNode* enabled = lilv_new_uri(World(), LV2_CORE_PREFIX "enabled");
    LilvNode* latency = lilv_new_uri(World(), LV2_CORE_PREFIX "latency");
    LilvNode* reportsLatency = lilv_new_uri(World(), LV2_CORE_PREFIX "reportsLatency");
    LilvNode* inputClass = lilv_new_uri(World(), LILV_URI_INPUT_PORT);
    LilvNode* outputClass = lilv_new_uri(World(), LILV_URI_OUTPUT_PORT);
    LilvNode* controlClass = lilv_new_uri(World(), LILV_URI_CONTROL_PORT);
    for (const char* uri : Uris) {
        SCOPED_TRACE(uri);
        const LilvPlugin* plugin = Plugin(uri);
        const LilvPort* bypass = lilv_plugin_get_port_by_designation(plugin, inputClass, enabled);
        ASSERT_NE(bypass, nullptr);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, bypass)), "enabled");
        const LilvPort* delay = lilv_plugin_get_port_by_designation(plugin, outputClass, latency);
        ASSERT_NE(delay, nullptr);
        EXPECT_TRUE(lilv_port_is_a(plugin, delay, controlClass));
        EXPECT_TRUE(lilv_port_has_property(plugin, delay, reportsLatency));
        EXPECT_TRUE(lilv_plugin_has_latency(plugin));
        EXPECT_EQ(lilv_plugin_get_latency_port_index(plugin), lilv_port_get_index(plugin, delay));
        LilvNodes* required = lilv_plugin_get_required_features(plugin);
        EXPECT_EQ(lilv_nodes_size(required), 0u); // any host can instantiate it
        lilv_nodes_free(required);
    }
    for (LilvNode* n : {enabled, latency, reportsLatency, inputClass, outputClass, controlClass}) lilv_node_free(n);
}

// The float path: every output sample is the core's double result rounded
// to float, across uneven host cycles, mono and linked stereo.
TEST(Lv2Run, EqualsTheCoreRoundedToFloat) {
    Settings limiting;
    limiting.thresholdDb = -6.5;
    limiting.releaseMs = 60;
    limiting.lookaheadMs = 12.5;
    limiting.inputGainDb = 3;
    Settings ratio = limiting;
    ratio.brickwall = false;
    ratio.ratio = 12;
    Settings classic = limiting;
    classic.classic = true;
    Settings truePeak = limiting;
    truePeak.truePeak = true;
    for (const char* uri : Uris) {
        for (const Settings& settings : {Settings{}, limiting, ratio, classic, truePeak}) {
            SCOPED_TRACE(uri);
            // Ends inside a burst, so the last reduction is not 0.
            const Channels input = LoudMaterial(ChannelsOf(uri), Rate, 0.76);
            auto instance = Activated(uri, Rate, settings);
            ASSERT_NE(instance, nullptr);
            double reductionDb = -1;
            const Channels expected = CoreRender(Rate, settings, input, &reductionDb);
            EXPECT_EQ(RunCycles(*instance, input, UnevenCycles), expected);
            EXPECT_EQ(instance->control("gain_reduction"), static_cast<float>(reductionDb));
            EXPECT_NE(expected, CoreRender(Rate, Settings{.enabled = false}, input)); // it did limit
        }
    }
}

// Runs of one sample mostly stage their sample and no more: a control
// moved between two of them still takes effect at its sample, as between
// longer runs, and the meter reads the same after either.
TEST(Lv2Run, AControlMovedBetweenOneSampleRunsTakesEffectAtItsSample) {
    // The true-peak switch and the lookahead restart the audio where they
    // move, the others act from the next block on.
    const std::pair<const char*, float> moves[] = {{"true_peak", 1.0f}, {"threshold", -14.0f}, {"input_gain", 4.0f},
                                                   {"lookahead", 3.0f}, {"release", 400.0f},   {"enabled", 0.0f}};
    for (const char* uri : Uris) {
        for (const auto& [symbol, value] : moves) {
            SCOPED_TRACE(std::string(uri) + " " + symbol);
            const Channels input = LoudMaterial(ChannelsOf(uri), Rate, 0.3);
            // Inside a block and a burst.
            const size_t at = input[0].size() / 2 + 17;
            auto render = [&](const std::vector<uint32_t>& before, const std::vector<uint32_t>& after,
                              float* reduction) {
                auto instance = Activated(uri, Rate);
                Channels head(input.size()), tail(input.size());
                for (size_t c = 0; c < input.size(); ++c) {
                    head[c].assign(input[c].begin(), input[c].begin() + static_cast<std::ptrdiff_t>(at));
                    tail[c].assign(input[c].begin() + static_cast<std::ptrdiff_t>(at), input[c].end());
                }
                Channels out = RunCycles(*instance, head, before);
                instance->control(symbol) = value;
                const Channels rest = RunCycles(*instance, tail, after);
                for (size_t c = 0; c < out.size(); ++c) out[c].insert(out[c].end(), rest[c].begin(), rest[c].end());
                *reduction = instance->control("gain_reduction");
                return out;
            };
            float oneByOne = -1, whole = -2;
            const Channels expected = render({static_cast<uint32_t>(at)}, {4096}, &whole);
            EXPECT_EQ(render({1}, {1}, &oneByOne), expected);
            EXPECT_EQ(oneByOne, whole);
            EXPECT_NE(RunCycles(*Activated(uri, Rate), input, {4096}), expected); // the move changed the output
        }
    }
}

// Hosts deactivate and activate again on a transport jump or a
// reconfiguration: what was held from before must not come out after.
TEST(Lv2Run, ReactivationStartsFromSilence) {
    for (const char* uri : Uris) {
        SCOPED_TRACE(uri);
        const Channels input = LoudMaterial(ChannelsOf(uri), Rate, 0.5);
        auto reused = Activated(uri, Rate);
        RunCycles(*reused, input, UnevenCycles);
        lilv_instance_deactivate(reused->lilv());
        reused->activate();
        auto fresh = Activated(uri, Rate);
        EXPECT_EQ(RunCycles(*reused, input, UnevenCycles), RunCycles(*fresh, input, UnevenCycles));
    }
}

TEST(Lv2Run, InPlaceBuffersGiveTheSameOutput) {
    for (const char* uri : Uris) {
        SCOPED_TRACE(uri);
        const Channels input = LoudMaterial(ChannelsOf(uri), Rate, 0.5);
        auto separate = Activated(uri, Rate);
        auto inPlace = Activated(uri, Rate);
        EXPECT_EQ(RunCycles(*inPlace, input, UnevenCycles, true), RunCycles(*separate, input, UnevenCycles));
    }
}

// Hosts run 0 samples to read the latency before streaming, and some pass
// empty cycles while streaming: neither may disturb the audio.
TEST(Lv2Run, ZeroSampleRunsReportLatencyAndLeaveTheAudioAlone) {
    for (const char* uri : Uris) {
        SCOPED_TRACE(uri);
        auto instance = Activated(uri, Rate);
        instance->control("latency") = -1.0f;
        instance->control("lookahead") = 20.0f;
        instance->run(0);
        EXPECT_EQ(instance->control("latency"), ExpectedLatency(20.0, Rate));
        instance->control("lookahead") = static_cast<float>(DefaultOf(limiter_core::Setting::Lookahead));

        const Channels input = LoudMaterial(ChannelsOf(uri), Rate, 0.5);
        auto plain = Activated(uri, Rate);
        EXPECT_EQ(RunCycles(*instance, input, {0, 256, 0, 0, 300}), RunCycles(*plain, input, {256, 300}));
    }
}

// An out-of-range value acts as its bound, a NaN as if never sent: the
// output equals a run with the equivalent value.
TEST(Lv2Run, OutOfRangeControlsAreClampedAndNanIgnored) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* symbol;
        float sent;
        float equivalent;
    };
    const Case cases[] = {
        {"threshold", 100.0f, 10.0f}, {"threshold", -inf, -60.0f},  {"threshold", nan, -1.0f},
        {"ratio", 1.0f, 10.0f},       {"ratio", nan, 15.0f},        {"release", 1e9f, 200.0f},
        {"release", nan, 100.0f},     {"lookahead", 0.0f, 5.0f},    {"lookahead", 1e6f, 20.0f},
        {"lookahead", nan, 8.0f},     {"input_gain", 80.0f, 50.0f}, {"input_gain", nan, 0.0f},
        {"brickwall", nan, 1.0f},     {"brickwall", -3.0f, 0.0f},   {"enabled", nan, 1.0f},
        {"enabled", 7.0f, 1.0f},
    };
    const Channels input = LoudMaterial(2, Rate, 0.3);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " " + std::to_string(c.sent));
        auto sent = Activated(StereoUri, Rate);
        auto equivalent = Activated(StereoUri, Rate);
        sent->control(c.symbol) = c.sent;
        equivalent->control(c.symbol) = c.equivalent;
        EXPECT_EQ(RunCycles(*sent, input, UnevenCycles), RunCycles(*equivalent, input, UnevenCycles));
        EXPECT_EQ(sent->control("latency"), equivalent->control("latency"));
    }
    // A NaN arriving later keeps the value in force.
    auto instance = Activated(StereoUri, Rate);
    instance->control("lookahead") = 12.0f;
    instance->run(0);
    instance->control("lookahead") = nan;
    instance->run(0);
    EXPECT_EQ(instance->control("latency"), ExpectedLatency(12.0, Rate));
}

// An impulse comes out exactly the reported latency later, at the lowest
// and highest rates a host may use and with the latency moving with the
// lookahead.
TEST(Lv2Run, AnImpulseArrivesAtTheReportedLatency) {
    struct Case {
        double rate;
        float lookaheadMs;
    };
    const Case cases[] = {{8000, 8}, {8000, 20}, {44100, 5}, {48000, 12.5}, {192000, 8}, {768000, 5}, {768000, 20}};
    for (const char* uri : Uris) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(uri) + " at " + std::to_string(c.rate) + " Hz, lookahead " +
                         std::to_string(c.lookaheadMs));
            auto instance = Activated(uri, c.rate);
            ASSERT_NE(instance, nullptr);
            instance->control("lookahead") = c.lookaheadMs;
            instance->control("threshold") = 0.0f; // the impulse passes unlimited
            const int latency = ExpectedLatency(c.lookaheadMs, static_cast<int>(c.rate));
            Channels input(static_cast<size_t>(ChannelsOf(uri)), std::vector<float>(latency + 1000, 0.0f));
            for (auto& channel : input) channel[0] = 0.5f;
            const Channels output = RunCycles(*instance, input, {512});
            EXPECT_EQ(instance->control("latency"), latency);
            for (const auto& channel : output) {
                EXPECT_EQ(FirstSound(channel), latency);
                EXPECT_FLOAT_EQ(channel[latency], 0.5f);
            }
        }
    }
}

// The true_peak port: a tone whose crests lie between its samples (a
// quarter of the rate at 45 degrees, crests at -0.5 dBFS, every sample
// 3 dB lower) passes a -1 dB threshold by its samples; with the port on,
// its crests come down to the threshold. The latency port follows the
// switch, and an impulse arrives there.
TEST(Lv2Run, TheTruePeakPortHoldsCrestsBetweenSamplesAndMovesTheLatency) {
    const double crest = std::pow(10.0, -0.5 / 20.0);
    for (const char* uri : Uris) {
        for (int rate : {44100, 48000}) {
            SCOPED_TRACE(std::string(uri) + " at " + std::to_string(rate) + " Hz");
            Channels tone(static_cast<size_t>(ChannelsOf(uri)), std::vector<float>(static_cast<size_t>(rate) / 2));
            for (auto& channel : tone)
                for (size_t i = 0; i < channel.size(); ++i)
                    channel[i] = static_cast<float>(crest * std::sin(M_PI / 2.0 * static_cast<double>(i) + M_PI / 4.0));
            for (bool on : {false, true}) {
                Settings settings;
                settings.thresholdDb = -1.0;
                settings.truePeak = on;
                auto instance = Activated(uri, rate, settings);
                ASSERT_NE(instance, nullptr);
                const Channels out = RunCycles(*instance, tone, UnevenCycles);
                const double tail = std::fabs(out[0][out[0].size() - 1001]);
                const double crestDb = 20.0 * std::log10(std::sqrt(2.0) * tail);
                if (on)
                    EXPECT_NEAR(crestDb, -1.0 - true_peak::WideBandAllowanceDb, 0.05);
                else
                    EXPECT_NEAR(crestDb, -0.5, 0.01);
                const int plain = ExpectedLatency(DefaultOf(limiter_core::Setting::Lookahead), rate);
                EXPECT_EQ(instance->control("latency"),
                          on ? plain + true_peak::InterpolationLatency(rate, limiter_core::DetectorBand) : plain);
            }
            // The impulse at the latency the port reports, switched on after a first run.
            auto instance = Activated(uri, rate);
            instance->control("threshold") = 0.0f;
            instance->run(0);
            instance->control("true_peak") = 1.0f;
            instance->run(0);
            const int latency = static_cast<int>(instance->control("latency"));
            Channels input(static_cast<size_t>(ChannelsOf(uri)), std::vector<float>(latency + 1000, 0.0f));
            for (auto& channel : input) channel[0] = 0.5f;
            const Channels output = RunCycles(*instance, input, {512});
            for (const auto& channel : output) {
                EXPECT_EQ(FirstSound(channel), latency);
                EXPECT_FLOAT_EQ(channel[latency], 0.5f);
            }
        }
    }
}

TEST(Lv2Run, TheLatencyPortsMaximumCoversTheHighestRate) {
    auto instance = Activated(MonoUri, 768000);
    instance->control("lookahead") = static_cast<float>(BoundsOf(limiter_core::Setting::Lookahead).maximum);
    // The detector's delay too, which it has at every rate.
    instance->control("true_peak") = 1.0f;
    instance->run(0);
    LilvNode* max = nullptr;
    LilvNode* symbol = lilv_new_string(World(), "latency");
    const LilvPlugin* plugin = Plugin(MonoUri);
    lilv_port_get_range(plugin, lilv_plugin_get_port_by_symbol(plugin, symbol), nullptr, nullptr, &max);
    EXPECT_EQ(lilv_node_as_float(max), instance->control("latency"));
    lilv_node_free(max);
    lilv_node_free(symbol);
}

TEST(Lv2Run, RatesOutsideEightTo768KilohertzAreRefused) {
    for (const char* uri : Uris)
        for (double rate : {0.0, -48000.0, 7999.0, 768001.0, std::numeric_limits<double>::quiet_NaN()})
            EXPECT_EQ(Instance::Create(uri, rate), nullptr) << uri << " at " << rate;
}

// The stereo gain is linked: with the left channel 6 dB over the right
// (the same wave), the output keeps exactly that ratio while limiting.
TEST(Lv2Run, StereoKeepsTheImageWhileLimiting) {
    Channels input = LoudMaterial(1, Rate, 1.0);
    input.push_back(input[0]);
    for (float& v : input[1]) v *= 0.5f;
    auto instance = Activated(StereoUri, Rate);
    const Channels output = RunCycles(*instance, input, UnevenCycles);
    int limited = 0;
    for (size_t i = 0; i < output[0].size(); ++i) {
        EXPECT_EQ(output[1][i], output[0][i] * 0.5f) << "at " << i;
        if (i >= 480 && std::fabs(output[0][i]) < std::fabs(input[0][i - 480]) * 0.9f) ++limited;
    }
    EXPECT_GT(limited, 1000);
}

TEST(Lv2Run, DisabledPassesTheAudioDelayedAndUnchanged) {
    const Channels input = LoudMaterial(2, Rate, 0.5);
    Settings bypassed;
    bypassed.enabled = false;
    bypassed.inputGainDb = 12; // not applied while bypassed
    auto instance = Activated(StereoUri, Rate, bypassed);
    const Channels output = RunCycles(*instance, input, UnevenCycles);
    const int latency = ExpectedLatency(DefaultOf(limiter_core::Setting::Lookahead), Rate);
    for (size_t c = 0; c < input.size(); ++c)
        for (size_t i = latency; i < input[c].size(); ++i) ASSERT_EQ(output[c][i], input[c][i - latency]) << i;
}

// A host moves a control past its bound and on (an automation lane, a
// knob dragged beyond the end): the lookahead stays at its bound, so the
// queue must not restart, which would send the lookahead's worth of
// silence.
TEST(Lv2Run, ALookaheadMovingBeyondItsBoundKeepsTheAudioGoing) {
    for (const float beyond : {30.0f, 0.0f}) {
        SCOPED_TRACE(beyond);
        auto instance = Activated(MonoUri, Rate);
        const int latency = ExpectedLatency(DefaultOf(limiter_core::Setting::Lookahead), Rate);
        std::vector<float> in(static_cast<size_t>(4 * latency), 0.25f), out(in.size());
        instance->connect("in", in.data());
        instance->connect("out", out.data());
        instance->control("lookahead") = beyond;
        instance->run(static_cast<uint32_t>(in.size()));
        instance->control("lookahead") = beyond * 2.0f - 1.0f;
        instance->run(static_cast<uint32_t>(in.size()));
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0.25f) << i;
    }
}

// However deep the reduction, the meter reads within the range the Turtle
// declares, which hosts size their meters by.
TEST(Lv2Run, TheGainReductionStaysWithinItsDeclaredRange) {
    LilvNode* max = nullptr;
    LilvNode* symbol = lilv_new_string(World(), "gain_reduction");
    const LilvPlugin* plugin = Plugin(MonoUri);
    lilv_port_get_range(plugin, lilv_plugin_get_port_by_symbol(plugin, symbol), nullptr, nullptr, &max);
    const float declared = lilv_node_as_float(max);
    lilv_node_free(max);
    lilv_node_free(symbol);
    for (const float level : {1.0f, 1e4f, 3e38f}) {
        SCOPED_TRACE(level);
        auto instance = Activated(MonoUri, Rate);
        instance->control("input_gain") = 50.0f;
        instance->control("threshold") = -60.0f;
        std::vector<float> in(static_cast<size_t>(Rate / 10), level), out(in.size());
        instance->connect("in", in.data());
        instance->connect("out", out.data());
        instance->run(static_cast<uint32_t>(in.size()));
        EXPECT_GT(instance->control("gain_reduction"), 100.0f);
        EXPECT_LE(instance->control("gain_reduction"), declared);
    }
}

} // namespace
} // namespace lv2_tests
