/*
 * Converts between doubles and the pin sample formats, and runs a whole input through an instance
 * in fixed-size calls. The single-sample and the array functions share the same store, load and
 * rounding helpers, so they agree on every format. ProcessStream sets up one set of buffers and
 * pin records, then for each call encodes a slice, calls Process and decodes the result. It
 * neither starts nor stops the instance; that is left to the caller.
 */
#include "refhost/pin_stream.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "refhost/host_pins.h"

namespace refhost {
namespace {

// Clamps before converting, because casting an out-of-range double to an integer is undefined. For
// int16_t, 40000.0 gives 32767 and -40000.0 gives -32768; 2.5 gives 2, since nearbyint in the
// default rounding mode takes ties to even.
template <typename T>
T RoundClamped(double v) {
    constexpr double lo = std::numeric_limits<T>::min();
    constexpr double hi = std::numeric_limits<T>::max();
    if (!(v > lo)) return std::numeric_limits<T>::min(); // NaN too
    if (v >= hi) return std::numeric_limits<T>::max();
    return static_cast<T>(std::nearbyint(v));
}

// The index counts samples, not bytes. memcpy keeps the access valid whatever the buffer's
// alignment.
template <typename T>
void Store(void* buffer, size_t index, T value) {
    std::memcpy(static_cast<uint8_t*>(buffer) + index * sizeof(T), &value, sizeof(T));
}

template <typename T>
T Load(const void* buffer, size_t index) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(buffer) + index * sizeof(T), sizeof(T));
    return value;
}

// The stride applies to values only, while the buffer stays packed: with stride 2, sample 3 comes
// from values[6].
template <typename T>
void EncodeAs(void* buffer, const double* values, size_t stride, double scale, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        const double v = values[k * stride] * scale;
        if constexpr (std::is_floating_point_v<T>)
            Store(buffer, k, static_cast<T>(v));
        else
            Store(buffer, k, RoundClamped<T>(v));
    }
}

// Widens to double before dividing, so integer samples keep their fraction: an int16_t 1 with
// divisor 4 gives 0.25.
template <typename T>
void DecodeAs(const void* buffer, double* values, size_t stride, double divisor, size_t count) {
    for (size_t k = 0; k < count; ++k) values[k * stride] = static_cast<double>(Load<T>(buffer, k)) / divisor;
}

} // namespace

// The format is compared as a whole value, not bit by bit. An unlisted one counts as 8 bytes,
// matching the double that the encode and decode switches fall back to.
size_t SampleBytes(int32_t format) {
    switch (format) {
    case PinFloat64: return 8;
    case PinFloat32: return 4;
    case PinInt32: return 4;
    case PinInt16: return 2;
    case PinUInt8: return 1;
    default: return 8;
    }
}

void EncodeSample(int32_t format, void* buffer, size_t index, double value) {
    switch (format) {
    case PinFloat32: Store(buffer, index, static_cast<float>(value)); break;
    case PinInt32: Store(buffer, index, RoundClamped<int32_t>(value)); break;
    case PinInt16: Store(buffer, index, RoundClamped<int16_t>(value)); break;
    case PinUInt8: Store(buffer, index, RoundClamped<uint8_t>(value)); break;
    default: Store(buffer, index, value); break;
    }
}

double DecodeSample(int32_t format, const void* buffer, size_t index) {
    switch (format) {
    case PinFloat32: return Load<float>(buffer, index);
    case PinInt32: return Load<int32_t>(buffer, index);
    case PinInt16: return Load<int16_t>(buffer, index);
    case PinUInt8: return Load<uint8_t>(buffer, index);
    default: return Load<double>(buffer, index);
    }
}

void EncodeSamples(int32_t format, void* buffer, const double* values, size_t stride, double scale, size_t count) {
    switch (format) {
    case PinFloat32: return EncodeAs<float>(buffer, values, stride, scale, count);
    case PinInt32: return EncodeAs<int32_t>(buffer, values, stride, scale, count);
    case PinInt16: return EncodeAs<int16_t>(buffer, values, stride, scale, count);
    case PinUInt8: return EncodeAs<uint8_t>(buffer, values, stride, scale, count);
    default: return EncodeAs<double>(buffer, values, stride, scale, count);
    }
}

void DecodeSamples(int32_t format, const void* buffer, double* values, size_t stride, double divisor, size_t count) {
    switch (format) {
    case PinFloat32: return DecodeAs<float>(buffer, values, stride, divisor, count);
    case PinInt32: return DecodeAs<int32_t>(buffer, values, stride, divisor, count);
    case PinInt16: return DecodeAs<int16_t>(buffer, values, stride, divisor, count);
    case PinUInt8: return DecodeAs<uint8_t>(buffer, values, stride, divisor, count);
    default: return DecodeAs<double>(buffer, values, stride, divisor, count);
    }
}

std::vector<double> ProcessStream(HostInstance& host, const std::vector<double>& input, const StreamOptions& options) {
    const size_t perCall = options.samplesPerCall > 0 ? static_cast<size_t>(options.samplesPerCall) : 0;
    const size_t bytes = SampleBytes(options.format);
    // The extra byte keeps each vector non-empty, so data() points at real storage even when
    // perCall is 0.
    std::vector<uint8_t> inBuffer(perCall * bytes + 1), outBuffer(perCall * bytes + 1), thresholdBuffer(perCall * bytes + 1);

    HostPins pins(inBuffer.data(),
                  options.nullOutput ? nullptr : options.sharedBuffer ? inBuffer.data() : outBuffer.data(),
                  options.format, options.samplesPerCall);
    pins.threshold.data = thresholdBuffer.data();

    std::vector<double> output;
    output.reserve(input.size());
    // With a step of 0 the loop below would never advance.
    if (perCall == 0) return output;
    for (size_t start = 0; start < input.size(); start += perCall) {
        // With 1000 input samples and 512 per call there are two calls; the second holds 488
        // samples and 24 zeros, and only those 488 are decoded.
        for (size_t i = 0; i < perCall; ++i)
            EncodeSample(options.format, inBuffer.data(), i, start + i < input.size() ? input[start + i] : 0.0);
        host.Process(pins.inputs, pins.outputs);
        const void* produced = options.sharedBuffer ? inBuffer.data() : outBuffer.data();
        // A null output still adds one 0.0 per input sample, so the result is as long as the
        // input.
        for (size_t i = 0; i < perCall && start + i < input.size(); ++i)
            output.push_back(options.nullOutput ? 0.0 : DecodeSample(options.format, produced, i));
    }
    return output;
}

} // namespace refhost
