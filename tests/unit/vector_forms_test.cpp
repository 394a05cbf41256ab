// Every processor-specific form against the portable form: for each
// operation, in-place use, constant, length 0 to 70 and start alignment,
// the same status, the same bits in every element (signed zeros, NaN
// payloads, signalling NaNs, denormals) and nothing written outside the
// range. Slots this processor cannot run are skipped.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "effect_module/sample_formats.h"
#include "vector/vector_forms.h"
#include "vector/vector_ops.h"
#include "vector/vector_portable.h"

namespace {

// The forms by their index in simd::Form, as the parameter of a test.
constexpr int32_t FormCountParam = static_cast<int32_t>(simd::FormCount);
simd::Form FormOf(int32_t index) { return static_cast<simd::Form>(index); }
std::string FormName(int32_t index) {
    static const char* const names[] = {"portable", "sse2", "avx2"};
    return names[index];
}

using Limits = std::numeric_limits<double>;

double FromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

// Values whose bits a form could get wrong: both zeros, both infinities,
// quiet and signalling NaNs of either sign with distinct payloads (which
// one survives a NaN-and-NaN operation shows the operand order), denormals
// and the edges of the normal range.
const std::vector<double> specialValues = {
    0.0,
    -0.0,
    Limits::infinity(),
    -Limits::infinity(),
    FromBits(0x7ff8000000000001),   // quiet NaN
    FromBits(0xfff8000000000002),   // negative quiet NaN
    FromBits(0x7ff0000000000003),   // signalling NaN
    FromBits(0xfff0000000000004),   // negative signalling NaN
    Limits::denorm_min(),
    -FromBits(0x000fffffffffffff),  // the largest denormal, negated
    Limits::min(),
    Limits::max(),
    -Limits::max(),
    1.0,
    -1.0,
};

// Constants of the constant operations: the shortcut values (1, both
// zeros), NaNs, and ordinary, huge and tiny factors.
const std::vector<double> constants = {
    1.0, 0.0, -0.0, 2.0, -1.0, 0.37, FromBits(0x7ff8000000000005), FromBits(0x7ff0000000000006),
    Limits::infinity(), Limits::denorm_min(), Limits::max(), 1e-300,
};

constexpr int32_t longest = 70;
constexpr int32_t guard = 5;    // elements watched on either side of the range
constexpr int32_t starts = 4;   // start offsets 0..3 elements: every 16- and 32-byte alignment
constexpr int32_t capacity = guard + starts + longest + guard;
const double guardValue = FromBits(0x7fefffffffff1234); // large: a Max reading past the range shows
constexpr int32_t guardInt = -123456789;

// Three double arrays, one int array and a result slot, each starting on a
// 64-byte boundary with guard elements around the range in use.
struct Arena {
    alignas(64) double a[capacity];
    alignas(64) double b[capacity];
    alignas(64) double c[capacity];
    alignas(64) int32_t ints[capacity];
    double result[2 * guard + 1];
};

struct Call {
    double* a;
    double* b;
    double* c;
    int32_t* ints;
    double* result;
    double constant;
    int32_t n;
};

double* ArrayOf(const Call& call, int index) { return index == 0 ? call.a : index == 1 ? call.b : call.c; }

// The arrays (0 a, 1 b, 2 c) that give an arithmetic operation's left and
// right operands and take its result; right -1 is the constant.
struct Roles {
    int left = -1, right = -1, result = -1;
};

struct Operation {
    const char* name;
    std::function<VecStatus(const VecForms&, const Call&)> run;
    bool takesConstant = false;
    Roles roles = {};
};

using Form = const VecForms&;
using Args = const Call&;

// Each operation, and each way of giving one array two roles.
const std::vector<Operation> operations = {
    {"MulConstInPlace", [](Form f, Args k) { return f.mulConstInPlace(k.constant, k.a, k.n); }, true, {0, -1, 0}},
    {"Abs", [](Form f, Args k) { return f.abs(k.a, k.b, k.n); }},
    {"AbsInPlace", [](Form f, Args k) { return f.abs(k.a, k.a, k.n); }},
    {"Max", [](Form f, Args k) { return f.max(k.a, k.n, k.result); }},
    {"MulInPlace", [](Form f, Args k) { return f.mulInPlace(k.a, k.b, k.n); }, false, {0, 1, 1}},
    {"MulInPlaceSquare", [](Form f, Args k) { return f.mulInPlace(k.a, k.a, k.n); }, false, {0, 0, 0}},
    {"MulConst", [](Form f, Args k) { return f.mulConst(k.a, k.constant, k.b, k.n); }, true, {0, -1, 1}},
    {"MulConstOntoSource", [](Form f, Args k) { return f.mulConst(k.a, k.constant, k.a, k.n); }, true, {0, -1, 0}},
    {"AddInPlace", [](Form f, Args k) { return f.addInPlace(k.a, k.b, k.n); }, false, {0, 1, 1}},
    {"AddInPlaceDouble", [](Form f, Args k) { return f.addInPlace(k.a, k.a, k.n); }, false, {0, 0, 0}},
    {"Add", [](Form f, Args k) { return f.add(k.a, k.b, k.c, k.n); }, false, {0, 1, 2}},
    {"AddIntoFirst", [](Form f, Args k) { return f.add(k.a, k.b, k.a, k.n); }, false, {0, 1, 0}},
    {"AddIntoSecond", [](Form f, Args k) { return f.add(k.a, k.b, k.b, k.n); }, false, {0, 1, 1}},
    {"AddConstInPlace", [](Form f, Args k) { return f.addConstInPlace(k.constant, k.a, k.n); }, true, {0, -1, 0}},
};

// The pointers of one call: each array starts at its own offset, so the
// arrays of one call differ in alignment too.
Call CallAt(Arena& arena, int32_t start, double constant, int32_t n) {
    auto at = [&](int32_t offset) { return guard + (start + offset) % starts; };
    return {arena.a + at(0), arena.b + at(1), arena.c + at(3), arena.ints + at(2), arena.result + guard, constant, n};
}

// Guard values everywhere, then the call's ranges filled for one trial:
// special values mixed with ordinary numbers of both signs. With
// noPositives the largest value is often a zero of either sign, where
// the max operation's order rule decides.
void Fill(Arena& arena, const Call& call, uint32_t seed, bool noPositives) {
    for (double* array : {arena.a, arena.b, arena.c})
        for (int32_t i = 0; i < capacity; ++i) array[i] = guardValue;
    for (int32_t& v : arena.ints) v = guardInt;
    for (double& v : arena.result) v = guardValue;
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    auto value = [&] {
        const uint32_t r = next();
        double v = r % 3 == 0 ? std::ldexp(static_cast<double>(r % 20011) - 10005.0, static_cast<int>(r % 41) - 20)
                              : specialValues[(r >> 4) % specialValues.size()];
        if (noPositives && v > 0) v = -v;
        return v;
    };
    for (int32_t i = 0; i < call.n; ++i) {
        call.a[i] = value();
        call.b[i] = value();
        call.c[i] = value();
        call.ints[i] = static_cast<int32_t>(next());
    }
}

// Whether every element outside [first, first + n) of one array still holds
// the guard value.
template <typename T>
bool GuardsIntact(const T* array, int32_t length, const T* first, int32_t n, T guardValueOf) {
    for (int32_t i = 0; i < length; ++i) {
        const T* p = array + i;
        const bool inside = n > 0 && p >= first && p < first + n;
        if (!inside && std::memcmp(p, &guardValueOf, sizeof(T)) != 0) return false;
    }
    return true;
}

// Where two arenas differ, as "array[index]: expected bits, got bits".
std::string Difference(const Arena& expected, const Arena& actual) {
    auto hex = [](const void* p, size_t size) {
        uint64_t bits = 0;
        std::memcpy(&bits, p, size);
        char text[20];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
        return std::string(text);
    };
    const char* names[] = {"a", "b", "c"};
    const double* e[] = {expected.a, expected.b, expected.c};
    const double* a[] = {actual.a, actual.b, actual.c};
    for (int k = 0; k < 3; ++k)
        for (int32_t i = 0; i < capacity; ++i)
            if (std::memcmp(&e[k][i], &a[k][i], sizeof(double)) != 0)
                return std::string(names[k]) + "[" + std::to_string(i) + "]: " + hex(&e[k][i], 8) + ", got " +
                       hex(&a[k][i], 8);
    for (int32_t i = 0; i < capacity; ++i)
        if (expected.ints[i] != actual.ints[i]) return "ints[" + std::to_string(i) + "]";
    if (std::memcmp(expected.result, actual.result, sizeof expected.result) != 0)
        return "result: " + hex(&expected.result[guard], 8) + ", got " + hex(&actual.result[guard], 8);
    return "";
}

// Where both operands of an element are NaN, which payload survives is the
// compiler's choice in the portable form (it differs between its vector
// loop and its scalar tail), while the packed forms pin it: the left
// operand's, quieted, as x86 arithmetic gives from its first operand. So
// every packed form gives the same bits on every processor.
void LeftNaNWins(const Operation& operation, const Call& before, const Call& after, double constant) {
    const Roles& roles = operation.roles;
    if (roles.left < 0) return;
    const double* left = ArrayOf(before, roles.left);
    const double* right = roles.right < 0 ? nullptr : ArrayOf(before, roles.right);
    double* result = ArrayOf(after, roles.result);
    constexpr uint64_t quietBit = uint64_t{1} << 51;
    for (int32_t i = 0; i < before.n; ++i) {
        const double r = right ? right[i] : constant;
        if (std::isnan(left[i]) && std::isnan(r)) result[i] = FromBits(std::bit_cast<uint64_t>(left[i]) | quietBit);
    }
}

// Test names and failure messages name the operation, not its bytes.
void PrintTo(const Operation& operation, std::ostream* os) { *os << operation.name; }

class VectorForms : public testing::TestWithParam<std::tuple<Operation, int32_t>> {};

TEST_P(VectorForms, MatchThePortableFormBitForBit) {
    const Operation& operation = std::get<0>(GetParam());
    const simd::Form slot = FormOf(std::get<1>(GetParam()));
    if (!simd::Runs(slot)) GTEST_SKIP() << "this processor does not run form " << std::get<1>(GetParam());
    const VecForms& form = VecFormsFor(slot);
    const VecForms& portable = VecFormsFor(simd::Form::Portable);

    Arena before, expected, actual;
    for (int32_t n = -1; n <= longest; ++n) {
        for (int32_t start = 0; start < starts; ++start) {
            for (int trial = 0; trial < 3; ++trial) {
                for (double constant : operation.takesConstant ? constants : std::vector<double>{2.0}) {
                    const uint32_t seed = static_cast<uint32_t>(((n + 1) * starts + start) * 3 + trial);
                    const Call e = CallAt(expected, start, constant, n);
                    const Call a = CallAt(actual, start, constant, n);
                    Fill(expected, e, seed, trial == 2);
                    std::memcpy(&actual, &expected, sizeof expected);
                    std::memcpy(&before, &expected, sizeof expected);
                    const VecStatus wanted = operation.run(portable, e);
                    if (wanted == VecOk) LeftNaNWins(operation, CallAt(before, start, constant, n), e, constant);
                    const VecStatus got = operation.run(form, a);
                    const auto where = [&] {
                        return std::string(operation.name) + " n=" + std::to_string(n) + " start=" +
                               std::to_string(start) + " trial=" + std::to_string(trial) +
                               " c=" + std::to_string(constant);
                    };
                    ASSERT_EQ(got, wanted) << where();
                    ASSERT_EQ(Difference(expected, actual), "") << where();
                    // Nothing outside the range written (by either, as they are equal).
                    const int32_t span = n > 0 ? n : 0;
                    ASSERT_TRUE(GuardsIntact(expected.a, capacity, e.a, span, guardValue) &&
                                GuardsIntact(expected.b, capacity, e.b, span, guardValue) &&
                                GuardsIntact(expected.c, capacity, e.c, span, guardValue) &&
                                GuardsIntact(expected.ints, capacity, e.ints, span, guardInt) &&
                                GuardsIntact(expected.result, 2 * guard + 1, e.result, 1, guardValue))
                        << where();
                }
            }
        }
    }
}

std::string CaseName(const testing::TestParamInfo<VectorForms::ParamType>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + FormName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(AllOperationsAllForms, VectorForms,
                         testing::Combine(testing::ValuesIn(operations), testing::Range(1, FormCountParam)),
                         CaseName);

// The lane sum of products: the portable form's sum, bit for bit, in every
// form, where it is a number; a NaN where it is a NaN (which of the
// products' NaNs survives a sum is no form's promise). Its callers ask
// only whether the sum is within range.
class LaneSums : public testing::TestWithParam<int32_t> {};

TEST_P(LaneSums, MatchThePortableFormWhereTheSumIsANumber) {
    const simd::Form slot = FormOf(GetParam());
    if (!simd::Runs(slot)) GTEST_SKIP() << "this processor does not run form " << GetParam();
    const VecForms& form = VecFormsFor(slot);
    const VecForms& portable = VecFormsFor(simd::Form::Portable);
    Arena arena;
    for (int32_t n = -1; n <= longest; ++n)
        for (int32_t start = 0; start < starts; ++start)
            for (int trial = 0; trial < 3; ++trial)
                for (double constant : constants) {
                    const uint32_t seed = static_cast<uint32_t>(((n + 1) * starts + start) * 3 + trial);
                    const Call call = CallAt(arena, start, constant, n);
                    Fill(arena, call, seed, trial == 2);
                    // Ordinary values only in the first trial, so that most sums are numbers.
                    if (trial == 0)
                        for (int32_t i = 0; i < n; ++i) call.a[i] = std::ldexp(static_cast<double>(i % 7) - 3.0, i % 9);
                    double wanted = guardValue, got = guardValue;
                    const VecStatus wantedStatus = portable.laneSumOfProducts(call.a, constant, n, &wanted);
                    const VecStatus gotStatus = form.laneSumOfProducts(call.a, constant, n, &got);
                    const std::string where =
                        "n=" + std::to_string(n) + " start=" + std::to_string(start) + " trial=" + std::to_string(trial);
                    ASSERT_EQ(gotStatus, wantedStatus) << where;
                    if (std::isnan(wanted))
                        ASSERT_TRUE(std::isnan(got)) << where;
                    else
                        ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(wanted)) << where;
                }
}

INSTANTIATE_TEST_SUITE_P(AllForms, LaneSums, testing::Range(1, FormCountParam),
                         [](const testing::TestParamInfo<int32_t>& info) { return FormName(info.param); });

// The fused operations, each against the sequence of plain operations it
// stands for, run by the same form: the module's bits come from that
// sequence, so a fused form must match it in every bit, in every slot
// (the portable one too), with frames of two halves and nothing written
// outside them.
constexpr int32_t frameCapacity = guard + starts + 2 * longest + guard;

struct FusedArena {
    alignas(64) double a[frameCapacity];
    alignas(64) double b[frameCapacity];
    alignas(64) double c[frameCapacity];
    alignas(64) double d[frameCapacity];
    alignas(64) double e[frameCapacity];
    double result[2 * guard + 1];
};

struct FusedCall {
    double* a;
    double* b;
    double* c;
    double* d;
    double* e;
    double* result;
    double* scratch; // the plain sequence's array in between
    double constant;
    double other;   // a second constant
    int32_t faded;  // a length from 0 to 2n
    int32_t n;
    // Three more constants, and a length from 0 to n picked apart from faded.
    double third, fourth, fifth;
    int32_t fadedLater;
};

struct FusedOperation {
    const char* name;
    std::function<VecStatus(const VecForms&, const FusedCall&)> fused;
    std::function<VecStatus(const VecForms&, const FusedCall&)> plain;
    // The array d is a window, which holds no NaN.
    bool windowInD = false;
};

using FusedArgs = const FusedCall&;

// The plain sequence stops at its first failing step, as the fused form
// fails before writing anything.
VecStatus Then(VecStatus first, const std::function<VecStatus()>& rest) { return first == VecOk ? rest() : first; }

// The plain sequence of one windowed half: the block copied into dst,
// windowed, faded over the half's faded elements and scaled over the rest.
VecStatus PlainWindowedHalf(Form f, const double* block, const double* window, const VecHalfGain& half, double* dst,
                            int32_t n) {
    if (n <= 0) return VecSizeError;
    vec_portable::Copy(block, dst, n);
    f.mulInPlace(window, dst, n);
    if (half.faded > 0) f.fade(half.ramp, half.complement, half.fadeGain, dst, half.faded);
    if (half.faded < n) f.mulConstInPlace(half.gain, dst + half.faded, n - half.faded);
    return VecOk;
}

// The halves of the block operations: the first from the ramps a and c,
// the later one from their second halves, each with its own gains.
VecHalfGain FirstHalf(const FusedCall& k) {
    return {k.a, k.c, k.constant, k.other, k.n > 0 ? (k.faded < k.n ? k.faded : k.n) : 0};
}
VecHalfGain LaterHalf(const FusedCall& k) { return {k.a + k.n, k.c + k.n, k.third, k.fourth, k.fadedLater}; }
VecHalfGain SameRampLaterHalf(const FusedCall& k) { return {k.a, k.c, k.third, k.fourth, k.fadedLater}; }

const std::vector<FusedOperation> fusedOperations = {
    // The block a scaled in place and copied to c, with the largest
    // magnitude that is not a NaN: Max over +0.0 and the magnitudes.
    {"ScaleIntoBlock", [](Form f, FusedArgs k) { return f.scaleIntoBlock(k.a, k.constant, k.a, k.c, k.n, k.result); },
     [](Form f, FusedArgs k) {
         return Then(f.mulConstInPlace(k.constant, k.a, k.n), [&] {
             vec_portable::Copy(k.a, k.c, k.n);
             k.scratch[0] = 0.0;
             f.abs(k.a, k.scratch + 1, k.n);
             return f.max(k.scratch, k.n + 1, k.result);
         });
     }},
    // The same from a source apart, d: scaled into a as mulConst would,
    // d left as it was.
    {"ScaleIntoBlockFromApart",
     [](Form f, FusedArgs k) { return f.scaleIntoBlock(k.d, k.constant, k.a, k.c, k.n, k.result); },
     [](Form f, FusedArgs k) {
         return Then(f.mulConst(k.d, k.constant, k.a, k.n), [&] {
             vec_portable::Copy(k.a, k.c, k.n);
             k.scratch[0] = 0.0;
             f.abs(k.a, k.scratch + 1, k.n);
             return f.max(k.scratch, k.n + 1, k.result);
         });
     }},
    // The block d under the window b into e, faded by the ramps a and c.
    {"WindowedHalf",
     [](Form f, FusedArgs k) {
         const VecHalfGain half = FirstHalf(k);
         return f.windowedHalf(k.d, k.b, &half, k.e, k.n);
     },
     [](Form f, FusedArgs k) { return PlainWindowedHalf(f, k.d, k.b, FirstHalf(k), k.e, k.n); }},
    // The block d under both halves of the window b, each at its own
    // gains, added into e and scaled by the fifth constant.
    {"WindowOverlapAdd",
     [](Form f, FusedArgs k) {
         const VecHalfGain first = FirstHalf(k);
         const VecHalfGain later = LaterHalf(k);
         return f.windowOverlapAdd(k.d, k.b, &first, &later, nullptr, k.fifth, k.e, k.n);
     },
     [](Form f, FusedArgs k) {
         return Then(PlainWindowedHalf(f, k.d, k.b, FirstHalf(k), k.scratch, k.n), [&] {
             PlainWindowedHalf(f, k.d, k.b + k.n, LaterHalf(k), k.scratch + k.n, k.n);
             f.add(k.scratch, k.scratch + k.n, k.e, k.n);
             return f.mulConstInPlace(k.fifth, k.e, k.n);
         });
     }},
    // Both halves fading along the same ramp elements, as a release that
    // runs on through a block has them.
    {"WindowOverlapAddOneRamp",
     [](Form f, FusedArgs k) {
         const VecHalfGain first = FirstHalf(k);
         const VecHalfGain later = SameRampLaterHalf(k);
         return f.windowOverlapAdd(k.d, k.b, &first, &later, nullptr, k.fifth, k.e, k.n);
     },
     [](Form f, FusedArgs k) {
         return Then(PlainWindowedHalf(f, k.d, k.b, FirstHalf(k), k.scratch, k.n), [&] {
             PlainWindowedHalf(f, k.d, k.b + k.n, SameRampLaterHalf(k), k.scratch + k.n, k.n);
             f.add(k.scratch, k.scratch + k.n, k.e, k.n);
             return f.mulConstInPlace(k.fifth, k.e, k.n);
         });
     }},
    // The same with the frame before given as the tail d + n.
    {"WindowOverlapAddWithTail",
     [](Form f, FusedArgs k) {
         const VecHalfGain first = FirstHalf(k);
         return f.windowOverlapAdd(k.d, k.b, &first, nullptr, k.d + k.n, k.fifth, k.e, k.n);
     },
     [](Form f, FusedArgs k) {
         return Then(PlainWindowedHalf(f, k.d, k.b, FirstHalf(k), k.scratch, k.n), [&] {
             f.add(k.scratch, k.d + k.n, k.e, k.n);
             return f.mulConstInPlace(k.fifth, k.e, k.n);
         });
     }},
    // The previous block b and the block a, scaled in place, into the
    // frame c under the window d; b takes the scaled block, whose largest
    // magnitude that is not a NaN is measured as in ScaleIntoBlock.
    {"ScaleIntoFrame",
     [](Form f, FusedArgs k) { return f.scaleIntoFrame(k.a, k.constant, k.a, k.b, k.d, k.c, k.n, k.result); },
     [](Form f, FusedArgs k) {
         return Then(vec_portable::Copy(k.b, k.c, k.n), [&] {
             f.mulConstInPlace(k.constant, k.a, k.n);
             vec_portable::Copy(k.a, k.c + k.n, k.n);
             vec_portable::Copy(k.a, k.b, k.n);
             k.scratch[0] = 0.0;
             f.abs(k.a, k.scratch + 1, k.n);
             f.max(k.scratch, k.n + 1, k.result);
             return f.mulInPlace(k.d, k.c, 2 * k.n);
         });
     },
     true},
    // The same from a source apart, e: scaled into a as mulConst would,
    // e left as it was.
    {"ScaleIntoFrameFromApart",
     [](Form f, FusedArgs k) { return f.scaleIntoFrame(k.e, k.constant, k.a, k.b, k.d, k.c, k.n, k.result); },
     [](Form f, FusedArgs k) {
         return Then(vec_portable::Copy(k.b, k.c, k.n), [&] {
             f.mulConst(k.e, k.constant, k.a, k.n);
             vec_portable::Copy(k.a, k.c + k.n, k.n);
             vec_portable::Copy(k.a, k.b, k.n);
             k.scratch[0] = 0.0;
             f.abs(k.a, k.scratch + 1, k.n);
             f.max(k.scratch, k.n + 1, k.result);
             return f.mulInPlace(k.d, k.c, 2 * k.n);
         });
     },
     true},
    {"Fade", [](Form f, FusedArgs k) { return f.fade(k.a, k.b, k.constant, k.c, k.n); },
     [](Form f, FusedArgs k) {
         return Then(f.mulConst(k.c, k.constant, k.scratch, k.n), [&] {
             f.mulInPlace(k.a, k.c, k.n);
             f.mulInPlace(k.b, k.scratch, k.n);
             return f.addInPlace(k.scratch, k.c, k.n);
         });
     }},
    // The frame d fades over a length the call picks from 0 to 2n with
    // the ramps a and c, then meets the tail b into e under the second
    // constant; d stays as it was, where the plain sequence fades a copy.
    {"FadeOverlapAdd",
     [](Form f, FusedArgs k) {
         return f.fadeOverlapAdd(k.a, k.c, k.constant, k.faded, k.d, k.b, k.other, k.e, k.n);
     },
     [](Form f, FusedArgs k) {
         if (k.n <= 0) return VecSizeError;
         vec_portable::Copy(k.d, k.scratch, 2 * k.n);
         if (k.faded > 0) f.fade(k.a, k.c, k.constant, k.scratch, k.faded);
         return f.overlapAdd(k.scratch, 1.0, k.b, k.other, k.e, k.n);
     }},
    // The frame d at the gain of the first constant meets the tail b into
    // e under the second; d stays as it was, where the plain sequence
    // multiplies a copy.
    {"OverlapAdd", [](Form f, FusedArgs k) { return f.overlapAdd(k.d, k.constant, k.b, k.other, k.e, k.n); },
     [](Form f, FusedArgs k) {
         if (k.n <= 0) return VecSizeError;
         vec_portable::Copy(k.d, k.scratch, 2 * k.n);
         f.mulConstInPlace(k.constant, k.scratch, 2 * k.n);
         f.add(k.scratch, k.b, k.e, k.n);
         vec_portable::Copy(k.scratch + k.n, k.b, k.n);
         return f.mulConstInPlace(k.other, k.e, k.n);
     }},
};

void PrintTo(const FusedOperation& operation, std::ostream* os) { *os << operation.name; }

// Guard values around two halves of every array, special values mixed
// with ordinary numbers inside them; noPositives as in Fill.
void FillFused(FusedArena& arena, const FusedCall& call, uint32_t seed, bool noPositives) {
    for (double* array : {arena.a, arena.b, arena.c, arena.d, arena.e})
        for (int32_t i = 0; i < frameCapacity; ++i) array[i] = guardValue;
    for (double& v : arena.result) v = guardValue;
    uint32_t state = seed * 2654435761u + 7;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int32_t i = 0; i < 2 * call.n; ++i)
        for (double* array : {call.a, call.b, call.c, call.d, call.e}) {
            const uint32_t r = next();
            double v = r % 3 == 0 ? std::ldexp(static_cast<double>(r % 20011) - 10005.0, static_cast<int>(r % 41) - 20)
                                  : specialValues[(r >> 4) % specialValues.size()];
            if (noPositives && v > 0) v = -v;
            array[i] = v;
        }
}

