// The vector operations: status results, special constants, NaN and signed
// zeros, in-place use, and arithmetic against a plain loop at odd lengths.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <vector>

#include "vector/vector_forms.h"
#include "vector/vector_ops.h"

namespace {

// The operations as the entry points run them, with their statuses.
const VecForms& Selected() { return VecSelectedForms(); }

// NaN equals nothing, itself included, so results that may be NaN are checked with isnan or by
// their bits.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Compares the 64-bit patterns, because == calls -0.0 and 0.0 equal and a NaN unequal to itself.
bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// Each operation called with a pointer nulled, or a bad count, through one
// signature: (pointer set, n) -> status.
struct StatusCase {
    const char* name;
    // Adapters ignore the pointers their operation has no use for, so passing null for all of them
    // nulls each one it does take.
    std::function<VecStatus(double* a, double* b, double* c, int32_t* ints, int32_t n)> call;
};

// Builds one adapter per operation, so the status test can drive different signatures in a single
// loop.
std::vector<StatusCase> AllOperations() {
    return {
        {"MulConstInPlace", [](double* a, double*, double*, int32_t*, int32_t n) { return Selected().mulConstInPlace(2.0, a, n); }},
        {"Abs", [](double* a, double* b, double*, int32_t*, int32_t n) { return Selected().abs(a, b, n); }},
        {"Max", [](double* a, double* b, double*, int32_t*, int32_t n) { return Selected().max(a, n, b); }},
        {"MulInPlace", [](double* a, double* b, double*, int32_t*, int32_t n) { return Selected().mulInPlace(a, b, n); }},
        {"MulConst", [](double* a, double* b, double*, int32_t*, int32_t n) { return Selected().mulConst(a, 2.0, b, n); }},
        {"AddInPlace", [](double* a, double* b, double*, int32_t*, int32_t n) { return Selected().addInPlace(a, b, n); }},
        {"Add", [](double* a, double* b, double* c, int32_t*, int32_t n) { return Selected().add(a, b, c, n); }},
        {"AddConstInPlace", [](double* a, double*, double*, int32_t*, int32_t n) { return Selected().addConstInPlace(2.0, a, n); }},
        {"ScaleIntoFrame",
         [](double* a, double* b, double* c, int32_t*, int32_t n) {
             // The peak is local and so never null here; the null case comes from the other
             // pointers.
             double peak = 0.0;
             const double window[4] = {0.25, 0.5, 0.75, 1.0};
             // The window is a local array too, so a null a stands for a null window. Its four
             // entries span both halves of a frame at n = 2.
             return Selected().scaleIntoFrame(a, 2.0, a, b, a == nullptr ? nullptr : window, c, n, &peak);
         }},
        {"Fade", [](double* a, double* b, double* c, int32_t*, int32_t n) { return Selected().fade(a, b, 0.5, c, n); }},
        {"OverlapAdd", [](double* a, double* b, double* c, int32_t*, int32_t n) { return Selected().overlapAdd(a, 0.5, b, 2.0, c, n); }},
        {"FadeOverlapAdd",
         [](double* a, double* b, double* c, int32_t*, int32_t n) {
             const double ramp[4] = {0.25, 0.5, 0.75, 1.0};
             // The fade length of 1 is valid at n = 2, so the good call fails on no argument, and
             // a bad n is the only bad count in the others.
             return Selected().fadeOverlapAdd(a == nullptr ? nullptr : ramp, ramp, 0.5, 1, a, b, 2.0, c, n);
         }},
    };
}

} // namespace

