// The processor-specific forms of the vector operations, written once over
// a ladder of register widths and included by each form's own translation
// unit, which is compiled for that form's instruction set.
//
// Everything here sits in an anonymous namespace, so each including unit
// gets copies of its own: a 256-bit copy can never be the one the linker
// keeps for the baseline unit, and a processor without the wide registers
// runs none of it. For the same reason nothing here includes a standard
// header with out-of-line functions; intrinsics are always inlined.
//
// The results are those of the portable form (vector_portable.cpp), bit for
// bit: the same tests and shortcuts, one multiply or add per element with
// the read-only array as the first operand (PACKED_ORDERED), no fused
// multiply-add.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <type_traits>
#include <utility>

#include "vector/vec_status.h"
#include "vector/vector_forms.h"
#include "vector/vector_portable.h"

// a = a op b with a as the instruction's first source operand. An
// intrinsic does not pin that: the compiler treats multiply and add as
// commutative and may swap the operands, and where both are NaN the x86
// instruction passes on the first one's payload. In the AVX2 unit the VEX
// encoding keeps the 128-bit steps free of legacy-SSE transitions and may
// take b from unaligned memory; the legacy encoding faults on an unaligned
// memory operand, so there b is always a register.
#if defined(__AVX__)
#define PACKED_ORDERED(instruction, a, b) asm("v" instruction " %2, %1, %0" : "=x"(a) : "x"(a), "xm"(b))
// The same into a register of its own, never a's: an operand the kernel
// uses again stays in its register rather than being loaded once more.
// For the 256-bit steps only: the scalar steps' results would then need
// register moves of a form valgrind cannot decode.
#define PACKED_ORDERED_APART(instruction, a, b) asm("v" instruction " %2, %1, %0" : "=&x"(a) : "x"(a), "xm"(b))
#else
#define PACKED_ORDERED(instruction, a, b) asm(instruction " %1, %0" : "+x"(a) : "x"(b))
#endif

// The register steps are always inlined into the forms that use them,
// even unoptimised: then every instruction of the AVX2 unit lies inside a
// function named for its 256-bit step (the module's instruction check).
#define PACKED_STEP static inline __attribute__((always_inline))
// The same for a kernel lambda of a sweep, where the forms' nesting of
// constant rules would otherwise leave it a call per register.
#define PACKED_KERNEL __attribute__((always_inline))

namespace {
namespace packed {

// Every bit but the sign. An and with it, rather than an and-not with the
// sign, lets the legacy encoding overwrite the loaded value instead of a
// copy of the mask.
PACKED_STEP __m128d MagnitudeBits() { return _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff)); }

// One double in the low lane of a 128-bit register: the tail of every loop.
struct One {
    using Reg = __m128d;
    static constexpr int32_t lanes = 1;
    // Only the low lane is ever read, so loads and constants fill every
    // lane: a zeroed upper lane (_mm_load_sd, _mm_set_sd) lets the
    // compiler copy it by a register-to-register vmovq in the form
    // valgrind 3.19 cannot decode, which would stop a run under it.
    PACKED_STEP Reg Load(const double* p) { return _mm_load1_pd(p); }
    PACKED_STEP void Store(double* p, Reg v) { _mm_store_sd(p, v); }
    PACKED_STEP Reg Splat(double c) { return _mm_set1_pd(c); }
    PACKED_STEP Reg Mul(Reg a, Reg b) {
        PACKED_ORDERED("mulsd", a, b);
        return a;
    }
    PACKED_STEP Reg Add(Reg a, Reg b) {
        PACKED_ORDERED("addsd", a, b);
        return a;
    }
    PACKED_STEP Reg Magnitude(Reg a) { return _mm_and_pd(a, MagnitudeBits()); }
    // x > m ? x : m, which is what maxsd computes (false for a NaN x).
    PACKED_STEP Reg Larger(Reg x, Reg m) { return _mm_max_sd(x, m); }
};

// Two doubles in a 128-bit register (SSE2).
struct Pair {
    using Reg = __m128d;
    static constexpr int32_t lanes = 2;
    PACKED_STEP Reg Load(const double* p) { return _mm_loadu_pd(p); }
    PACKED_STEP void Store(double* p, Reg v) { _mm_storeu_pd(p, v); }
    PACKED_STEP Reg Splat(double c) { return _mm_set1_pd(c); }
    PACKED_STEP Reg Mul(Reg a, Reg b) {
        PACKED_ORDERED("mulpd", a, b);
        return a;
    }
    PACKED_STEP Reg Add(Reg a, Reg b) {
        PACKED_ORDERED("addpd", a, b);
        return a;
    }
    PACKED_STEP Reg Magnitude(Reg a) { return _mm_and_pd(a, MagnitudeBits()); }
    PACKED_STEP Reg Larger(Reg x, Reg m) { return _mm_max_pd(x, m); }
    PACKED_STEP double Largest(Reg m) { return _mm_cvtsd_f64(_mm_max_sd(m, _mm_unpackhi_pd(m, m))); }

