/*
 * Encodes the material once into the pin's byte format, then serves it one host buffer at a time
 * to the effect or to one of two baselines that bypass it. Setup sizes the buffers, wires the pins
 * to them, sends the parameters and starts the host, in that order. From then on ProcessCall,
 * CopyCall and MemcpyCall share one read position and one output buffer, so the output read back
 * belongs to whichever ran last. LimitedFraction runs two such drivers in step and counts where
 * their outputs differ.
 */
#include "bench/stream_driver.h"

#include <cmath>
#include <cstring>

#include "refhost/pin_stream.h"

namespace bench {
namespace {

// A threshold that no sample of the material reaches, even with the 8-bit
// pin's input gain.
constexpr double NeverLimitingThresholdDb = 10.0;

// Output samples this far apart count as unchanged: the rounding of a
// window that sums to one, and integer truncation on either side of it.
constexpr double UnchangedTolerance = 1.0;
// Serves both as the scale from 16-bit to 8-bit range and as the modulus when two 8-bit outputs
// are compared.
constexpr double ByteWrap = 256.0;

refhost::HostAnswers AnswersAtDefaults(int32_t hostBuffer) {
    refhost::HostAnswers answers;
    answers.blockSize = hostBuffer;
    answers.sampleRate = SampleRate;
    answers.resolution = 1; // 16-bit scale
    return answers;
}

// Every staged value came from a Sample, so the way back is in range and a
// plain conversion is exact: the baseline needs none of the range handling
// that the effect must do for values the limiter computed.
template <typename Sample>
void RoundTrip(const void* input, void* output, double* staging, int32_t count) {
    const Sample* in = static_cast<const Sample*>(input);
    Sample* out = static_cast<Sample*>(output);
    // Two separate loops, so the whole buffer passes through the double array before any of it is
    // written out.
    for (int32_t i = 0; i < count; ++i) staging[i] = static_cast<double>(in[i]);
    for (int32_t i = 0; i < count; ++i) out[i] = static_cast<Sample>(staging[i]);
}

} // namespace

const FormatCase* FindFormat(const char* name) {
    for (const FormatCase& f : Formats)
        if (std::strcmp(f.name, name) == 0) return &f;
    return nullptr;
}

StreamDriver::StreamDriver(const refhost::Module& module, const FormatCase& format,
                           const std::vector<double>& material, const std::vector<Setting>& settings,
                           int32_t hostBuffer)
    : host_(module, AnswersAtDefaults(hostBuffer)), format_(format), hostBuffer_(hostBuffer) {
    Setup(material, settings);
}

// Stops the host in the destructor's body, while the pins and the buffers they point to still
// exist.
StreamDriver::~StreamDriver() { host_.Stop(); }

void StreamDriver::Setup(const std::vector<double>& material, const std::vector<Setting>& settings) {
    sampleBytes_ = refhost::SampleBytes(format_.format);
    // Whole buffers only: a remainder shorter than hostBuffer_ is dropped. Four seconds at 48000
    // Hz give 192000 / 512 = 375 calls with nothing left over.
    calls_ = material.size() / hostBuffer_;
    encoded_.resize(calls_ * hostBuffer_ * sampleBytes_);
    // 8-bit samples are unsigned around 128.
    const bool unsignedByte = format_.format == refhost::PinUInt8;
    // For the 8-bit pin, full scale 32767 becomes 128 + 127.996 = 255.996 and -32767 becomes
    // 0.004, so the value handed to the encoder stays within 0 to 256.
    for (size_t i = 0; i < calls_ * hostBuffer_; ++i)
        refhost::EncodeSample(format_.format, encoded_.data(), i,
                              unsignedByte ? 128.0 + material[i] / ByteWrap : material[i]);
    output_.assign(hostBuffer_ * sampleBytes_, 0);
    threshold_.assign(hostBuffer_ * sampleBytes_, 0);
    staging_.assign(hostBuffer_, 0.0);

    // The pins keep raw pointers into output_ and threshold_, so neither vector may be resized
    // after this. The input starts null because ProcessCall sets it before every call.
    pins_ = std::make_unique<refhost::HostPins>(nullptr, output_.data(), format_.format, hostBuffer_);
    pins_->threshold.data = threshold_.data();

    host_.RegisterParameters();
    // Sent ahead of the caller's settings, so a ParamInputGain among those comes after the
    // format's own gain.
    if (format_.inputGainDb != 0.0) host_.SetDouble(ParamInputGain, format_.inputGainDb);
    for (const Setting& setting : settings) Apply(setting);
    host_.Start();
}

void StreamDriver::Apply(const Setting& setting) {
    if (setting.isSwitch)
        host_.SetInt(setting.index, static_cast<int32_t>(setting.value));
    else
        host_.SetDouble(setting.index, setting.value);
}

uint8_t* StreamDriver::NextInput() {
    uint8_t* input = encoded_.data() + nextCall_ * hostBuffer_ * sampleBytes_;
    // Wraps to the first buffer after the last, so CallsPerPass() calls of any kind bring the
    // position back to where it began.
    nextCall_ = nextCall_ + 1 == calls_ ? 0 : nextCall_ + 1;
    return input;
}

void StreamDriver::ProcessCall() {
    pins_->input.data = NextInput();
    host_.Process(pins_->inputs, pins_->outputs);
}

void StreamDriver::CopyCall() {
    const void* input = NextInput();
    void* output = output_.data();
    double* staging = staging_.data();
    switch (format_.format) {
    case refhost::PinFloat64:
        // Doubles need no conversion, but still go through staging, so that this case moves the
        // data twice like the others.
        std::memcpy(staging, input, hostBuffer_ * sizeof(double));
        std::memcpy(output, staging, hostBuffer_ * sizeof(double));
        break;
    case refhost::PinFloat32: RoundTrip<float>(input, output, staging, hostBuffer_); break;
    case refhost::PinInt32: RoundTrip<int32_t>(input, output, staging, hostBuffer_); break;
    case refhost::PinInt16: RoundTrip<int16_t>(input, output, staging, hostBuffer_); break;
    case refhost::PinUInt8: RoundTrip<uint8_t>(input, output, staging, hostBuffer_); break;
    }
}

void StreamDriver::MemcpyCall() { std::memcpy(output_.data(), NextInput(), hostBuffer_ * sampleBytes_); }

std::vector<double> StreamDriver::DecodedOutput() const {
    std::vector<double> decoded(hostBuffer_);
    for (int32_t i = 0; i < hostBuffer_; ++i)
        decoded[i] = refhost::DecodeSample(format_.format, output_.data(), i);
    return decoded;
}

double LimitedFraction(const refhost::Module& module, const FormatCase& format, const std::vector<double>& material) {
    StreamDriver limited(module, format, material);
    // Differs from the first driver in the threshold alone. Both start at the first buffer and
    // advance together, so a[i] and b[i] come from the same input sample.
    StreamDriver reference(module, format, material, {{ParamThreshold, NeverLimitingThresholdDb}});
    size_t changed = 0, total = 0;
    for (size_t call = 0; call < limited.CallsPerPass(); ++call) {
        limited.ProcessCall();
        reference.ProcessCall();
        const std::vector<double> a = limited.DecodedOutput();
        const std::vector<double> b = reference.DecodedOutput();
        for (int32_t i = 0; i < limited.HostBuffer(); ++i) {
            double d = std::fabs(a[i] - b[i]);
            // Takes the shorter way round the byte range: 255 against 0 is a distance of min(255,
            // 1) = 1 and counts as unchanged, 254 against 1 is 3 and counts as changed.
            if (format.format == refhost::PinUInt8) d = std::fmin(d, ByteWrap - d);
            changed += d > UnchangedTolerance ? 1 : 0;
        }
        total += limited.HostBuffer();
    }
    // Material shorter than one host buffer makes no calls; the share is then 0 instead of 0 / 0.
    return total == 0 ? 0.0 : static_cast<double>(changed) / static_cast<double>(total);
}

} // namespace bench
