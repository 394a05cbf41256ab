// Staging host buffers of any length into blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "engine_fixture.h"
#include "effect_module/parameters.h"
#include "tests/common/engine_probe.h"

using namespace engine_testing;

namespace {

// 64-bit pins over buffers of the test's own; the output starts at -7.
struct Pins : refhost::HostPins {
    std::vector<double> in, out;
    explicit Pins(size_t samples) : HostPins(nullptr, nullptr, 0x02), in(samples), out(samples, -7.0) {
        input.data = in.data();
        output.data = out.data();
    }
};

// Loud program-like material: a sine under a slow swell with sudden peaks.
std::vector<double> Material(size_t samples) {
    std::vector<double> v(samples);
    for (size_t i = 0; i < samples; ++i)
        v[i] = 30000.0 * std::sin(i * 0.031) * (0.4 + 0.6 * std::sin(i * 0.0011)) + ((i / 700) % 5 == 0 ? 20000.0 : 0.0);
    return v;
}

std::vector<double> RenderWith(int32_t samplesPerCall, const std::vector<double>& input) {
    TestHost host;
    host.blockSize = samplesPerCall;
    auto effect = NewPlugIn(host);
    effect->Start();
    return Stream(*effect, input);
}

// Something the host does between two calls, once the stream has reached
// sample `at`.
struct Change {
    size_t at;
    std::function<void(PlugIn&, TestHost&)> make;
};

// Streams input through Process as 64-bit pins, each call in buffers of
// the samplesPerCall then in force, making the changes on the way; returns
// the output of the calls that fit the input whole.
std::vector<double> RenderThrough(int32_t samplesPerCall, const std::vector<double>& input,
                                  const std::vector<Change>& changes) {
    TestHost host;
    host.blockSize = samplesPerCall;
    auto effect = NewPlugIn(host);
    effect->Start();
    std::vector<double> output;
    size_t start = 0;
    auto change = changes.begin();
    for (;;) {
        for (; change != changes.end() && change->at <= start; ++change) change->make(*effect, host);
        const size_t perCall = static_cast<size_t>(EngineProbe(*effect).samplesPerCall());
        if (perCall == 0 || start + perCall > input.size()) return output;
        std::vector<double> in(input.begin() + static_cast<std::ptrdiff_t>(start),
                               input.begin() + static_cast<std::ptrdiff_t>(start + perCall));
        std::vector<double> out(perCall, -7.0);
        refhost::HostPins pins(in.data(), out.data(), 0x02);
        EXPECT_EQ(effect->Process(pins.inputs, pins.outputs, 0), 1);
        output.insert(output.end(), out.begin(), out.end());
        start += perCall;
    }
}

void SetDouble(PlugIn& effect, int32_t index, double value) { effect.SetParameter(index, &value, 0); }

} // namespace

TEST(Staging, AZeroLengthCallReadsAndWritesNothing) {
    TestHost host;
    auto effect = NewPlugIn(host);
    effect->Start();
    // The pin record the host answers says 0 samples a call.
    host.pinInfo.length = 0;
    effect->SetBlockSize(host.blockSize + 1, StreamSettingSelector);
    ASSERT_EQ(EngineProbe(*effect).samplesPerCall(), 0);
    Pins pins(4);
    EXPECT_EQ(effect->Process(pins.inputs, pins.outputs, 0), 1);
    EXPECT_EQ(EngineProbe(*effect).blockFill(), 0);
    EXPECT_EQ(pins.out[0], -7.0);
}

TEST(Staging, ShortCallsOnlyStageUntilABlockIsComplete) {
    TestHost host;
    host.sampleRate = 44100; // blocks of 88
    host.blockSize = 32;
    auto effect = NewPlugIn(host);
    effect->Start();
    Pins pins(32);
    pins.in.assign(32, 1000.0);
    effect->Process(pins.inputs, pins.outputs, 0);
    effect->Process(pins.inputs, pins.outputs, 0);
    EXPECT_EQ(EngineProbe(*effect).blockFill(), 64);
    EXPECT_EQ(EngineProbe(*effect).inputBlock()[63], 1000.0); // not yet handed on, so not yet scaled
    effect->Process(pins.inputs, pins.outputs, 0);
    EXPECT_EQ(EngineProbe(*effect).blockFill(), 8);
}

