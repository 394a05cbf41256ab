// A minimal host for engine tests that build a PlugIn directly: it answers
// the three creation questions and the pin counts, logs every message code
// with its a, and runs 64-bit float blocks through Process.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "limiter/plug_in.h"

namespace failure_tests {

struct LoggedMessage {
    int32_t code;
    int32_t a;
};

struct EngineHost {
    int32_t blockSize = 512;
    int32_t sampleRate = 48000;
    int32_t resolution = 1;
    int32_t outputPins = 2;
    std::vector<LoggedMessage> messages;

    static int32_t QO_CALLBACK_CALL Callback(QoEffect* instance, int32_t code, int32_t a, intptr_t) {
        EngineHost& host = *reinterpret_cast<EngineHost*>(instance->hostValueA);
        host.messages.push_back({code, a});
        switch (code) {
        case MsgGetStreamSetting: return a == StreamSettingBlockSize ? host.blockSize : host.sampleRate;
        case MsgGetSampleResolution: return host.resolution;
        case MsgGetInputCount: return 1;
        case MsgGetOutputCount: return host.outputPins;
        default: return 0;
        }
    }

    // A new instance that answers to this host; release it with Destroy.
    PlugIn* NewInstance() { return new PlugIn(&Callback, reinterpret_cast<intptr_t>(this), 0); }

    int CountOf(int32_t code) const {
        int n = 0;
        for (const LoggedMessage& m : messages) n += m.code == code ? 1 : 0;
        return n;
    }
};

inline void DestroyInstance(PlugIn* p) { p->Destroy(DestroyReleasesMemory); }

// One Process call on 64-bit float pins of samplesPerCall samples; the
// output buffer starts as garbage so that silence has to be written.
struct Float64Call {
    std::vector<double> input;
    std::vector<double> output;
    int32_t result = 0;
};

inline Float64Call ProcessFloat64(PlugIn& p, const std::vector<double>& input) {
    Float64Call call{input, std::vector<double>(input.size(), 12345.0), 0};
    PinInfo in{}, out{}, threshold{};
    in.data = call.input.data();
    in.format = 0x02;
    in.isInput = 1;
    out.data = call.output.data();
    PinInfo* inputs[1] = {&in};
    PinInfo* outputs[2] = {&out, &threshold};
    call.result = p.Process(inputs, outputs, 0);
    return call;
}

} // namespace failure_tests
