// The widening of 16-bit samples, compiled for AVX2.
#include <immintrin.h>

#include "tools/limiter/pcm_widening.h"

namespace limiter_tool {
namespace {

constexpr int64_t SamplesAtOnce = 8;

} // namespace

void WidenShortsAvx2(const int16_t* in, double* out, int64_t count, double scale) noexcept {
    const __m256d factor = _mm256_set1_pd(scale);
    int64_t i = 0;
    for (; i + SamplesAtOnce <= count; i += SamplesAtOnce) {
        // The load accepts any alignment; sign extension keeps negative samples negative.
        const __m256i wide = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
        const __m256d low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(wide));
        const __m256d high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(wide, 1));
        _mm256_storeu_pd(out + i, _mm256_mul_pd(low, factor));
        // Eight integers fill two vectors of four doubles, so the upper half lands four places
        // further on.
        _mm256_storeu_pd(out + i + SamplesAtOnce / 2, _mm256_mul_pd(high, factor));
    }
    // Up to seven samples remain: of 19, the loop above takes 16 and this one 3.
    for (; i < count; ++i) out[i] = in[i] * scale;
}

} // namespace limiter_tool