TEST(Staging, LongCallsCompleteSeveralBlocksAndCarryTheRest) {
    TestHost host;
    host.sampleRate = 44100;
    host.blockSize = 256;
    auto effect = NewPlugIn(host);
    effect->Start();
    Pins pins(256);
    effect->Process(pins.inputs, pins.outputs, 0);
    EXPECT_EQ(EngineProbe(*effect).blockFill(), 80);
    effect->Process(pins.inputs, pins.outputs, 0);
    EXPECT_EQ(EngineProbe(*effect).blockFill(), (80 + 256) % 88);
}

TEST(Staging, OutputIsIndependentOfTheHostBufferLength) {
    const auto input = Material(48000);
    const auto reference = RenderWith(512, input);
    for (int32_t perCall : {1, 32, 88, 256, 4096}) {
        const auto output = RenderWith(perCall, input);
        ASSERT_EQ(output.size(), reference.size());
        EXPECT_EQ(std::memcmp(output.data(), reference.data(), output.size() * sizeof(double)), 0) << perCall;
    }
}

// Every pin format, one sample a call against 512: the same output bytes.
TEST(Staging, EveryFormatGivesTheSameBytesOneSampleACall) {
    const auto material = Material(12000);
    for (int32_t format : {0x02, 0x20, 0x04, 0x08, 0x10}) {
        SCOPED_TRACE(format);
        const size_t width = format == 0x02 ? 8 : format == 0x08 ? 2 : format == 0x10 ? 1 : 4;
        std::vector<uint8_t> in(material.size() * width);
        for (size_t i = 0; i < material.size(); ++i) {
            const double v = material[i];
            uint8_t* at = in.data() + i * width;
            // Whole values within each type's range; the byte pin's 0..255 around its middle.
            const auto whole = [&](double lo, double hi) { return std::round(std::clamp(v, lo, hi)); };
            if (format == 0x02) std::memcpy(at, &v, width);
            if (format == 0x20) {
                const float f = static_cast<float>(v);
                std::memcpy(at, &f, width);
            }
            if (format == 0x04) {
                const int32_t x = static_cast<int32_t>(v * 1000.0);
                std::memcpy(at, &x, width);
            }
            if (format == 0x08) {
                const int16_t x = static_cast<int16_t>(whole(-32768.0, 32767.0));
                std::memcpy(at, &x, width);
            }
            if (format == 0x10) *at = static_cast<uint8_t>(whole(-128.0, 127.0) + 128.0);
        }
        auto render = [&](int32_t perCall) {
            TestHost host;
            host.blockSize = perCall;
            auto effect = NewPlugIn(host);
            effect->Start();
            std::vector<uint8_t> out(in.size(), 0xAA);
            for (size_t at = 0; at + static_cast<size_t>(perCall) <= material.size();
                 at += static_cast<size_t>(perCall)) {
                refhost::HostPins pins(in.data() + at * width, out.data() + at * width, format);
                effect->Process(pins.inputs, pins.outputs, 0);
            }
            return out;
        };
        const auto reference = render(512);
        auto oneByOne = render(1);
        // The last part short of a whole 512-sample call is the reference's unwritten tail.
        std::fill(oneByOne.begin() + static_cast<std::ptrdiff_t>(material.size() / 512 * 512 * width), oneByOne.end(),
                  uint8_t{0xAA});
        EXPECT_EQ(oneByOne, reference);
    }
}

TEST(Staging, OneBufferMayServeBothPins) {
    const auto input = Material(20000);
    const auto reference = RenderWith(512, input);
    TestHost host;
    auto effect = NewPlugIn(host);
    effect->Start();
    std::vector<double> shared(512);
    refhost::HostPins pins(shared.data(), shared.data(), 0x02);
    for (size_t start = 0; start < input.size(); start += 512) {
        for (size_t i = 0; i < 512; ++i) shared[i] = start + i < input.size() ? input[start + i] : 0.0;
        effect->Process(pins.inputs, pins.outputs, 0);
        for (size_t i = 0; i < 512 && start + i < input.size(); ++i) ASSERT_EQ(shared[i], reference[start + i]);
    }
}

TEST(Staging, ANullOutputStillConsumesAndProcesses) {
    const auto input = Material(6000);
    const auto reference = RenderWith(512, input);
    TestHost host;
    auto effect = NewPlugIn(host);
    effect->Start();
    Pins pins(512);
    pins.output.data = nullptr;
    for (size_t start = 0; start + 512 <= 4096; start += 512) {
        std::copy(input.begin() + start, input.begin() + start + 512, pins.in.begin());
        EXPECT_EQ(effect->Process(pins.inputs, pins.outputs, 0), 1);
    }
    // The blocks ran: the next call writes what an uninterrupted stream writes.
    pins.output.data = pins.out.data();
    std::copy(input.begin() + 4096, input.begin() + 4608, pins.in.begin());
    effect->Process(pins.inputs, pins.outputs, 0);
    for (size_t i = 0; i < 512; ++i) ASSERT_EQ(pins.out[i], reference[4096 + i]) << i;
}

