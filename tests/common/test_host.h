// A host of the tests' own behind a PlugIn built directly: it answers the
// creation questions, the pin counts and the pin record, and logs every
// message. The engine's unit and failure tests share it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "effect_module/plug_in.h"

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

    // A new instance that answers to this host; release it through Destroy.
    PlugIn* NewInstance() { return new PlugIn(&Callback, reinterpret_cast<intptr_t>(this), 0); }

    int CountOf(int32_t code) const {
        int n = 0;
        for (const Recorded& m : messages) n += m.code == code ? 1 : 0;
        return n;
    }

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

} // namespace engine_testing