// The portable form pins no payload where two NaNs meet (see LeftNaNWins),
// and its fused fade is element by element where its plain operations are
// vector loops with scalar tails: there any NaN stands for any NaN.
std::string FusedDifference(const FusedArena& expected, const FusedArena& actual, bool anyNaN) {
    const char* names[] = {"a", "b", "c", "d", "e"};
    const double* e[] = {expected.a, expected.b, expected.c, expected.d, expected.e};
    const double* a[] = {actual.a, actual.b, actual.c, actual.d, actual.e};
    for (int k = 0; k < 5; ++k)
        for (int32_t i = 0; i < frameCapacity; ++i)
            if (std::memcmp(&e[k][i], &a[k][i], sizeof(double)) != 0 &&
                !(anyNaN && std::isnan(e[k][i]) && std::isnan(a[k][i])))
                return std::string(names[k]) + "[" + std::to_string(i) + "]";
    if (std::memcmp(expected.result, actual.result, sizeof expected.result) != 0) return "result";
    return "";
}

class FusedForms : public testing::TestWithParam<std::tuple<FusedOperation, int32_t>> {};

TEST_P(FusedForms, MatchTheirPlainSequenceBitForBit) {
    const FusedOperation& operation = std::get<0>(GetParam());
    const simd::Form slot = FormOf(std::get<1>(GetParam()));
    if (!simd::Runs(slot)) GTEST_SKIP() << "this processor does not run form " << std::get<1>(GetParam());
    const VecForms& form = VecFormsFor(slot);

    FusedArena expected, actual;
    std::vector<double> scratch(2 * longest);
    for (int32_t n = -1; n <= longest; ++n) {
        for (int32_t start = 0; start < starts; ++start) {
            for (int trial = 0; trial < 3; ++trial) {
                for (size_t which = 0; which < constants.size(); ++which) {
                    const double constant = constants[which];
                    const uint32_t seed = static_cast<uint32_t>(((n + 1) * starts + start) * 3 + trial);
                    const int32_t faded =
                        n > 0 ? static_cast<int32_t>((seed * 2654435761u + static_cast<uint32_t>(which) * 40503u) %
                                                     static_cast<uint32_t>(2 * n + 1))
                              : 0;
                    auto callAt = [&](FusedArena& arena) {
                        auto at = [&](int32_t offset) { return guard + (start + offset) % starts; };
                        const int32_t fadedLater =
                            n > 0 ? static_cast<int32_t>((seed * 40503u + static_cast<uint32_t>(which) * 2654435761u) %
                                                         static_cast<uint32_t>(n + 1))
                                  : 0;
                        return FusedCall{arena.a + at(0),
                                         arena.b + at(1),
                                         arena.c + at(3),
                                         arena.d + at(2),
                                         arena.e + at(1),
                                         arena.result + guard,
                                         scratch.data(),
                                         constant,
                                         constants[(which + 3) % constants.size()],
                                         faded,
                                         n,
                                         constants[(which + 5) % constants.size()],
                                         constants[(which + 7) % constants.size()],
                                         constants[(which + 2) % constants.size()],
                                         fadedLater};
                    };
                    const FusedCall e = callAt(expected);
                    const FusedCall a = callAt(actual);
                    FillFused(expected, e, seed, trial == 2);
                    if (operation.windowInD)
                        for (int32_t i = 0; i < 2 * n; ++i)
                            if (std::isnan(e.d[i])) e.d[i] = 0.5;
                    std::memcpy(&actual, &expected, sizeof expected);
                    const VecStatus wanted = operation.plain(form, e);
                    const VecStatus got = operation.fused(form, a);
                    const auto where = [&] {
                        return std::string(operation.name) + " n=" + std::to_string(n) + " start=" +
                               std::to_string(start) + " trial=" + std::to_string(trial) +
                               " c=" + std::to_string(constant);
                    };
                    ASSERT_EQ(got, wanted) << where();
                    ASSERT_EQ(FusedDifference(expected, actual, slot == simd::Form::Portable), "") << where();
                }
            }
        }
    }
}

