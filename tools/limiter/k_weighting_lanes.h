// The loudness meter's K-weighting run over many frames, one channel a
// lane, written once and compiled by each form's own unit (the meter's at
// the baseline, k_weighting_avx2.cpp for AVX2, whose three-operand
// instructions spare the copies and spills the baseline's need). Every
// lane runs the same operations in the same order in every form, so each
// channel keeps the bits it has alone.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace limiter_tool {

// The K-weighting (a high shelf, then a high pass) as one fourth-order
// section, direct form II: b over a, a[0] = 1.
struct KWeighting {
    std::array<double, 5> b{}, a{};
};

// Two or four lanes' values side by side in one register.
using KPair = double __attribute__((vector_size(2 * sizeof(double))));
using KQuad = double __attribute__((vector_size(4 * sizeof(double))));

// The lanes' filter state, v[n-1] .. v[n-4], and the running sum of the
// squares of what they put out.
template <class Values>
struct KLanes {
    Values v1, v2, v3, v4, squares;
};

// Where the lanes find their samples: adjacent channels of interleaved
// frames (one channel, or a pair), two streams of one channel each, or two
// streams of two interleaved channels each.
struct InterleavedOne {
    const double* x;
    int64_t channels;
};
struct InterleavedPair {
    const double* x;
    int64_t channels;
};
struct StreamPair {
    const double* x[2];
};
struct StereoStreamPair {
    const double* x[2];
};

// The AVX2 forms of KWeightLanes for two and four lanes (run only where
// simd::Widest() says the processor has AVX2).
void KWeightAvx2(const KWeighting& k, InterleavedPair x, KLanes<KPair>& lanes, int64_t frames);
void KWeightAvx2(const KWeighting& k, StreamPair x, KLanes<KPair>& lanes, int64_t frames);
void KWeightAvx2(const KWeighting& k, StereoStreamPair x, KLanes<KQuad>& lanes, int64_t frames);

// In an anonymous namespace, so that each including unit has copies of its
// own, built for its own instruction set: the linker can never take an
// AVX2 copy for the baseline's.
namespace {

// (Loaded into a reference: a 256-bit value returned by value would change
// the calling convention between the forms.)
inline void LoadFrame(InterleavedOne f, int64_t i, double& v) { v = f.x[i * f.channels]; }
inline void LoadFrame(InterleavedPair f, int64_t i, KPair& v) { std::memcpy(&v, f.x + i * f.channels, sizeof v); }
inline void LoadFrame(StreamPair f, int64_t i, KPair& v) { v = KPair{f.x[0][i], f.x[1][i]}; }
inline void LoadFrame(StereoStreamPair f, int64_t i, KQuad& v) {
    v = KQuad{f.x[0][2 * i], f.x[0][2 * i + 1], f.x[1][2 * i], f.x[1][2 * i + 1]};
}

// The lanes' recursions are independent, so the processor overlaps them.
template <class Values, class Frames>
[[gnu::always_inline]] inline void KWeightLanes(const KWeighting& k, Frames x, KLanes<Values>& lanes,
                                                int64_t frames) {
    const double b0 = k.b[0], b1 = k.b[1], b2 = k.b[2], b3 = k.b[3], b4 = k.b[4];
    const double a1 = k.a[1], a2 = k.a[2], a3 = k.a[3], a4 = k.a[4];
    Values v1 = lanes.v1, v2 = lanes.v2, v3 = lanes.v3, v4 = lanes.v4, squares = lanes.squares;
    // Unrolled so that the delay line's shift is a renaming of registers.
#pragma GCC unroll 4
    for (int64_t i = 0; i < frames; ++i) {
        // The older terms first: only the last one waits for v1.
        Values in;
        LoadFrame(x, i, in);
        const Values v0 = in - a4 * v4 - a3 * v3 - a2 * v2 - a1 * v1;
        const Values y = b0 * v0 + b1 * v1 + b2 * v2 + b3 * v3 + b4 * v4;
        squares += y * y;
        v4 = v3;
        v3 = v2;
        v2 = v1;
        v1 = v0;
    }
    lanes = {v1, v2, v3, v4, squares};
}

} // namespace
} // namespace limiter_tool