    // Four doubles truncated to four 32-bit integers (cvttpd2dq: the
    // integer indefinite, INT32_MIN, where no truncation fits), and four
    // integers widened to doubles.
    PACKED_STEP __m128i Truncate4(const double* p) {
        return _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_loadu_pd(p)), _mm_cvttpd_epi32(_mm_loadu_pd(p + 2)));
    }
    PACKED_STEP void Widen4(__m128i v, double* p) {
        _mm_storeu_pd(p, _mm_cvtepi32_pd(v));
        _mm_storeu_pd(p + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0xee)));
    }
};

// The register types of one form, widest first; One ends every ladder.
template <class... Steps>
struct Ladder {};

// kernel(step, i) handles elements i .. i + step.lanes - 1. Passes of
// `unroll` widest registers, then whole registers of each narrower step.
template <int32_t Unroll, class Kernel, class Widest, class... Narrower>
inline void Sweep(Ladder<Widest, Narrower...>, int32_t n, Kernel kernel) {
    constexpr int32_t pass = Unroll * Widest::lanes;
    int32_t i = 0;
    for (; i + pass <= n; i += pass)
        for (int32_t k = 0; k < Unroll; ++k) kernel(Widest{}, i + k * Widest::lanes);
    for (; i + Widest::lanes <= n; i += Widest::lanes) kernel(Widest{}, i);
    (
        [&] {
            for (; i + Narrower::lanes <= n; i += Narrower::lanes) kernel(Narrower{}, i);
        }(),
        ...);
}

// The operations for the ladder Widest, Narrower..., One.
template <class Widest, class... Narrower>
struct Forms {
    using Steps = Ladder<Widest, Narrower..., One>;
    // Widest registers per pass: independent work to hide the latency of
    // a multiply, add or max; the compiler unrolls further.
    static constexpr int32_t unroll = 2;

    static VecStatus MulConstInPlace(double c, double* x, int32_t n) {
        if (x == nullptr) return VecNullPointer;
        if (n <= 0) return VecSizeError;
        if (c == 1.0) return VecOk;
        if (c == 0.0) return vec_portable::Zero(x, n);
        Sweep<unroll>(Steps{}, n, [=]<class S>(S, int32_t i) { S::Store(x + i, S::Mul(S::Load(x + i), S::Splat(c))); });
        return VecOk;
    }

    static VecStatus Abs(const double* src, double* dst, int32_t n) {
        if (src == nullptr || dst == nullptr) return VecNullPointer;
        if (n <= 0) return VecSizeError;
        Sweep<unroll>(Steps{}, n, [=]<class S>(S, int32_t i) { S::Store(dst + i, S::Magnitude(S::Load(src + i))); });
        return VecOk;
    }

    // The portable rule (m = src[0]; m = src[i] whenever src[i] > m) in
    // independent lanes that meet in the largest value; see
    // vec_portable::Max for why only a largest value of zero needs the
    // order of the elements.
    static VecStatus Max(const double* src, int32_t n, double* max) {
        if (src == nullptr || max == nullptr) return VecNullPointer;
        if (n <= 0) return VecSizeError;
        const double first = src[0];
        if (first != first) {
            *max = first;
            return VecOk;
        }
        using W = Widest;
        double largest = first;
        if (n < W::lanes) {
            for (int32_t i = 1; i < n; ++i)
                largest = _mm_cvtsd_f64(One::Larger(One::Load(src + i), One::Splat(largest)));
        } else {
            typename W::Reg m[unroll];
            for (auto& lane : m) lane = W::Splat(first);
            int32_t i = 0;
            for (; i + unroll * W::lanes <= n; i += unroll * W::lanes)
                for (int32_t k = 0; k < unroll; ++k) m[k] = W::Larger(W::Load(src + i + k * W::lanes), m[k]);
            for (; i + W::lanes <= n; i += W::lanes) m[0] = W::Larger(W::Load(src + i), m[0]);
            // The last elements in one more register that reaches back over
            // elements already seen: the largest value is the same.
            if (i < n) m[0] = W::Larger(W::Load(src + n - W::lanes), m[0]);
            for (int32_t k = 1; k < unroll; ++k) m[0] = W::Larger(m[k], m[0]);
            largest = W::Largest(m[0]);
        }
        if (largest == 0.0) {
            int32_t i = 0;
            while (src[i] != 0.0) ++i;
            largest = src[i];
        }
        *max = largest;
        return VecOk;
    }

    static VecStatus MulInPlace(const double* x, double* y, int32_t n) {
        if (x == nullptr || y == nullptr) return VecNullPointer;
        if (n <= 0) return VecSizeError;
        Sweep<unroll>(Steps{}, n,
                      [=]<class S>(S, int32_t i) { S::Store(y + i, S::Mul(S::Load(x + i), S::Load(y + i))); });
        return VecOk;
    }

    static VecStatus MulConst(const double* src, double c, double* dst, int32_t n) {
        if (src == nullptr || dst == nullptr) return VecNullPointer;
        if (n <= 0) return VecSizeError;
        if (c == 1.0) return vec_portable::Copy(src, dst, n);
        if (c == 0.0) return vec_portable::Zero(dst, n);
        Sweep<unroll>(Steps{}, n,
                      [=]<class S>(S, int32_t i) { S::Store(dst + i, S::Mul(S::Load(src + i), S::Splat(c))); });
        return VecOk;
    }