// Makes three kinds of call: good pointers with a bad count, null pointers with the same bad
// count, and a fully good call. The last shows that the errors before it came from the bad
// arguments and not from the adapter.
TEST(VectorStatus, BadCountIsSizeErrorAndNullPointerWinsOverIt) {
    for (const auto& op : AllOperations()) {
        for (int32_t n : {0, -1, -100}) {
            double a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8}, c[4] = {9, 9, 9, 9};
            int32_t ints[4] = {1, 1, 1, 1};
            EXPECT_EQ(op.call(a, b, c, ints, n), VecSizeError) << op.name << " n=" << n;
            EXPECT_EQ(a[0], 1.0) << op.name;
            EXPECT_EQ(b[0], 5.0) << op.name;
            EXPECT_EQ(c[0], 9.0) << op.name;
            EXPECT_EQ(ints[0], 1) << op.name;
            // Both errors apply to this call, so the status shows that pointers are tested before
            // the count.
            EXPECT_EQ(op.call(nullptr, nullptr, nullptr, nullptr, n), VecNullPointer) << op.name;
        }
        // Room for the frames (two halves) of the fused operations.
        double a[4] = {1, 2, 3, 4}, b[4] = {3, 4, 5, 6}, c[4] = {5, 6, 7, 8};
        int32_t ints[2] = {0, 0};
        // Two is the largest count these arrays allow, since a frame takes 2 * n = 4 elements.
        EXPECT_EQ(op.call(a, b, c, ints, 2), VecOk) << op.name;
    }
}

// Nulls one pointer at a time and keeps the others valid, so a missing test for one argument can't
// hide behind another argument's test.
TEST(VectorStatus, EachPointerArgumentIsTested) {
    double a[2] = {1, 2}, b[2] = {3, 4}, dst[2] = {0, 0};
    EXPECT_EQ(Selected().abs(a, nullptr, 2), VecNullPointer);
    EXPECT_EQ(Selected().mulInPlace(nullptr, b, 2), VecNullPointer);
    EXPECT_EQ(Selected().mulConst(a, 2.0, nullptr, 2), VecNullPointer);
    EXPECT_EQ(Selected().addInPlace(a, nullptr, 2), VecNullPointer);
    EXPECT_EQ(Selected().add(a, nullptr, dst, 2), VecNullPointer);
    EXPECT_EQ(Selected().add(a, b, nullptr, 2), VecNullPointer);
    EXPECT_EQ(dst[0], 0.0);
    double frame[4] = {0, 0, 0, 0}, peak = 42.0;
    const double window[4] = {0.25, 0.5, 0.75, 1.0};
    EXPECT_EQ(Selected().scaleIntoFrame(nullptr, 2.0, a, b, window, frame, 2, &peak), VecNullPointer);
    EXPECT_EQ(Selected().scaleIntoFrame(b, 2.0, nullptr, b, window, frame, 2, &peak), VecNullPointer);
    EXPECT_EQ(Selected().scaleIntoFrame(a, 2.0, a, nullptr, window, frame, 2, &peak), VecNullPointer);
    EXPECT_EQ(Selected().scaleIntoFrame(a, 2.0, a, b, nullptr, frame, 2, &peak), VecNullPointer);
    EXPECT_EQ(Selected().scaleIntoFrame(a, 2.0, a, b, window, nullptr, 2, &peak), VecNullPointer);
    EXPECT_EQ(Selected().scaleIntoFrame(a, 2.0, a, b, window, frame, 2, nullptr), VecNullPointer);
    // The block form takes no window, so only its two inputs, its output and the peak can be null.
    EXPECT_EQ(Selected().scaleIntoBlock(nullptr, 2.0, a, frame, 2, &peak), VecNullPointer);
    EXPECT_EQ(Selected().scaleIntoBlock(b, 2.0, nullptr, frame, 2, &peak), VecNullPointer);
    EXPECT_EQ(Selected().scaleIntoBlock(b, 2.0, a, nullptr, 2, &peak), VecNullPointer);
    EXPECT_EQ(Selected().scaleIntoBlock(b, 2.0, a, frame, 2, nullptr), VecNullPointer);
    EXPECT_EQ(Selected().fade(a, nullptr, 0.5, dst, 2), VecNullPointer);
    EXPECT_EQ(Selected().fade(a, b, 0.5, nullptr, 2), VecNullPointer);
    EXPECT_EQ(Selected().overlapAdd(frame, 0.5, nullptr, 2.0, dst, 2), VecNullPointer);
    EXPECT_EQ(Selected().overlapAdd(frame, 0.5, b, 2.0, nullptr, 2), VecNullPointer);
    EXPECT_EQ(Selected().fadeOverlapAdd(window, nullptr, 0.5, 1, frame, b, 2.0, dst, 2), VecNullPointer);
    EXPECT_EQ(Selected().fadeOverlapAdd(window, window, 0.5, 1, nullptr, b, 2.0, dst, 2), VecNullPointer);
    EXPECT_EQ(Selected().fadeOverlapAdd(window, window, 0.5, 1, frame, nullptr, 2.0, dst, 2), VecNullPointer);
    EXPECT_EQ(Selected().fadeOverlapAdd(window, window, 0.5, 1, frame, b, 2.0, nullptr, 2), VecNullPointer);
    // A fade longer than the frame, or negative, is a bad count.
    EXPECT_EQ(Selected().fadeOverlapAdd(window, window, 0.5, 5, frame, b, 2.0, dst, 2), VecSizeError);
    // At n = 2 the frame has 4 samples, so the fade of 5 above is one too long.
    EXPECT_EQ(Selected().fadeOverlapAdd(window, window, 0.5, -1, frame, b, 2.0, dst, 2), VecSizeError);
    // Nothing resets these values between calls, so one check here covers all the failing calls
    // above that were given them.
    EXPECT_EQ(peak, 42.0);
    EXPECT_EQ(frame[0], 0.0);
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(b[0], 3.0);
}

