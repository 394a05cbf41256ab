// The stereo split and join, compiled for AVX2.
#include <immintrin.h>

#include "tools/limiter/stereo_split.h"

namespace limiter_tool {
namespace {

// The order of four doubles that puts lanes 1 and 2 the other way round:
// between [a0 a2 a1 a3] and [a0 a1 a2 a3].
constexpr int SwapMiddle = 0xD8;
constexpr int32_t FramesAtOnce = 4;

} // namespace

void SplitStereoAvx2(const double* frames, double* left, double* right, int32_t count) noexcept {
    int32_t i = 0;
    for (; i + FramesAtOnce <= count; i += FramesAtOnce) {
        const __m256d first = _mm256_loadu_pd(frames + 2 * i);      // L0 R0 L1 R1
        const __m256d second = _mm256_loadu_pd(frames + 2 * i + 4); // L2 R2 L3 R3
        _mm256_storeu_pd(left + i, _mm256_permute4x64_pd(_mm256_unpacklo_pd(first, second), SwapMiddle));
        _mm256_storeu_pd(right + i, _mm256_permute4x64_pd(_mm256_unpackhi_pd(first, second), SwapMiddle));
    }
    for (; i < count; ++i) {
        left[i] = frames[2 * i];
        right[i] = frames[2 * i + 1];
    }
}

void JoinStereoAvx2(const double* left, const double* right, double* frames, int32_t count) noexcept {
    int32_t i = 0;
    for (; i + FramesAtOnce <= count; i += FramesAtOnce) {
        const __m256d l = _mm256_permute4x64_pd(_mm256_loadu_pd(left + i), SwapMiddle);   // L0 L2 L1 L3
        const __m256d r = _mm256_permute4x64_pd(_mm256_loadu_pd(right + i), SwapMiddle);  // R0 R2 R1 R3
        _mm256_storeu_pd(frames + 2 * i, _mm256_unpacklo_pd(l, r));
        _mm256_storeu_pd(frames + 2 * i + 4, _mm256_unpackhi_pd(l, r));
    }
    for (; i < count; ++i) {
        frames[2 * i] = left[i];
        frames[2 * i + 1] = right[i];
    }
}

} // namespace limiter_tool
