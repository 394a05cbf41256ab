// Values a hostile host or a broken stream may hand the instance: the
// corners of int32 and double arithmetic, and anything the fuzz input spells.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace hostile {

// Any double, weighted toward the ones that break arithmetic.
inline double Double(FuzzedDataProvider& data) {
    using L = std::numeric_limits<double>;
    static constexpr double corners[] = {
        L::quiet_NaN(), -L::quiet_NaN(), L::infinity(), -L::infinity(), -0.0, 0.0, L::denorm_min(),
        -L::denorm_min(), L::min(), L::max(), -L::max(), 1e300, -1e300, 1e-300, 0.5, 1.0, 2.0, 2.5, 5.0, 8.0,
        10.0, 20.0, 40.0, 50.0, 60.0, 100.0, 150.0, 200.0, 1000.0, -1.0, -20.0, -50.0, -60.0, -100.0,
        4.9999999999999991, 100.00000000000001, 1e-7};
    switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return corners[data.ConsumeIntegralInRange<size_t>(0, std::size(corners) - 1)];
    case 1: return data.ConsumeFloatingPointInRange<double>(-300.0, 300.0);
    case 2: {
        uint64_t bits = data.ConsumeIntegral<uint64_t>();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    default: return data.ConsumeFloatingPoint<double>();
    }
}

// Any int32, weighted toward sizes and rates a host might claim.
inline int32_t Int(FuzzedDataProvider& data) {
    static constexpr int32_t corners[] = {
        0, 1, 2, 3, -1, -2, 7, 64, 88, 96, 256, 511, 512, 1024, 4096, 8000, 11025, 44100, 48000, 96000,
        192000, 1000000, 20000000, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
        -48000, -4096};
    switch (data.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: return corners[data.ConsumeIntegralInRange<size_t>(0, std::size(corners) - 1)];
    case 1: return data.ConsumeIntegralInRange<int32_t>(-16, 20000);
    default: return data.ConsumeIntegral<int32_t>();
    }
}

// Format bits: mostly one of the five formats, sometimes any byte or word.
inline int32_t FormatBits(FuzzedDataProvider& data) {
    static constexpr int32_t formats[] = {0x02, 0x40, 0x42, 0x20, 0x04, 0x08, 0x10, 0x01, 0x00, 0x03, 0x21, 0x0C};
    if (data.ConsumeBool()) return formats[data.ConsumeIntegralInRange<size_t>(0, std::size(formats) - 1)];
    return data.ConsumeIntegral<int32_t>();
}

} // namespace hostile
