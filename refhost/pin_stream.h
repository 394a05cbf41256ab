// Host-side audio: pin buffers in any of the five sample formats and a
// stream of host buffers through an instance's Process entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "refhost/host_instance.h"

namespace refhost {

// Format bits as the host puts them into PinInfo::format.
enum PinFormat : int32_t {
    PinFloat64 = 0x02,
    PinFloat32 = 0x20,
    PinInt32 = 0x04,
    PinInt16 = 0x08,
    PinUInt8 = 0x10,
};

size_t SampleBytes(int32_t format);

// Writes a host-range value as the pin's sample type: floats as the nearest
// value, integers rounded to nearest and clamped to the type's range, as a
// host converting its own audio would.
void EncodeSample(int32_t format, void* buffer, size_t index, double value);
// Reads a sample back exactly.
double DecodeSample(int32_t format, const void* buffer, size_t index);
// The same for `count` samples at once, as EncodeSample of values[k * stride]
// * scale into sample k, and DecodeSample of sample k / divisor into
// values[k * stride]: the format is chosen once, not per sample.
void EncodeSamples(int32_t format, void* buffer, const double* values, size_t stride, double scale, size_t count);
void DecodeSamples(int32_t format, const void* buffer, double* values, size_t stride, double divisor, size_t count);

struct StreamOptions {
    int32_t format = PinFloat64;
    // Samples per Process call: must equal the instance's samplesPerCall,
    // which the host's block size (or a pin-type change) set.
    int32_t samplesPerCall = 512;
    bool sharedBuffer = false; // one buffer serves the input and the output pin
    bool nullOutput = false;   // the output record's data is null
};

// Feeds input through Process in buffers of samplesPerCall samples, the last
// one padded with zeros, and returns the first input.size() output samples
// decoded to double. The "UpDown Threshold" pin gets a buffer of its own,
// which the effect must leave alone.
std::vector<double> ProcessStream(HostInstance& host, const std::vector<double>& input, const StreamOptions& options);

} // namespace refhost
