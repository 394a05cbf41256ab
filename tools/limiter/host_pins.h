// The three pin buffers the host hands to Process for one instance: "Input",
// "Output" and "UpDown Threshold" (which the effect leaves alone), each of
// samplesPerCall samples in the pin's sample format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "effect/host_records.h"
#include "refhost/host_instance.h"
#include "refhost/pin_stream.h"

namespace limiter_tool {

class HostPins {
public:
    HostPins(int32_t format, int32_t samplesPerCall)
        : format_(format), length_(static_cast<size_t>(samplesPerCall)),
          input_(length_ * refhost::SampleBytes(format)), output_(input_.size()), threshold_(input_.size()) {
        inPin_.data = input_.data();
        inPin_.format = format;
        inPin_.isInput = 1;
        inPin_.length = samplesPerCall;
        inPin_.lengthCopy = samplesPerCall;
        outPin_ = inPin_;
        outPin_.isInput = 0;
        outPin_.data = output_.data();
        thresholdPin_ = outPin_;
        thresholdPin_.data = threshold_.data();
        inputs_[0] = &inPin_;
        outputs_[0] = &outPin_;
        outputs_[1] = &thresholdPin_;
    }
    HostPins(const HostPins&) = delete;
    HostPins& operator=(const HostPins&) = delete;

    size_t length() const { return length_; }

    // Host-range values in, host-range values out, through one Process call.
    void SetInput(size_t i, double value) { refhost::EncodeSample(format_, input_.data(), i, value); }
    double Output(size_t i) const { return refhost::DecodeSample(format_, output_.data(), i); }
    void Process(refhost::HostInstance& host) { host.Process(inputs_, outputs_); }

private:
    int32_t format_;
    size_t length_;
    std::vector<uint8_t> input_, output_, threshold_;
    PinInfo inPin_{}, outPin_{}, thresholdPin_{};
    PinInfo* inputs_[1];
    PinInfo* outputs_[2];
};

} // namespace limiter_tool