// 42 is not in src, whose maximum is 3, so any write made before the arguments are tested would
// show.
TEST(VectorMax, NullResultAndBadCountLeaveTheResultAlone) {
    double src[3] = {1, 2, 3};
    double max = 42.0;
    EXPECT_EQ(Selected().max(src, 3, nullptr), VecNullPointer);
    EXPECT_EQ(Selected().max(src, 0, &max), VecSizeError);
    EXPECT_EQ(max, 42.0);
}

// A greater-than compare with a NaN is false. In {1, NaN, 5} the NaN is passed over and 5 wins; in
// {NaN, 5} the NaN comes first and nothing replaces it. Zeros compare equal, so {-0.0, 0.0} keeps
// -0.0.
TEST(VectorMax, OrderedCompareSkipsLaterNaNsAndKeepsTheFirstOfEqualMaxima) {
    struct Case {
        std::vector<double> src;
        double expected;
    } cases[] = {
        {{-3.5}, -3.5}, {{-0.0, 0.0}, -0.0}, {{0.0, -0.0}, 0.0}, {{1, NaN, 5}, 5}, {{NaN, 5}, NaN},
        {{-Inf, -7, -2, -9}, -2}, {{1, 9, 3, 9, 2}, 9},
    };
    for (const auto& c : cases) {
        double max = 0;
        ASSERT_EQ(Selected().max(c.src.data(), static_cast<int32_t>(c.src.size()), &max), VecOk);
        // Bits tell the two zeros apart; a NaN may come back with any sign or payload.
        EXPECT_TRUE(SameBits(max, c.expected) || (std::isnan(max) && std::isnan(c.expected))) << c.src.size();
    }
}