    static VecStatus AddInPlace(const double* x, double* y, int32_t n) {
        if (x == nullptr || y == nullptr) return VecNullPointer;
        if (n <= 0) return VecSizeError;
        Sweep<unroll>(Steps{}, n,
                      [=]<class S>(S, int32_t i) { S::Store(y + i, S::Add(S::Load(x + i), S::Load(y + i))); });
        return VecOk;
    }

    static VecStatus Add(const double* a, const double* b, double* dst, int32_t n) {
        if (a == nullptr || b == nullptr || dst == nullptr) return VecNullPointer;
        if (n <= 0) return VecSizeError;
        Sweep<unroll>(Steps{}, n,
                      [=]<class S>(S, int32_t i) { S::Store(dst + i, S::Add(S::Load(a + i), S::Load(b + i))); });
        return VecOk;
    }

    static VecStatus AddConstInPlace(double c, double* x, int32_t n) {
        if (x == nullptr) return VecNullPointer;
        if (n <= 0) return VecSizeError;
        if (c == 0.0) return VecOk;
        Sweep<unroll>(Steps{}, n, [=]<class S>(S, int32_t i) { S::Store(x + i, S::Add(S::Load(x + i), S::Splat(c))); });
        return VecOk;
    }

    // What a constant multiply does to a register, by VecMulConstInPlace's
    // shortcuts: 1 leaves the bits, either zero gives +0.0, any other
    // value (a NaN too) multiplies, the register as the first operand.
    enum class ByConstant { Keep, Clear, Multiply };
    static ByConstant ShortcutFor(double c) {
        return c == 1.0 ? ByConstant::Keep : c == 0.0 ? ByConstant::Clear : ByConstant::Multiply;
    }
    template <ByConstant Rule, class S>
    PACKED_STEP typename S::Reg Scaled(typename S::Reg v, double c) {
        if constexpr (Rule == ByConstant::Keep)
            return v;
        else if constexpr (Rule == ByConstant::Clear)
            return S::Splat(0.0);
        else
            return S::Mul(v, S::Splat(c));
    }
    // run(rule) with the rule for c as a constant of the kernel.
    template <class Run>
    PACKED_STEP void WithRuleFor(double c, Run run) {
        switch (ShortcutFor(c)) {
        case ByConstant::Keep: run(std::integral_constant<ByConstant, ByConstant::Keep>{}); break;
        case ByConstant::Clear: run(std::integral_constant<ByConstant, ByConstant::Clear>{}); break;
        case ByConstant::Multiply: run(std::integral_constant<ByConstant, ByConstant::Multiply>{}); break;
        }
    }
    // run(apart, rule): whether the source is an array apart from the one
    // scaled into, and the rule for c, both constants of the kernel.
    template <class Run>
    PACKED_STEP void WithSourceAndRuleFor(const double* src, const double* x, double c, Run run) {
        if (src == x)
            WithRuleFor(c, [&](auto rule) { run(std::false_type{}, rule); });
        else
            WithRuleFor(c, [&](auto rule) { run(std::true_type{}, rule); });
    }

    // One pass for copy, scale, copy, copy, the newest block's largest
    // magnitude and the window; the lanes start at +0.0 and maxpd keeps its
    // second operand where the first is a NaN, as in ScaleIntoBlock. A
    // source apart from x is always stored to x, as mulConst's copy does.
    static VecStatus ScaleIntoFrame(const double* src, double c, double* x, double* previous, const double* window,
                                    double* frame, int32_t n, double* largest) {
        if (src == nullptr || x == nullptr || previous == nullptr || window == nullptr || frame == nullptr ||
            largest == nullptr)
            return VecNullPointer;
        if (n <= 0 || n > vec_portable::LongestHalf) return VecSizeError;
        using W = Widest;
        double* const second = frame + n;
        const double* const secondWindow = window + n;
        double most = 0.0;
        WithSourceAndRuleFor(src, x, c, [&](auto apart, auto rule) {
            constexpr bool Apart = decltype(apart)::value;
            constexpr ByConstant Rule = decltype(rule)::value;
            auto step = [&]<class S>(S, int32_t i, typename S::Reg& m) {
                const typename S::Reg p = S::Load(previous + i);
                S::Store(frame + i, S::Mul(S::Load(window + i), p));
                const typename S::Reg v = Scaled<Rule, S>(S::Load(src + i), c);
                if constexpr (Apart || Rule != ByConstant::Keep) S::Store(x + i, v);
                // v first, so that the window is read as the operand from
                // memory: the window holds no NaN, so the order leaves the bits.
                S::Store(second + i, S::Mul(v, S::Load(secondWindow + i)));
                S::Store(previous + i, v);
                m = S::Larger(S::Magnitude(v), m);
            };
            typename W::Reg m[unroll];
            for (auto& lane : m) lane = W::Splat(0.0);
            int32_t i = 0;
            for (; i + unroll * W::lanes <= n; i += unroll * W::lanes)
                for (int32_t k = 0; k < unroll; ++k) step(W{}, i + k * W::lanes, m[k]);
            for (; i + W::lanes <= n; i += W::lanes) step(W{}, i, m[0]);
            for (int32_t k = 1; k < unroll; ++k) m[0] = W::Larger(m[k], m[0]);
            // Both lanes set: only the low one counts, and a broadcast
            // avoids the zeroing move that valgrind cannot decode.
            typename One::Reg tail = _mm_set1_pd(W::Largest(m[0]));
            for (; i < n; ++i) step(One{}, i, tail);
            most = _mm_cvtsd_f64(tail);
        });
        *largest = most;
        return VecOk;
    }

