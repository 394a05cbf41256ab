// The three pin buffers the host hands to Process for one instance: "Input",
// "Output" and "UpDown Threshold" (which the effect leaves alone), each of
// samplesPerCall samples in the pin's sample format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "effect/host_records.h"
#include "refhost/host_instance.h"
#include "refhost/host_pins.h"
#include "refhost/pin_stream.h"

namespace limiter_tool {

class HostPins {
public:
    HostPins(int32_t format, int32_t samplesPerCall)
        : format_(format), length_(static_cast<size_t>(samplesPerCall)),
          input_(length_ * refhost::SampleBytes(format)), output_(input_.size()), threshold_(input_.size()),
          pins_(input_.data(), output_.data(), format, samplesPerCall) {
        pins_.threshold.data = threshold_.data();
    }
    HostPins(const HostPins&) = delete;
    HostPins& operator=(const HostPins&) = delete;

    size_t length() const { return length_; }

    // Host-range values in, host-range values out, through one Process call.
    void SetInput(size_t i, double value) { refhost::EncodeSample(format_, input_.data(), i, value); }
    double Output(size_t i) const { return refhost::DecodeSample(format_, output_.data(), i); }
    void Process(refhost::HostInstance& host) { host.Process(pins_.inputs, pins_.outputs); }
    // A whole call's input and output at once: values[k * stride] × scale
    // in, and output sample k / divisor back into values[k * stride].
    void SetInputs(const double* values, size_t stride, double scale) {
        refhost::EncodeSamples(format_, input_.data(), values, stride, scale, length_);
    }
    void ReadOutputs(double* values, size_t stride, double divisor) const {
        refhost::DecodeSamples(format_, output_.data(), values, stride, divisor, length_);
    }

private:
    int32_t format_;
    size_t length_;
    std::vector<uint8_t> input_, output_, threshold_;
    refhost::HostPins pins_;
};

} // namespace limiter_tool