// A signalling NaN is the one value that an actual multiplication by one
// changes (it comes back quieted), so it shows whether the shortcut ran; in
// every slot this processor runs, at a length that reaches each form's
// widest loop and its tail.
TEST(VectorConstants, MultiplyByOneLeavesEveryBitAloneSignallingNaNsIncluded) {
    // A NaN is signalling when the top fraction bit is clear and some other fraction bit is set;
    // here only the lowest one is.
    const double signalling = std::bit_cast<double>(uint64_t{0x7ff0000000000001});
    const double negativeSignalling = std::bit_cast<double>(uint64_t{0xfff4000000000000});
    const double values[] = {-0.0, NaN, -Inf, 3.25, signalling, negativeSignalling, 5e-324};
    // 37 is nine groups of four doubles or eighteen pairs, with one element left over for the tail
    // either way.
    constexpr int32_t n = 37;
    double before[n];
    // The seven values share no factor with a width of two or four, so each value reaches every
    // vector lane.
    for (int32_t i = 0; i < n; ++i) before[i] = values[i % std::size(values)];
    for (simd::Form slot : {simd::Form::Portable, simd::Form::Sse2, simd::Form::Avx2}) {
        // Calling a form whose instructions the processor lacks would crash the test, so that slot
        // is skipped.
        if (!simd::Runs(slot)) continue;
        const VecForms& form = VecFormsFor(slot);
        double x[n];
        std::memcpy(x, before, sizeof x);
        EXPECT_EQ(form.mulConstInPlace(1.0, x, n), VecOk);
        // memcmp sees NaN payloads and the sign of zero, which comparing doubles would miss.
        EXPECT_EQ(std::memcmp(x, before, sizeof x), 0) << "form " << static_cast<int>(slot);

        // Starts as zeros, so the shortcut for one must still copy the source and can't just
        // return.
        double dst[n] = {};
        EXPECT_EQ(form.mulConst(x, 1.0, dst, n), VecOk);
        EXPECT_EQ(std::memcmp(dst, before, sizeof x), 0) << "form " << static_cast<int>(slot);
    }
    double x[n];
    std::memcpy(x, before, sizeof x);
    EXPECT_EQ(Selected().mulConstInPlace(1.0, x, n), VecOk);
    EXPECT_EQ(std::memcmp(x, before, sizeof x), 0);
}

// Real multiplication would give -5 * 0.0 = -0.0 and turn -Inf and NaN into NaN, so positive zero
// throughout shows that a zero constant fills the output instead.
TEST(VectorConstants, MultiplyByEitherZeroGivesPositiveZeroEverywhere) {
    for (double zero : {0.0, -0.0}) {
        double x[4] = {-5.0, -Inf, NaN, -0.0};
        EXPECT_EQ(Selected().mulConstInPlace(zero, x, 4), VecOk);
        for (double v : x) EXPECT_TRUE(SameBits(v, 0.0));

        double src[4] = {-5.0, -Inf, NaN, -0.0};
        double dst[4] = {1, 1, 1, 1};
        EXPECT_EQ(Selected().mulConst(src, zero, dst, 4), VecOk);
        for (double v : dst) EXPECT_TRUE(SameBits(v, 0.0));
    }
}

// Under default rounding -0.0 + 0.0 is +0.0, so the first pass succeeds only if the addition is
// skipped.
TEST(VectorConstants, AddingEitherZeroLeavesNegativeZeroAlone) {
    for (double zero : {0.0, -0.0}) {
        double x[2] = {-0.0, 2.0};
        EXPECT_EQ(Selected().addConstInPlace(zero, x, 2), VecOk);
        EXPECT_TRUE(SameBits(x[0], -0.0));
        EXPECT_EQ(x[1], 2.0);
    }
}

// One is special for multiplying only: here -1 + 1 must become +0.0 and 0.5 must become 1.5.
TEST(VectorConstants, AddingOneIsAnOrdinaryAdd) {
    double x[2] = {-1.0, 0.5};
    EXPECT_EQ(Selected().addConstInPlace(1.0, x, 2), VecOk);
    EXPECT_TRUE(SameBits(x[0], 0.0));
    EXPECT_EQ(x[1], 1.5);
}

// A NaN constant must not be taken for zero or one, since either shortcut would leave ordinary
// numbers in the output.
TEST(VectorConstants, NaNConstantMakesEveryElementNaN) {
    double a[3] = {0.0, 1.0, -Inf}, b[3] = {0.0, 1.0, -Inf}, c[3] = {0.0, 1.0, -Inf}, dst[3];
    Selected().mulConstInPlace(NaN, a, 3);
    Selected().mulConst(b, NaN, dst, 3);
    Selected().addConstInPlace(NaN, c, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isnan(a[i]));
        EXPECT_TRUE(std::isnan(dst[i]));
        EXPECT_TRUE(std::isnan(c[i]));
    }
}

