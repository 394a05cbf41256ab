// A hostile session through the built module, as the host drives it: the
// exports, the table by position and the callback. Under the sanitizer
// preset the module is instrumented as well, so every access it makes to
// the host's buffers and records is checked across the loading boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "effect_module/parameters.h"
#include "refhost/host_instance.h"
#include "refhost/module.h"
#include "refhost/pin_stream.h"

namespace {

const refhost::Module& BuiltModule() {
    static refhost::Module module(LIMITER_MODULE_PATH);
    return module;
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Loud audio with a burst of NaN and infinities in its first tenth.
std::vector<double> PoisonedStream(size_t length) {
    std::vector<double> samples(length);
    for (size_t i = 0; i < length; ++i) samples[i] = 30000.0 * std::sin(0.05 * static_cast<double>(i));
    for (size_t i = 100; i < length / 10; i += 37) samples[i] = i % 2 ? NaN : (i % 3 ? Inf : -Inf);
    return samples;
}

bool TailFinite(const std::vector<double>& out, size_t from) {
    for (size_t i = from; i < out.size(); ++i)
        if (!std::isfinite(out[i])) return false;
    return true;
}

// A host that reports no block size and a negative rate, then corrects the
// rate and changes the release while running; every parameter also gets
// NaN and infinities. The stream must come through, finite after the burst.
TEST(HostileModuleSession, SurvivesBadSettingsAndPoisonedAudio) {
    refhost::HostAnswers answers;
    answers.blockSize = 0; // samplesPerCall becomes 4096
    answers.sampleRate = -48000;
    answers.resolution = 2;
    refhost::HostInstance host(BuiltModule(), answers);
    host.RegisterParameters();
    for (int32_t index = ParamInputGain; index <= ParamBlockTime; ++index)
        for (double v : {NaN, Inf, -Inf, -0.0, std::numeric_limits<double>::denorm_min(), 1e300})
            host.SetDouble(index, v);
    host.SetDouble(ParamInputGain, 0.0);
    host.SetDouble(ParamThreshold, -1.0);
    host.SetDouble(ParamLookahead, 8.0);
    host.SetDouble(ParamBlockTime, 2.0);
    host.Start();
    host.SetSampleRate(48000, 1);
    host.SetDouble(ParamRelease, 150.0);

    refhost::StreamOptions options;
    options.samplesPerCall = 4096;
    const std::vector<double> input = PoisonedStream(48000);
    const std::vector<double> out = refhost::ProcessStream(host, input, options);
    ASSERT_EQ(out.size(), input.size());
    EXPECT_TRUE(TailFinite(out, input.size() / 2));

    // The same through 32-bit float pins after a pin-type change.
    PinInfo pinType{};
    pinType.format = 0x02 | 0x20;
    pinType.length = 300;
    host.SetPinType(0, 0, &pinType);
    options.format = refhost::PinFloat32;
    options.samplesPerCall = 300;
    const std::vector<double> narrowed = refhost::ProcessStream(host, input, options);
    EXPECT_TRUE(TailFinite(narrowed, input.size() / 2));

    host.Stop();
    EXPECT_EQ(host.Unload(), 1);
}

} // namespace
