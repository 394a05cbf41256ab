// The failure tests' host (the engine tests' own) and one 64-bit float
// Process call on pins of the test's buffers.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "effect_module/plug_in.h"
#include "refhost/host_pins.h"
#include "tests/common/test_host.h"

namespace failure_tests {

using EngineHost = engine_testing::TestHost;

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
    refhost::HostPins pins(call.input.data(), call.output.data(), 0x02);
    call.result = p.Process(pins.inputs, pins.outputs, 0);
    return call;
}

} // namespace failure_tests