TEST(VectorAbs, ClearsTheSignInPlace) {
    double x[4] = {-0.0, -Inf, -2.5, 3.0};
    EXPECT_EQ(Selected().abs(x, x, 4), VecOk);
    EXPECT_TRUE(SameBits(x[0], 0.0));
    EXPECT_EQ(x[1], Inf);
    EXPECT_EQ(x[2], 2.5);
    EXPECT_EQ(x[3], 3.0);
    // Negation flips the NaN's sign bit, and isnan can't tell whether abs cleared it, hence the
    // signbit check.
    double n[1] = {-NaN};
    Selected().abs(n, n, 1);
    EXPECT_TRUE(std::isnan(n[0]));
    EXPECT_FALSE(std::signbit(n[0]));
}

// The expected value comes from an integer mask, so no floating-point step can quiet a NaN:
// 0xfff0000000000001 must become 0x7ff0000000000001.
TEST(VectorAbs, ClearsOnlyTheSignBitSignallingNaNsIncluded) {
    const uint64_t bits[] = {0x8000000000000000, 0xfff0000000000001, 0x7ff4000000000000, 0xfff8000000000003,
                             0x8000000000000001, 0xc00921fb54442d18, 0x7ff0000000000000};
    constexpr int32_t n = 37;
    constexpr uint64_t signBit = uint64_t{1} << 63;
    double src[n];
    for (int32_t i = 0; i < n; ++i) src[i] = std::bit_cast<double>(bits[i % std::size(bits)]);
    for (simd::Form slot : {simd::Form::Portable, simd::Form::Sse2, simd::Form::Avx2}) {
        if (!simd::Runs(slot)) continue;
        double dst[n] = {};
        EXPECT_EQ(VecFormsFor(slot).abs(src, dst, n), VecOk);
        for (int32_t i = 0; i < n; ++i)
            EXPECT_EQ(std::bit_cast<uint64_t>(dst[i]), std::bit_cast<uint64_t>(src[i]) & ~signBit)
                << "form " << static_cast<int>(slot) << " element " << i;
    }
}

// Each element must be read before its slot is overwritten. The calls build on each other: a[2] is
// 3 + 30 = 33, then b[2] is 33 + 30 = 63, while x[1] goes from -4 to 16, 32 and back to 16.
TEST(VectorInPlace, OneArrayInTwoRoles) {
    double a[3] = {1, 2, 3}, b[3] = {10, 20, 30};
    EXPECT_EQ(Selected().add(a, b, a, 3), VecOk); // dst = a
    EXPECT_EQ(a[2], 33.0);
    EXPECT_EQ(Selected().add(a, b, b, 3), VecOk); // dst = b
    EXPECT_EQ(b[2], 63.0);
    double x[2] = {3, -4};
    EXPECT_EQ(Selected().mulInPlace(x, x, 2), VecOk);
    EXPECT_EQ(x[1], 16.0);
    EXPECT_EQ(Selected().addInPlace(x, x, 2), VecOk);
    EXPECT_EQ(x[1], 32.0);
    EXPECT_EQ(Selected().mulConst(x, 0.5, x, 2), VecOk);
    EXPECT_EQ(x[1], 16.0);
    EXPECT_EQ(Selected().mulConst(x, 1.0, x, 2), VecOk); // the copy onto itself
    EXPECT_EQ(x[1], 16.0);
}