    static VecStatus Fade(const double* ramp, const double* complement, double g, double* x, int32_t n) {
        if (ramp == nullptr || complement == nullptr || x == nullptr) return VecNullPointer;
        if (n <= 0) return VecSizeError;
        WithRuleFor(g, [&](auto rule) {
            constexpr ByConstant Rule = decltype(rule)::value;
            Sweep<unroll>(Steps{}, n, [=]<class S>(S, int32_t i) {
                const typename S::Reg v = S::Load(x + i);
                const typename S::Reg kept = S::Mul(S::Load(ramp + i), v);
                const typename S::Reg faded = S::Mul(S::Load(complement + i), Scaled<Rule, S>(v, g));
                S::Store(x + i, S::Add(faded, kept));
            });
        });
        return VecOk;
    }

    static VecStatus OverlapAdd(const double* frame, double g, double* tail, double c, double* out, int32_t n) {
        if (frame == nullptr || tail == nullptr || out == nullptr) return VecNullPointer;
        if (n <= 0 || n > vec_portable::LongestHalf) return VecSizeError;
        WithRuleFor(g, [&](auto gainRule) {
            constexpr ByConstant G = decltype(gainRule)::value;
            WithRuleFor(c, [&](auto outRule) {
                constexpr ByConstant C = decltype(outRule)::value;
                Sweep<unroll>(Steps{}, n, [=]<class S>(S, int32_t i) {
                    const typename S::Reg sum = S::Add(Scaled<G, S>(S::Load(frame + i), g), S::Load(tail + i));
                    S::Store(tail + i, Scaled<G, S>(S::Load(frame + n + i), g));
                    S::Store(out + i, Scaled<C, S>(sum, c));
                });
            });
        });
        return VecOk;
    }

    // Four sweeps: the first half's faded and plain parts into out, then
    // the second half's into tail, each element faded as Fade does it and
    // added as OverlapAdd does; out reads tail before tail is written.
    static VecStatus FadeOverlapAdd(const double* ramp, const double* complement, double g, int32_t faded,
                                    const double* frame, double* tail, double c, double* out, int32_t n) {
        if (ramp == nullptr || complement == nullptr || frame == nullptr || tail == nullptr || out == nullptr)
            return VecNullPointer;
        if (n <= 0 || n > vec_portable::LongestHalf || faded < 0 || faded > 2 * n) return VecSizeError;
        const int32_t firstFaded = faded < n ? faded : n;
        const int32_t secondFaded = faded > n ? faded - n : 0;
        WithRuleFor(g, [&](auto fadeRule) {
            constexpr ByConstant G = decltype(fadeRule)::value;
            auto fade = [=]<class S>(S, typename S::Reg v, int32_t i) {
                const typename S::Reg kept = S::Mul(S::Load(ramp + i), v);
                return S::Add(S::Mul(S::Load(complement + i), Scaled<G, S>(v, g)), kept);
            };
            WithRuleFor(c, [&](auto outRule) {
                constexpr ByConstant C = decltype(outRule)::value;
                Sweep<unroll>(Steps{}, firstFaded, [=]<class S>(S, int32_t i) {
                    const typename S::Reg v = fade(S{}, S::Load(frame + i), i);
                    S::Store(out + i, Scaled<C, S>(S::Add(v, S::Load(tail + i)), c));
                });
                Sweep<unroll>(Steps{}, n - firstFaded, [=]<class S>(S, int32_t k) {
                    const int32_t i = firstFaded + k;
                    S::Store(out + i, Scaled<C, S>(S::Add(S::Load(frame + i), S::Load(tail + i)), c));
                });
            });
            Sweep<unroll>(Steps{}, secondFaded,
                          [=]<class S>(S, int32_t i) { S::Store(tail + i, fade(S{}, S::Load(frame + n + i), n + i)); });
        });
        const double* const second = frame + n;
        Sweep<unroll>(Steps{}, n - secondFaded, [=]<class S>(S, int32_t k) {
            const int32_t i = secondFaded + k;
            S::Store(tail + i, S::Load(second + i));
        });
        return VecOk;
    }

