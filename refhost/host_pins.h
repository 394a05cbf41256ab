// The pin records and pointer tables that a host hands to Process: one
// input pin, the "Output" pin and the "UpDown Threshold" pin.
#pragma once

#include <cstdint>

#include "effect/host_records.h"

namespace refhost {

struct HostPins {
    PinInfo input{};
    PinInfo output{};
    PinInfo threshold{};
    PinInfo* inputs[1] = {&input};
    PinInfo* outputs[2] = {&output, &threshold};

    HostPins(void* inputData, void* outputData, int32_t format, int32_t length = 0) {
        input.data = inputData;
        input.format = format;
        input.isInput = 1;
        input.length = length;
        output = input;
        output.data = outputData;
        output.isInput = 0;
        threshold = output;
        threshold.data = nullptr;
    }
    HostPins(const HostPins&) = delete; // the tables point into this object
    HostPins& operator=(const HostPins&) = delete;
};

} // namespace refhost