std::string FusedCaseName(const testing::TestParamInfo<FusedForms::ParamType>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + FormName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(AllFusedOperationsAllForms, FusedForms,
                         testing::Combine(testing::ValuesIn(fusedOperations), testing::Range(0, FormCountParam)),
                         FusedCaseName);

// The integer conversions of every form against the pins' own sample
// codecs: the same samples and doubles, nothing written past the range.
// The doubles hold every edge of the truncation (just inside and at
// +-2^31, the wrap points of 16 and 8 bits, halves on either side of zero)
// and every special value.
const std::vector<double> conversionValues = [] {
    std::vector<double> values = specialValues;
    for (double v : {2147483647.0, 2147483647.99, 2147483648.0, -2147483648.0, -2147483648.99, -2147483649.0, 32767.5,
                     32768.0, -32768.5, -32769.0, 65535.0, 65536.0, 255.9, 256.0, -0.5, 0.5, -1.0, -255.0, 1e300})
        values.push_back(v);
    return values;
}();

template <typename Sample>
struct ConversionCase {
    VecStatus (*const VecForms::*from)(const Sample*, double*, int32_t);
    VecStatus (*const VecForms::*to)(const double*, Sample*, int32_t);
};

template <typename Sample>
void ExpectConversionsMatchTheCodec(const VecForms& form, ConversionCase<Sample> conversion, const char* name) {
    constexpr Sample guardSample = static_cast<Sample>(0x5a);
    for (int32_t n = -1; n <= longest; ++n) {
        for (int32_t start = 0; start < 8; ++start) {
            Sample samples[2 * guard + 8 + longest];
            double doubles[2 * guard + 8 + longest];
            Sample narrowed[2 * guard + 8 + longest];
            double widened[2 * guard + 8 + longest];
            uint32_t state = static_cast<uint32_t>((n + 1) * 8 + start) * 2654435761u + 3;
            auto next = [&] {
                state = state * 1664525u + 1013904223u;
                return state >> 8;
            };
            for (double& v : doubles) {
                const uint32_t r = next();
                v = r % 2 == 0 ? conversionValues[(r >> 4) % conversionValues.size()]
                               : std::ldexp(static_cast<double>(r % 200003) - 100001.0, static_cast<int>(r % 24) - 4);
            }
            for (Sample& v : samples) v = static_cast<Sample>(next());
            for (Sample& v : narrowed) v = guardSample;
            for (double& v : widened) v = guardValue;
            const int32_t at = guard + start;
            const VecStatus narrowStatus = (form.*(conversion.to))(doubles + at, narrowed + at, n);
            const VecStatus widenStatus = (form.*(conversion.from))(samples + at, widened + at, n);
            const std::string where = std::string(name) + " n=" + std::to_string(n) + " start=" + std::to_string(start);
            ASSERT_EQ(narrowStatus, n > 0 ? VecOk : VecSizeError) << where;
            ASSERT_EQ(widenStatus, n > 0 ? VecOk : VecSizeError) << where;
            for (int32_t i = 0; i < 2 * guard + 8 + longest; ++i) {
                const bool inside = i >= at && i < at + n;
                const Sample wantSample = inside ? SampleCodec<Sample>::FromDouble(doubles[i]) : guardSample;
                const double wantDouble = inside ? SampleCodec<Sample>::ToDouble(samples[i]) : guardValue;
                ASSERT_EQ(narrowed[i], wantSample) << where << " i=" << i << " value=" << doubles[i];
                ASSERT_EQ(std::bit_cast<uint64_t>(widened[i]), std::bit_cast<uint64_t>(wantDouble)) << where << " i=" << i;
            }
        }
    }
}

class ConversionForms : public testing::TestWithParam<int32_t> {};

TEST_P(ConversionForms, MatchTheSampleCodecsExactly) {
    const simd::Form slot = FormOf(GetParam());
    if (!simd::Runs(slot)) GTEST_SKIP() << "this processor does not run form " << GetParam();
    const VecForms& form = VecFormsFor(slot);
    ExpectConversionsMatchTheCodec<int32_t>(form, {&VecForms::fromInt32, &VecForms::toInt32}, "int32");
    ExpectConversionsMatchTheCodec<int16_t>(form, {&VecForms::fromInt16, &VecForms::toInt16}, "int16");
    ExpectConversionsMatchTheCodec<uint8_t>(form, {&VecForms::fromUInt8, &VecForms::toUInt8}, "uint8");
}

INSTANTIATE_TEST_SUITE_P(AllForms, ConversionForms, testing::Range(0, FormCountParam));

} // namespace
