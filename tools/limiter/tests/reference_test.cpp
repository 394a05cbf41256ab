// The tool adds nothing and loses nothing: its output equals, sample for
// sample, the module driven directly through the reference host with the
// same input, for every pin format and both host resolutions, once the
// effect's delay is accounted for.
#include <gtest/gtest.h>

#include "refhost/module.h"
#include "refhost/pin_stream.h"
#include "tools/limiter/tests/latency_rule.h"
#include "tools/limiter/tests/tool_harness.h"

namespace tool_tests {
namespace {

constexpr int32_t HostBlock = 300; // not a multiple of the effect's block

// One run of the test. The name doubles as the tool's --pin-format argument, so it has to select
// the same format that the direct host gets from the format field.
struct PinCase {
    const char* name;
    int32_t format;
    int32_t resolutionBits;
};

const PinCase Cases[] = {
    {"f64", refhost::PinFloat64, 16}, {"f32", refhost::PinFloat32, 16}, {"s32", refhost::PinInt32, 16},
    {"s16", refhost::PinInt16, 16},   {"u8", refhost::PinUInt8, 16},    {"f64", refhost::PinFloat64, 32},
    {"s32", refhost::PinInt32, 32},
};

void PrintTo(const PinCase& c, std::ostream* os) { *os << c.name << " at " << c.resolutionBits << " bits"; }

class ReferenceTest : public testing::TestWithParam<PinCase> {};

TEST_P(ReferenceTest, ToolEqualsTheModuleDrivenDirectly) {
    const PinCase& c = GetParam();
    ScratchFolder folder;
    // Doubles in the file, so nothing but the effect touches the samples.
    const Audio input = LoudMaterial(2, 48000, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 0.7);
    // The direct run below reads the input from memory, not from this file, so the file has to
    // hold the same doubles exactly.
    WriteAudio(folder / "in.wav", input);
    const RunResult run = RunTool({"render", folder / "in.wav", folder / "out.wav", "--quiet", "--pin-format", c.name,
                                   "--resolution", std::to_string(c.resolutionBits), "--host-block",
                                   std::to_string(HostBlock)});
    ASSERT_EQ(run.status, 0) << run.err;
    const Audio output = ReadAudio(folder / "out.wav");
    // The comparison loop indexes the output by the input's frame count, so a different length has
    // to stop the test here.
    ASSERT_EQ(output.frames(), input.frames());

    const refhost::Module module(LIMITER_MODULE_PATH);
    refhost::HostAnswers answers;
    answers.blockSize = HostBlock;
    answers.sampleRate = input.sampleRate;
    answers.resolution = c.resolutionBits == 32 ? 2 : 1;
    // Full scale in module units. The same value scales the samples going in and coming out. At 32
    // bits it is 256 below 2^31, not a power of two, so the division can round and exact equality
    // needs the tool to use the same factor.
    const double range = c.resolutionBits == 32 ? 2147483392.0 : 32768.0;
    for (int ch = 0; ch < input.channels; ++ch) {
        // Each channel gets its own instance, so no limiter state carries over from one channel to
        // the next.
        refhost::HostInstance host(module, answers);
        const int64_t latency = LatencyByRule(host, input.sampleRate);
        std::vector<double> channel;
        for (size_t i = 0; i < input.frames(); ++i) channel.push_back(input.samples[i * input.channels + ch] * range);
        // Zeros push the delayed tail out: the last frame is read at frames - 1 + latency, the
        // final index of the padded stream.
        channel.resize(channel.size() + static_cast<size_t>(latency), 0.0);
        host.Start();
        refhost::StreamOptions stream;
        stream.format = c.format;
        stream.samplesPerCall = HostBlock;
        const std::vector<double> direct = refhost::ProcessStream(host, channel, stream);
        host.Stop();

        size_t mismatches = 0;
        for (size_t i = 0; i < input.frames(); ++i) {
            const double expected = direct[i + static_cast<size_t>(latency)] / range;
            // The count rises only on a difference, and goes on past the five that are printed, so
            // the check after the loop sees the full total.
            if (output.samples[i * output.channels + ch] != expected && mismatches++ < 5)
                ADD_FAILURE() << "channel " << ch << " frame " << i << ": tool "
                              << output.samples[i * output.channels + ch] << ", direct " << expected;
        }
        EXPECT_EQ(mismatches, 0u) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(PinFormats, ReferenceTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<PinCase>& info) {
                             // The pin name alone repeats (f64 and s32 run at both resolutions)
                             // and GoogleTest needs unique names, hence f64_16 and f64_32.
                             return std::string(info.param.name) + "_" + std::to_string(info.param.resolutionBits);
                         });

} // namespace
} // namespace tool_tests
