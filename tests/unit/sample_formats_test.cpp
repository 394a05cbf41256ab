// The pin formats: which mask wins, and the conversions in both directions.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "effect_module/sample_formats.h"

// The entries with several bits fix the priority: 0x22 goes to 64-bit float over 32-bit, 0x3c to
// 32-bit float over the integers, 0x0c to Int32 and 0x18 to Int16. Bits outside the known masks,
// as in 0x101, select nothing.
TEST(SampleFormat, MasksAreTestedInOrder) {
    struct Case {
        int32_t bits;
        SampleFormat format;
    } cases[] = {
        {0x02, FormatFloat64}, {0x40, FormatFloat64}, {0x42, FormatFloat64}, {0x20, FormatFloat32},
        {0x04, FormatInt32},   {0x08, FormatInt16},   {0x10, FormatUInt8},   {0x01, FormatNone},
        {0x80, FormatNone},    {0x00, FormatNone},    {0x3c, FormatFloat32}, {0x18, FormatInt16},
        {0x22, FormatFloat64}, {0x0c, FormatInt32},   {0x101, FormatNone},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatOf(c.bits), c.format) << std::hex << c.bits;
}

// The narrow results are the low bits of the truncated 32-bit integer: 40000.7 becomes 40000,
// which is 40000 - 65536 = -25536 in 16 bits and 64 in 8. The range applies after truncation, so
// 2147483647.9 still fits.
TEST(SampleFormat, OutputTruncatesTowardZeroAndWrapsWithoutClamping) {
    struct Case {
        double value;
        int32_t int32;
        int16_t int16;
        uint8_t uint8;
    } cases[] = {
        {2.7, 2, 2, 2},
        {-2.7, -2, -2, 254},
        {32767.9, 32767, 32767, 255},
        {32768.0, 32768, -32768, 0},
        {-32768.9, -32768, -32768, 0},
        {-32769.0, -32769, 32767, 255},
        {40000.7, 40000, -25536, 64},
        {255.9, 255, 255, 255},
        {256.0, 256, 256, 0},
        {300.2, 300, 300, 44},
        {-0.5, 0, 0, 0},
        {-1.0, -1, -1, 255},
        {2147483647.9, 2147483647, -1, 255},
        {-2147483648.9, INT32_MIN, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SampleCodec<int32_t>::FromDouble(c.value), c.int32) << c.value;
        EXPECT_EQ(SampleCodec<int16_t>::FromDouble(c.value), c.int16) << c.value;
        EXPECT_EQ(SampleCodec<uint8_t>::FromDouble(c.value), c.uint8) << c.value;
    }
}

TEST(SampleFormat, ValuesWithoutA32BitFormBecomeTheMostNegativeInteger) {
    const double inf = std::numeric_limits<double>::infinity();
    // 2147483648.0 and -2147483649.0 are the first whole numbers outside the range on either side.
    for (double v : {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 2147483648.0, -2147483649.0, 1e300}) {
        EXPECT_EQ(SampleCodec<int32_t>::FromDouble(v), INT32_MIN) << v;
        EXPECT_EQ(SampleCodec<int16_t>::FromDouble(v), 0) << v; // the low 16 bits of INT32_MIN
        EXPECT_EQ(SampleCodec<uint8_t>::FromDouble(v), 0) << v;
    }
}

TEST(SampleFormat, TruncationIgnoresTheRoundingMode) {
    // The rounding mode belongs to the whole thread, so it is put back at the end for the tests
    // that follow.
    const int saved = std::fegetround();
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TONEAREST}) {
        std::fesetround(mode);
        // Volatile keeps the compiler from converting the constants in advance, outside the mode
        // just set. A conversion that obeyed the mode would give 3 upward or -3 downward.
        volatile double up = 2.7, down = -2.7;
        EXPECT_EQ(SampleCodec<int32_t>::FromDouble(up), 2);
        EXPECT_EQ(SampleCodec<int32_t>::FromDouble(down), -2);
    }
    std::fesetround(saved);
}

TEST(SampleFormat, FloatOutputRoundsToNearestEven) {
    // Floats just above 1 are 2^-23 apart, so adding 2^-24 lands in the middle and the tie goes to
    // 1.0f, whose last bit is even. The extra 2^-40 below still fits in a double and tips the
    // result upward.
    const double halfway = 1.0 + std::ldexp(1.0, -24); // exactly between two floats
    EXPECT_EQ(SampleCodec<float>::FromDouble(halfway), 1.0f);
    const double above = 1.0 + std::ldexp(1.0, -24) + std::ldexp(1.0, -40);
    EXPECT_EQ(SampleCodec<float>::FromDouble(above), std::nextafter(1.0f, 2.0f));
}

// Input is neither scaled nor offset here, and each of these source types fits in a double without
// rounding.
TEST(SampleFormat, InputIsConvertedExactly) {
    EXPECT_EQ(SampleCodec<uint8_t>::ToDouble(0), 0.0);
    EXPECT_EQ(SampleCodec<uint8_t>::ToDouble(128), 128.0); // not centred
    EXPECT_EQ(SampleCodec<uint8_t>::ToDouble(255), 255.0);
    EXPECT_EQ(SampleCodec<int16_t>::ToDouble(-32768), -32768.0);
    EXPECT_EQ(SampleCodec<int32_t>::ToDouble(INT32_MAX), 2147483647.0);
    EXPECT_EQ(SampleCodec<float>::ToDouble(0.1f), static_cast<double>(0.1f));
}
