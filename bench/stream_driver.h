// One effect instance fed with program material as the host feeds it.
//
// The material is encoded once into a pin buffer of the chosen format; each
// call hands the next host buffer of it to the effect's Process entry, by
// table position through the reference host, and wraps around at the end.
// The two baselines move the very same buffers without the effect, so the
// ratios the benchmarks report isolate what the limiter adds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "effect/host_records.h"
#include "effect_module/parameters.h" // the indexes the effect registers its parameters under
#include "refhost/host_instance.h"
#include "refhost/host_pins.h"
#include "refhost/module.h"

namespace bench {

// The stream as the host sets it up.
inline constexpr int32_t SampleRate = 48000;
inline constexpr int32_t HostBufferSamples = 512;

struct FormatCase {
    const char* name;
    int32_t format;
    // The 8-bit pin carries 0..255, 42 dB under 16-bit full scale and so
    // under every default threshold: it gets enough input gain for the
    // material's transients to cross the threshold, as on the other pins.
    double inputGainDb;
};

inline constexpr FormatCase Formats[] = {
    {"f64", 0x02, 0.0}, {"f32", 0x20, 0.0}, {"i32", 0x04, 0.0}, {"i16", 0x08, 0.0}, {"u8", 0x10, 44.0},
};

const FormatCase* FindFormat(const char* name);

// A parameter value given before Start; a switch takes an integer value.
struct Setting {
    int32_t index;
    double value;
    bool isSwitch = false;
};

class StreamDriver {
public:
    // Loads and starts an instance at the default settings, with the
    // format case's input gain and then the given settings applied.
    StreamDriver(const refhost::Module& module, const FormatCase& format, const std::vector<double>& material,
                 const std::vector<Setting>& settings = {}, int32_t hostBuffer = HostBufferSamples);
    ~StreamDriver();
    StreamDriver(const StreamDriver&) = delete;
    StreamDriver& operator=(const StreamDriver&) = delete;

    // A parameter change between calls, as the host's controls send it.
    void Apply(const Setting& setting);

    // One host buffer through the effect.
    void ProcessCall();
    // The same buffer passed through without the effect: converted to
    // double and back to the pin's format, as any effect that works in
    // double on these pins must at least do.
    void CopyCall();
    // The same buffer copied byte for byte.
    void MemcpyCall();

    // Host buffers in one pass over the material.
    size_t CallsPerPass() const { return calls_; }
    // Samples per call.
    int32_t HostBuffer() const { return hostBuffer_; }
    // The output of the last call, decoded to host-range values, and as
    // the bytes the effect wrote.
    std::vector<double> DecodedOutput() const;
    const std::vector<uint8_t>& OutputBytes() const { return output_; }

private:
    void Setup(const std::vector<double>& material, const std::vector<Setting>& settings);
    uint8_t* NextInput();

    refhost::HostInstance host_;
    FormatCase format_;
    int32_t hostBuffer_;
    size_t sampleBytes_;
    size_t calls_;
    size_t nextCall_ = 0;
    std::vector<uint8_t> encoded_;
    std::vector<uint8_t> output_;
    std::vector<uint8_t> threshold_;
    std::vector<double> staging_;
    std::unique_ptr<refhost::HostPins> pins_;
};

// The share of output samples that the limiter changed: one pass of the
// material at the defaults against one with the threshold above the
// material's peak, compared sample by sample (the 8-bit pin modulo 256).
double LimitedFraction(const refhost::Module& module, const FormatCase& format, const std::vector<double>& material);

} // namespace bench