    // The queue of blocks. One scaling, copy and magnitude a register;
    // the lanes start at +0.0 and maxpd keeps its second operand where the
    // first is a NaN, so NaNs never enter them. A source apart from x is
    // always stored to x, as mulConst's copy does.
    static VecStatus ScaleIntoBlock(const double* src, double c, double* x, double* block, int32_t n,
                                    double* largest) {
        if (src == nullptr || x == nullptr || block == nullptr || largest == nullptr) return VecNullPointer;
        if (n <= 0) return VecSizeError;
        using W = Widest;
        double most = 0.0;
        WithSourceAndRuleFor(src, x, c, [&](auto apart, auto rule) {
            constexpr bool Apart = decltype(apart)::value;
            constexpr ByConstant Rule = decltype(rule)::value;
            auto step = [&]<class S>(S, int32_t i, typename S::Reg& m) {
                const typename S::Reg v = Scaled<Rule, S>(S::Load(src + i), c);
                if constexpr (Apart || Rule != ByConstant::Keep) S::Store(x + i, v);
                S::Store(block + i, v);
                m = S::Larger(S::Magnitude(v), m);
            };
            typename W::Reg m[unroll];
            for (auto& lane : m) lane = W::Splat(0.0);
            int32_t i = 0;
            for (; i + unroll * W::lanes <= n; i += unroll * W::lanes)
                for (int32_t k = 0; k < unroll; ++k) step(W{}, i + k * W::lanes, m[k]);
            for (; i + W::lanes <= n; i += W::lanes) step(W{}, i, m[0]);
            for (int32_t k = 1; k < unroll; ++k) m[0] = W::Larger(m[k], m[0]);
            typename One::Reg tail = _mm_set1_pd(W::Largest(m[0]));
            for (; i < n; ++i) step(One{}, i, tail);
            most = _mm_cvtsd_f64(tail);
        });
        *largest = most;
        return VecOk;
    }

    // What one term of an element is in a run of elements: a half faded
    // from its fade gain, a half at its plain gain, or the tail as given.
    enum class Term { Faded, Plain, Tail };
    template <Term T, ByConstant G, class S>
    PACKED_STEP typename S::Reg AtGain(typename S::Reg v, const VecHalfGain& half, double g, int32_t i) {
        if constexpr (T == Term::Faded) {
            const typename S::Reg kept = S::Mul(S::Load(half.ramp + i), v);
            return S::Add(S::Mul(S::Load(half.complement + i), Scaled<G, S>(v, g)), kept);
        } else {
            return Scaled<G, S>(v, g);
        }
    }
    // run(term, rule, gain) with the term and its gain's rule as constants
    // of the kernel, for elements from `from` on.
    template <class Run>
    PACKED_STEP void WithTermAt(const VecHalfGain* half, int32_t from, Run run) {
        using Terms = std::integral_constant<Term, Term::Tail>;
        if (half == nullptr) return run(Terms{}, std::integral_constant<ByConstant, ByConstant::Keep>{}, 1.0);
        if (from < half->faded)
            return WithRuleFor(half->fadeGain, [&](auto rule) {
                run(std::integral_constant<Term, Term::Faded>{}, rule, half->fadeGain);
            });
        WithRuleFor(half->gain,
                    [&](auto rule) { run(std::integral_constant<Term, Term::Plain>{}, rule, half->gain); });
    }
    static bool HalfPresent(const VecHalfGain* half) {
        return half != nullptr && (half->faded <= 0 || (half->ramp != nullptr && half->complement != nullptr));
    }
    static bool HalfFits(const VecHalfGain& half, int32_t n) { return half.faded >= 0 && half.faded <= n; }

    static VecStatus WindowedHalf(const double* block, const double* window, const VecHalfGain* half, double* dst,
                                  int32_t n) {
        if (block == nullptr || window == nullptr || !HalfPresent(half) || dst == nullptr) return VecNullPointer;
        if (n <= 0 || !HalfFits(*half, n)) return VecSizeError;
        const VecHalfGain h = *half;
        const int32_t bounds[] = {0, h.faded, n};
        for (int32_t run = 0; run < 2; ++run) {
            const int32_t from = bounds[run];
            const int32_t to = bounds[run + 1];
            if (to <= from) continue;
            WithTermAt(&h, from, [&](auto term, auto rule, double g) {
                constexpr Term T = decltype(term)::value;
                constexpr ByConstant G = decltype(rule)::value;
                Sweep<unroll>(Steps{}, to - from, [=]<class S>(S, int32_t k) PACKED_KERNEL {
                    const int32_t i = from + k;
                    S::Store(dst + i, AtGain<T, G, S>(S::Mul(S::Load(window + i), S::Load(block + i)), h, g, i));
                });
            });
        }
        return VecOk;
    }

    // One run of WindowOverlapAdd, elements [from, to), with both terms and
    // the output scale constants of the kernel: the first half faded (A
    // 0..2) or plain (3..5) by the rule A % 3 of its gain, the later one
    // likewise or the tail (B 6), the output scale by rule C. Every run is
    // its own function of plain arguments, reached through one table, so
    // a call costs a jump rather than the nesting of the rules.
    using OverlapRunFn = VecStatus (*)(const double* block, const double* window, const VecHalfGain* first,
                                  const VecHalfGain* later, const double* tail, double c, double* out, int32_t n,
                                  int32_t from, int32_t to);
    static constexpr int32_t FirstTerms = 6;
    static constexpr int32_t LaterTerms = 7;
    static constexpr int32_t Rules = 3;
    static constexpr ByConstant RuleOf(int32_t index) { return static_cast<ByConstant>(index % Rules); }