TEST(Staging, AFormatWithoutKnownBitsStagesNothingButTheBlocksStillRun) {
    TestHost host;
    auto effect = NewPlugIn(host);
    effect->Start();
    Pins pins(512);
    pins.input.format = 0x81;
    pins.in.assign(512, 30000.0);
    effect->Process(pins.inputs, pins.outputs, 0);
    EXPECT_EQ(pins.out[0], -7.0); // nothing written
    EXPECT_EQ(EngineProbe(*effect).blockFill(), 512 % 96);
    EXPECT_EQ(EngineProbe(*effect).limiting(), 0); // the blocks ran on silence
}

TEST(Staging, WithoutArraysTheOutputIsSilenceAndNothingIsConsumed) {
    // Before Start, after Stop: a host that calls anyway hears silence.
    TestHost host;
    auto effect = NewPlugIn(host);
    Pins pins(512);
    pins.in.assign(512, 1000.0);
    EXPECT_EQ(effect->Process(pins.inputs, pins.outputs, 0), 1);
    for (double v : pins.out) ASSERT_EQ(v, 0.0);
    effect->Start();
    effect->Stop();
    pins.out.assign(512, -7.0);
    EXPECT_EQ(effect->Process(pins.inputs, pins.outputs, 0), 1);
    for (double v : pins.out) ASSERT_EQ(v, 0.0);
    EXPECT_EQ(effect->Process(nullptr, nullptr, 0), 1);
}

TEST(Staging, TheFirstBlockOutAfterStartIsZeroInEveryFormat) {
    for (int32_t format : {0x02, 0x20, 0x04, 0x08, 0x10}) {
        TestHost host;
        auto effect = NewPlugIn(host);
        effect->Start();
        std::vector<uint8_t> in(512 * 8 + 8, 0x55), out(512 * 8 + 8, 0xAA);
        refhost::HostPins pins(in.data(), out.data(), format);
        pins.output.format = 0x02; // never consulted: the output takes the input's format
        effect->Process(pins.inputs, pins.outputs, 0);
        const size_t width = format == 0x02 ? 8 : format == 0x08 ? 2 : format == 0x10 ? 1 : 4;
        for (size_t i = 0; i < 96 * width; ++i) ASSERT_EQ(out[i], 0) << format << " byte " << i;
        EXPECT_EQ(out[512 * width], 0xAA) << format; // nothing past the pin's samples
    }
}

// One-sample calls mid-block, then a change between two calls: what comes
// out is what longer calls give through the same change at the same
// sample, whatever the change did to the blocks, the arrays or the number
// of samples a call carries.
TEST(Staging, OneSampleCallsFollowEveryChangeMadeBetweenThem) {
    const auto input = Material(6000);
    // 128 samples in, the block of 96 holds 32: most of it still to fill.
    constexpr size_t At = 128;
    struct Case {
        const char* name;
        std::vector<Change> changes;
        int32_t referencePerCall;
    };
    const auto toTwoSamplesACall = [](bool byPinType) {
        return [byPinType](PlugIn& effect, TestHost& host) {
            host.pinInfo.length = 2;
            if (!byPinType) return effect.SetBlockSize(2, StreamSettingSelector);
            PinInfo record{};
            record.format = 0x02;
            record.length = 2;
            effect.SetPinType(0, 0, &record);
        };
    };
    const Case cases[] = {
        {"a shorter block time", {{At, [](PlugIn& e, TestHost&) { SetDouble(e, ParamBlockTime, 1.0); }}}, 64},
        {"a longer lookahead", {{At, [](PlugIn& e, TestHost&) { SetDouble(e, ParamLookahead, 7.0); }}}, 64},
        {"stopped, then started again",
         {{At, [](PlugIn& e, TestHost&) { e.Stop(); }}, {2 * At, [](PlugIn& e, TestHost&) { e.Start(); }}},
         64},
        {"two samples a call by the block size", {{At, toTwoSamplesACall(false)}}, 512},
        {"two samples a call by the pin type", {{At, toTwoSamplesACall(true)}}, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reference = RenderThrough(c.referencePerCall, input, c.changes);
        const auto output = RenderThrough(1, input, c.changes);
        ASSERT_GE(output.size(), reference.size());
        EXPECT_EQ(std::memcmp(output.data(), reference.data(), reference.size() * sizeof(double)), 0);
    }
}