// Results must equal the scalar expression bit for bit, so a form may not round twice or
// approximate. Odd lengths leave a tail after pairs or groups of four.
TEST(VectorArithmetic, MatchesOneRoundedOperationPerElementAtOddLengths) {
    for (int32_t n : {1, 3, 7, 31, 97}) {
        // The extra element past n is a guard that shows any write beyond the count.
        std::vector<double> x(n + 1), y(n + 1);
        for (int32_t i = 0; i <= n; ++i) {
            x[i] = std::sin(i * 1.7) * 1e3 + 0.1;
            y[i] = std::cos(i * 0.3) - 0.7;
        }
        const double sentinel = 12345.0;
        std::vector<double> dst(n + 1, sentinel), y2 = y;
        // The product overwrites y2, so y stays intact for the expected values, and the guard goes
        // in after the copy.
        y2[n] = sentinel;

        Selected().add(x.data(), y.data(), dst.data(), n);
        for (int32_t i = 0; i < n; ++i) EXPECT_TRUE(SameBits(dst[i], x[i] + y[i]));
        EXPECT_EQ(dst[n], sentinel);

        Selected().mulInPlace(x.data(), y2.data(), n);
        for (int32_t i = 0; i < n; ++i) EXPECT_TRUE(SameBits(y2[i], x[i] * y[i]));
        EXPECT_EQ(y2[n], sentinel);

        std::vector<double> scaled(n + 1, sentinel);
        Selected().mulConst(x.data(), 0.37, scaled.data(), n);
        for (int32_t i = 0; i < n; ++i) EXPECT_TRUE(SameBits(scaled[i], x[i] * 0.37));
        EXPECT_EQ(scaled[n], sentinel);

        std::vector<double> shifted = x;
        Selected().addConstInPlace(-2.5, shifted.data(), n);
        for (int32_t i = 0; i < n; ++i) EXPECT_TRUE(SameBits(shifted[i], x[i] + -2.5));
        // The guard here is the copied x[n]; a write one past the end would have lowered it by
        // 2.5.
        EXPECT_EQ(shifted[n], x[n]);
    }
}

TEST(VectorVariants, TheWidestFormThisProcessorRunsIsSelected) {
    ASSERT_TRUE(simd::Runs(simd::Widest()));
    // Compares addresses, so the selection must return the very table of that slot and not an
    // equal copy.
    EXPECT_EQ(&VecSelectedForms(), &VecFormsFor(simd::Widest()));
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // Asks the compiler's own processor check, so the expected form doesn't depend on the simd
    // functions under test.
    const bool avx2 = __builtin_cpu_supports("avx2");
    EXPECT_EQ(simd::Widest(), avx2 ? simd::Form::Avx2 : simd::Form::Sse2);
    EXPECT_EQ(&VecSelectedForms(), avx2 ? &vec_avx2::forms : &vec_sse2::forms);
#else
    EXPECT_EQ(simd::Widest(), simd::Form::Portable);
    EXPECT_EQ(&VecSelectedForms(), &vec_portable::forms);
#endif
}

TEST(VectorMax, MatchesTheOneByOneRuleOnMixedArraysAtOddLengths) {
    // The plain rule: m = src[0]; m = src[i] whenever src[i] > m.
    auto plain = [](const std::vector<double>& src) {
        double m = src[0];
        // Starting again at element 0 is harmless, because no value is greater than itself.
        for (double v : src)
            if (v > m) m = v;
        return m;
    };
    // 2.5 appears twice to produce equal maxima, and the modulus of 10 below must match the pool's
    // size.
    const double pool[] = {-0.0, 0.0, -1.0, 2.5, NaN, -Inf, Inf, 1e-310, -3.0, 2.5};
    // A fixed seed makes failures repeatable, and the state carries on across trials so the arrays
    // keep changing.
    uint32_t state = 12345;
    for (int32_t n : {1, 2, 3, 4, 5, 7, 9, 17, 33, 191}) {
        for (int trial = 0; trial < 300; ++trial) {
            std::vector<double> src(n);
            for (double& v : src) {
                state = state * 1664525u + 1013904223u;
                // Takes the upper bits because the low bits of such a generator repeat quickly;
                // the lowest one just alternates.
                v = pool[(state >> 16) % 10];
                // Zeros and NaNs fail v > 0 and stay as they are, so no positive value remains in
                // every third trial.
                if (trial % 3 == 0 && v > 0) v = -v; // many arrays whose largest value is a zero
            }
            double max = 99.0;
            ASSERT_EQ(Selected().max(src.data(), n, &max), VecOk);
            const double expected = plain(src);
            ASSERT_TRUE(SameBits(max, expected) || (std::isnan(max) && std::isnan(expected))) << n << " " << trial;
        }
    }
}
