// The 256-bit form: four doubles per instruction. This unit alone is
// compiled for AVX2 (vector/CMakeLists.txt); the rest of the build stays
// at its baseline, and vecVariantIndex picks this form only where the
// processor runs it.
#include <immintrin.h>

#include "vector/packed_forms.h"

namespace {
namespace packed {

// Four doubles in a 256-bit register.
struct Quad {
    using Reg = __m256d;
    static constexpr int32_t lanes = 4;
    PACKED_STEP Reg Load(const double* p) { return _mm256_loadu_pd(p); }
    PACKED_STEP void Store(double* p, Reg v) { _mm256_storeu_pd(p, v); }
    PACKED_STEP Reg Splat(double c) { return _mm256_set1_pd(c); }
    PACKED_STEP Reg Mul(Reg a, Reg b) {
        PACKED_ORDERED_APART("mulpd", a, b);
        return a;
    }
    PACKED_STEP Reg Add(Reg a, Reg b) {
        PACKED_ORDERED_APART("addpd", a, b);
        return a;
    }
    PACKED_STEP Reg Magnitude(Reg a) {
        return _mm256_and_pd(a, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff)));
    }
    PACKED_STEP Reg Larger(Reg x, Reg m) { return _mm256_max_pd(x, m); }
    PACKED_STEP double Largest(Reg m) {
        return Pair::Largest(_mm_max_pd(_mm256_castpd256_pd128(m), _mm256_extractf128_pd(m, 1)));
    }

    PACKED_STEP __m128i Truncate4(const double* p) { return _mm256_cvttpd_epi32(_mm256_loadu_pd(p)); }
    PACKED_STEP void Widen4(__m128i v, double* p) { _mm256_storeu_pd(p, _mm256_cvtepi32_pd(v)); }
    // Four narrow samples extended to 32 bits straight from memory (SSE4.1).
    static constexpr bool extendsFromMemory = true;
    PACKED_STEP __m128i ExtendInt16x4(const int16_t* p) {
        return _mm_cvtepi16_epi32(_mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(p))));
    }
    // Eight truncations' low 16 or 8 bits gathered by a byte shuffle
    // (SSSE3) rather than shifted into the range of a saturating pack.
    static constexpr bool gathersLowBits = true;
    PACKED_STEP void NarrowInt16x8(const double* src, int16_t* dst) {
        const __m128i low16 = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i a = _mm_shuffle_epi8(Truncate4(src), low16);
        const __m128i b = _mm_shuffle_epi8(Truncate4(src + 4), low16);
        _mm_storeu_si128(static_cast<__m128i*>(static_cast<void*>(dst)), _mm_unpacklo_epi64(a, b));
    }
    PACKED_STEP void NarrowUInt8x8(const double* src, uint8_t* dst) {
        const __m128i low8 = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i a = _mm_shuffle_epi8(Truncate4(src), low8);
        const __m128i b = _mm_shuffle_epi8(Truncate4(src + 4), low8);
        _mm_storel_epi64(static_cast<__m128i*>(static_cast<void*>(dst)), _mm_unpacklo_epi32(a, b));
    }
    PACKED_STEP __m128i ExtendUInt8x4(const uint8_t* p) {
        int32_t bytes;
        __builtin_memcpy(&bytes, p, sizeof bytes);
        return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes));
    }
};

} // namespace packed
} // namespace

namespace vec_avx2 {

const VecForms forms = packed::Forms<packed::Quad, packed::Pair>::table;

} // namespace vec_avx2