    template <int32_t A, int32_t B, int32_t C>
    __attribute__((flatten)) static VecStatus OverlapRunAt(const double* block, const double* window,
                                                           const VecHalfGain* first, const VecHalfGain* later,
                                                           const double* tail, double c, double* out, int32_t n,
                                                           int32_t from, int32_t to) {
        constexpr Term TA = A < Rules ? Term::Faded : Term::Plain;
        constexpr ByConstant GA = RuleOf(A);
        constexpr Term TB = B == 2 * Rules ? Term::Tail : B < Rules ? Term::Faded : Term::Plain;
        [[maybe_unused]] constexpr ByConstant GB = TB == Term::Tail ? ByConstant::Keep : RuleOf(B);
        constexpr ByConstant GC = RuleOf(C);
        const VecHalfGain a = *first;
        const VecHalfGain b = TB == Term::Tail ? VecHalfGain{} : *later;
        const double ga = TA == Term::Faded ? a.fadeGain : a.gain;
        const double gb = TB == Term::Faded ? b.fadeGain : b.gain;
        const double* const fall = window + n;
        // Both halves fading along the same ramp elements (a release that
        // runs on through the block): each ramp element is loaded once
        // for both, with the operations of AtGain in its order.
        if constexpr (TA == Term::Faded && TB == Term::Faded) {
            if (a.ramp == b.ramp && a.complement == b.complement) {
                Sweep<unroll>(Steps{}, to - from, [=]<class S>(S, int32_t k) PACKED_KERNEL {
                    const int32_t i = from + k;
                    const typename S::Reg v = S::Load(block + i);
                    const typename S::Reg ramp = S::Load(a.ramp + i);
                    const typename S::Reg complement = S::Load(a.complement + i);
                    const typename S::Reg x = S::Mul(S::Load(window + i), v);
                    const typename S::Reg t = S::Add(S::Mul(complement, Scaled<GA, S>(x, ga)), S::Mul(ramp, x));
                    const typename S::Reg y = S::Mul(S::Load(fall + i), v);
                    const typename S::Reg u = S::Add(S::Mul(complement, Scaled<GB, S>(y, gb)), S::Mul(ramp, y));
                    S::Store(out + i, Scaled<GC, S>(S::Add(t, u), c));
                });
                return VecOk;
            }
        }
        Sweep<unroll>(Steps{}, to - from, [=]<class S>(S, int32_t k) PACKED_KERNEL {
            const int32_t i = from + k;
            const typename S::Reg v = S::Load(block + i);
            const typename S::Reg t = AtGain<TA, GA, S>(S::Mul(S::Load(window + i), v), a, ga, i);
            typename S::Reg u;
            if constexpr (TB == Term::Tail)
                u = S::Load(tail + i);
            else
                u = AtGain<TB, GB, S>(S::Mul(S::Load(fall + i), v), b, gb, i);
            S::Store(out + i, Scaled<GC, S>(S::Add(t, u), c));
        });
        return VecOk;
    }
    // A call that is one run, with WindowOverlapAdd's own arguments, so
    // that the call is a jump.
    using WholeRunFn = VecStatus (*)(const double* block, const double* window, const VecHalfGain* first,
                                     const VecHalfGain* later, const double* tail, double c, double* out, int32_t n);
    template <int32_t A, int32_t B, int32_t C>
    __attribute__((flatten)) static VecStatus WholeRunAt(const double* block, const double* window,
                                                         const VecHalfGain* first, const VecHalfGain* later,
                                                         const double* tail, double c, double* out, int32_t n) {
        return OverlapRunAt<A, B, C>(block, window, first, later, tail, c, out, n, 0, n);
    }

    template <int32_t... I>
    static OverlapRunFn OverlapRunFor(int32_t index, std::integer_sequence<int32_t, I...>) {
        static constexpr OverlapRunFn table[] = {
            &OverlapRunAt<I / (LaterTerms * Rules), I / Rules % LaterTerms, I % Rules>...};
        return table[index];
    }
    template <int32_t... I>
    static WholeRunFn WholeRunFor(int32_t index, std::integer_sequence<int32_t, I...>) {
        static constexpr WholeRunFn table[] = {
            &WholeRunAt<I / (LaterTerms * Rules), I / Rules % LaterTerms, I % Rules>...};
        return table[index];
    }
    static int32_t RuleIndex(double g) { return g == 1.0 ? 0 : g == 0.0 ? 1 : 2; }
    // A half's term for a run that starts at `from`.
    static int32_t TermIndex(const VecHalfGain& half, int32_t from) {
        return from < half.faded ? RuleIndex(half.fadeGain) : Rules + RuleIndex(half.gain);
    }

