// The five pin sample formats and their exact conversions to and from double.
//
// Staged values are the raw sample values: no scaling, and 8-bit samples
// are not centred on 128. Integers are written truncated toward zero
// whatever the rounding mode, never clamped: 16-bit and 8-bit pins keep the
// low bits of the 32-bit integer, so 32768.0 wraps to -32768 and 256.0 to 0.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Format bits of PinInfo::format, tested in this order.
enum SampleFormat : int32_t {
    FormatFloat64 = 0x42, // bit 1 or bit 6
    FormatFloat32 = 0x20,
    FormatInt32 = 0x04,
    FormatInt16 = 0x08,
    FormatUInt8 = 0x10,
    FormatNone = 0,
};

// The first format whose mask the bits hold, in the order above.
constexpr SampleFormat FormatOf(int32_t bits) {
    for (SampleFormat f : {FormatFloat64, FormatFloat32, FormatInt32, FormatInt16, FormatUInt8})
        if (bits & f) return f;
    return FormatNone;
}

// Truncation toward zero to 32 bits. A value whose truncation has no 32-bit
// form (NaN, infinities, at or beyond +-2^31) becomes INT32_MIN: what the
// x86 truncating conversion gives, and so what a 32-bit host has always seen.
// Where that conversion is at hand it is the whole of it, one instruction
// with no branch; elsewhere, and in constant expressions, the range is
// tested first, as a C++ conversion out of range has no defined result.
constexpr int32_t TruncateToInt32(double v) {
#if defined(__SSE2__)
    if (!std::is_constant_evaluated()) return _mm_cvttsd_si32(_mm_set_sd(v));
#endif
    constexpr double above = 2147483648.0;  // 2^31
    constexpr double below = -2147483649.0; // the first value truncating under -2^31
    if (!(v > below && v < above)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// One sample type of a pin, with its conversions.
template <typename Sample>
struct SampleCodec;

template <>
struct SampleCodec<float> {
    static double ToDouble(float s) { return s; }
    static float FromDouble(double v) { return static_cast<float>(v); } // nearest, ties to even
};

template <>
struct SampleCodec<int32_t> {
    static double ToDouble(int32_t s) { return s; }
    static int32_t FromDouble(double v) { return TruncateToInt32(v); }
};

template <>
struct SampleCodec<int16_t> {
    static double ToDouble(int16_t s) { return s; }
    static int16_t FromDouble(double v) {
        return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(TruncateToInt32(v))));
    }
};

template <>
struct SampleCodec<uint8_t> {
    static double ToDouble(uint8_t s) { return s; }
    static uint8_t FromDouble(double v) { return static_cast<uint8_t>(static_cast<uint32_t>(TruncateToInt32(v))); }
};
