// A PlugIn built directly, with a small host of the test's own behind its
// callback, and a host-style stream of 64-bit samples through Process.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "limiter/plug_in.h"
#include "refhost/host_pins.h"

namespace engine_testing {

struct Recorded {
    int32_t code;
    int32_t a;
    intptr_t b;
};

struct TestHost {
    int32_t blockSize = 512;
    int32_t sampleRate = 48000;
    int32_t resolution = 1;
    int32_t outputPins = 2;
    PinInfo pinInfo{};
    std::vector<Recorded> messages;

    static int32_t QO_CALLBACK_CALL Callback(QoEffect* effect, int32_t code, int32_t a, intptr_t b) {
        auto* host = reinterpret_cast<TestHost*>(effect->hostValueA);
        host->messages.push_back({code, a, b});
        switch (code) {
        case MsgGetStreamSetting: return a == StreamSettingBlockSize ? host->blockSize : host->sampleRate;
        case MsgGetSampleResolution: return host->resolution;
        case MsgGetOutputCount: return host->outputPins;
        case MsgGetInputCount: return 1;
        case MsgGetPinInfo: std::memcpy(reinterpret_cast<void*>(b), &host->pinInfo, sizeof(PinInfo)); return 0;
        default: return 0;
        }
    }
};

struct DestroyEffect {
    void operator()(QoEffect* effect) const { effect->Destroy(DestroyReleasesMemory); }
};
using PlugInPtr = std::unique_ptr<PlugIn, DestroyEffect>;

inline PlugInPtr NewPlugIn(TestHost& host) {
    return PlugInPtr(new PlugIn(&TestHost::Callback, reinterpret_cast<intptr_t>(&host), 0));
}

// Streams input through Process as 64-bit pins in buffers of the instance's
// samplesPerCall, zero-padding the last one; returns input.size() samples.
inline std::vector<double> Stream(PlugIn& effect, const std::vector<double>& input) {
    const size_t perCall = static_cast<size_t>(effect.samplesPerCall);
    std::vector<double> in(perCall), out(perCall), output;
    refhost::HostPins pins(in.data(), out.data(), 0x02);
    for (size_t start = 0; start < input.size(); start += perCall) {
        for (size_t i = 0; i < perCall; ++i) in[i] = start + i < input.size() ? input[start + i] : 0.0;
        EXPECT_EQ(effect.Process(pins.inputs, pins.outputs, 0), 1);
        for (size_t i = 0; i < perCall && start + i < input.size(); ++i) output.push_back(out[i]);
    }
    return output;
}

} // namespace engine_testing