    static int32_t RunIndex(const VecHalfGain* first, const VecHalfGain* second, int32_t outRule, int32_t from) {
        const int32_t later = second != nullptr ? TermIndex(*second, from) : 2 * Rules;
        return (TermIndex(*first, from) * LaterTerms + later) * Rules + outRule;
    }
    using Runs = std::make_integer_sequence<int32_t, FirstTerms * LaterTerms * Rules>;

    // Up to three runs, split where either half stops fading; apart, so
    // that the common call of one run saves no registers.
    [[gnu::noinline]] static VecStatus SplitOverlapAdd(const double* block, const double* window,
                                                       const VecHalfGain* first, const VecHalfGain* second,
                                                       const double* tail, double c, double* out, int32_t n) {
        const int32_t fadedFirst = first->faded;
        const int32_t fadedLater = second != nullptr ? second->faded : 0;
        const int32_t outRule = RuleIndex(c);
        auto runFrom = [&](int32_t from, int32_t to) {
            OverlapRunFor(RunIndex(first, second, outRule, from), Runs{})(block, window, first, second, tail, c, out,
                                                                          n, from, to);
        };
        const int32_t split = fadedFirst < fadedLater ? fadedFirst : fadedLater;
        const int32_t last = fadedFirst > fadedLater ? fadedFirst : fadedLater;
        if (split > 0) runFrom(0, split);
        if (last > split) runFrom(split, last);
        if (n > last) runFrom(last, n);
        return VecOk;
    }

    static VecStatus WindowOverlapAdd(const double* block, const double* window, const VecHalfGain* first,
                                      const VecHalfGain* second, const double* tail, double c, double* out,
                                      int32_t n) {
        if (block == nullptr || window == nullptr || !HalfPresent(first) ||
            (second != nullptr && !HalfPresent(second)) || (second == nullptr && tail == nullptr) || out == nullptr)
            return VecNullPointer;
        if (n <= 0 || n > vec_portable::LongestHalf || !HalfFits(*first, n) ||
            (second != nullptr && !HalfFits(*second, n)))
            return VecSizeError;
        const int32_t fadedFirst = first->faded;
        const int32_t fadedLater = second != nullptr ? second->faded : 0;
        // Mostly each half fades throughout or not at all: one run.
        if ((fadedFirst == 0 || fadedFirst == n) && (fadedLater == 0 || fadedLater == n))
            return WholeRunFor(RunIndex(first, second, RuleIndex(c), 0), Runs{})(block, window, first, second, tail, c,
                                                                                 out, n);
        return SplitOverlapAdd(block, window, first, second, tail, c, out, n);
    }

    // The four lanes in 4 / lanes registers of the widest step, each lane's
    // sum the register's first operand, as the portable form adds; four
    // steps a pass, each lane's in order. The products take the constant
    // as their first operand, so the AVX2 unit reads x straight from
    // memory: where both are NaNs the sum is a NaN either way.
    static VecStatus LaneSumOfProducts(const double* x, double c, int32_t n, double* sum) {
        if (x == nullptr || sum == nullptr) return VecNullPointer;
        if (n <= 0) return VecSizeError;
        using W = Widest;
        constexpr int32_t lanes = 4;
        constexpr int32_t registers = lanes / W::lanes;
        constexpr int32_t pass = 4 * lanes;
        static_assert(registers * W::lanes == lanes);
        typename W::Reg acc[registers];
        for (auto& r : acc) r = W::Splat(0.0);
        const typename W::Reg scale = W::Splat(c);
        auto step = [&](int32_t at) PACKED_KERNEL {
            for (int32_t r = 0; r < registers; ++r) acc[r] = W::Add(acc[r], W::Mul(scale, W::Load(x + at + r * W::lanes)));
        };
        int32_t i = 0;
        for (; i + pass <= n; i += pass)
            for (int32_t k = 0; k < pass; k += lanes) step(i + k);
        for (; i + lanes <= n; i += lanes) step(i);
        double sums[lanes];
        for (int32_t r = 0; r < registers; ++r) W::Store(sums + r * W::lanes, acc[r]);
        // Each lane's sum broadcast, only the low lane counted: a load of a
        // value just stored becomes a zeroing register move, of a form
        // valgrind cannot decode.
        typename One::Reg first = _mm_set1_pd(sums[0]);
        for (; i < n; ++i) first = One::Add(first, One::Mul(One::Load(x + i), One::Splat(c)));
        const typename One::Reg low = One::Add(first, _mm_set1_pd(sums[1]));
        One::Store(sum, One::Add(low, One::Add(_mm_set1_pd(sums[2]), _mm_set1_pd(sums[3]))));
        return VecOk;
    }

