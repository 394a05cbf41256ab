// A PlugIn built directly behind the tests' own host, and a host-style
// stream of 64-bit samples through Process.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "effect_module/plug_in.h"
#include "tests/common/engine_probe.h"
#include "tests/common/test_host.h"
#include "refhost/host_pins.h"

namespace engine_testing {

// Streams input through Process as 64-bit pins in buffers of the instance's
// samplesPerCall, zero-padding the last one; returns input.size() samples.
inline std::vector<double> Stream(PlugIn& effect, const std::vector<double>& input) {
    const size_t perCall = static_cast<size_t>(EngineProbe(effect).samplesPerCall());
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