    // The integer conversions: four or eight samples a step with the
    // widest form's truncation and widening, the rest by the portable
    // form, whose rule these steps give exactly.
    PACKED_STEP __m128i LoadInts(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

    static VecStatus FromInt32(const int32_t* src, double* dst, int32_t n) {
        if (src == nullptr || dst == nullptr) return VecNullPointer;
        if (n <= 0) return VecSizeError;
        int32_t i = 0;
        for (; i + 4 <= n; i += 4) Widest::Widen4(LoadInts(src + i), dst + i);
        return i < n ? vec_portable::FromInt32(src + i, dst + i, n - i) : VecOk;
    }

    // Whether the widest step extends narrow samples itself (AVX2's form
    // does, four at a time; SSE2 has no such extension and unpacks eight).
    static constexpr bool Extends = requires { Widest::extendsFromMemory; };
    // Whether it gathers the low bits of its truncations itself.
    static constexpr bool Gathers = requires { Widest::gathersLowBits; };

    static VecStatus FromInt16(const int16_t* src, double* dst, int32_t n) {
        if (src == nullptr || dst == nullptr) return VecNullPointer;
        if (n <= 0) return VecSizeError;
        int32_t i = 0;
        if constexpr (Extends)
            for (; i + 4 <= n; i += 4) Widest::Widen4(Widest::ExtendInt16x4(src + i), dst + i);
        for (; i + 8 <= n; i += 8) {
            const __m128i x = LoadInts(src + i);
            // Each sample in the high half of a 32-bit lane, shifted down with its sign.
            Widest::Widen4(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16), dst + i);
            Widest::Widen4(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16), dst + i + 4);
        }
        return i < n ? vec_portable::FromInt16(src + i, dst + i, n - i) : VecOk;
    }

    static VecStatus FromUInt8(const uint8_t* src, double* dst, int32_t n) {
        if (src == nullptr || dst == nullptr) return VecNullPointer;
        if (n <= 0) return VecSizeError;
        const __m128i zero = _mm_setzero_si128();
        int32_t i = 0;
        if constexpr (Extends)
            for (; i + 4 <= n; i += 4) Widest::Widen4(Widest::ExtendUInt8x4(src + i), dst + i);
        for (; i + 8 <= n; i += 8) {
            const __m128i x = _mm_unpacklo_epi8(
                _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(src + i))), zero);
            Widest::Widen4(_mm_unpacklo_epi16(x, zero), dst + i);
            Widest::Widen4(_mm_unpackhi_epi16(x, zero), dst + i + 4);
        }
        return i < n ? vec_portable::FromUInt8(src + i, dst + i, n - i) : VecOk;
    }

    static VecStatus ToInt32(const double* src, int32_t* dst, int32_t n) {
        if (src == nullptr || dst == nullptr) return VecNullPointer;
        if (n <= 0) return VecSizeError;
        int32_t i = 0;
        for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Widest::Truncate4(src + i));
        return i < n ? vec_portable::ToInt32(src + i, dst + i, n - i) : VecOk;
    }

    static VecStatus ToInt16(const double* src, int16_t* dst, int32_t n) {
        if (src == nullptr || dst == nullptr) return VecNullPointer;
        if (n <= 0) return VecSizeError;
        int32_t i = 0;
        if constexpr (Gathers)
            for (; i + 8 <= n; i += 8) Widest::NarrowInt16x8(src + i, dst + i);
        for (; i + 8 <= n; i += 8) {
            // The low 16 bits sign-extended, so that the saturating pack
            // has nothing to saturate.
            const __m128i a = _mm_srai_epi32(_mm_slli_epi32(Widest::Truncate4(src + i), 16), 16);
            const __m128i b = _mm_srai_epi32(_mm_slli_epi32(Widest::Truncate4(src + i + 4), 16), 16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(a, b));
        }
        return i < n ? vec_portable::ToInt16(src + i, dst + i, n - i) : VecOk;
    }

    static VecStatus ToUInt8(const double* src, uint8_t* dst, int32_t n) {
        if (src == nullptr || dst == nullptr) return VecNullPointer;
        if (n <= 0) return VecSizeError;
        const __m128i lowByte = _mm_set1_epi32(0xff);
        int32_t i = 0;
        if constexpr (Gathers)
            for (; i + 8 <= n; i += 8) Widest::NarrowUInt8x8(src + i, dst + i);
        for (; i + 8 <= n; i += 8) {
            // The low 8 bits, which both packs pass unchanged.
            const __m128i a = _mm_and_si128(Widest::Truncate4(src + i), lowByte);
            const __m128i b = _mm_and_si128(Widest::Truncate4(src + i + 4), lowByte);
            const __m128i words = _mm_packs_epi32(a, b);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(words, words));
        }
        return i < n ? vec_portable::ToUInt8(src + i, dst + i, n - i) : VecOk;
    }

    static constexpr VecForms table = {
        &MulConstInPlace, &Abs,     &Max,        &MulInPlace,     &MulConst,  &AddInPlace, &Add,       &AddConstInPlace,
        &ScaleIntoFrame,  &Fade,    &OverlapAdd, &FadeOverlapAdd, &ScaleIntoBlock, &WindowedHalf, &WindowOverlapAdd,
        &LaneSumOfProducts, &FromInt32, &FromInt16,  &FromUInt8, &ToInt32,
        &ToInt16,         &ToUInt8,
    };
};

} // namespace packed
} // namespace
