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
        PACKED_ORDERED("mulpd", a, b);
        return a;
    }
    PACKED_STEP Reg Add(Reg a, Reg b) {
        PACKED_ORDERED("addpd", a, b);
        return a;
    }
    PACKED_STEP Reg Magnitude(Reg a) {
        return _mm256_and_pd(a, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff)));
    }
    PACKED_STEP Reg Larger(Reg x, Reg m) { return _mm256_max_pd(x, m); }
    PACKED_STEP double Largest(Reg m) {
        return Pair::Largest(_mm_max_pd(_mm256_castpd256_pd128(m), _mm256_extractf128_pd(m, 1)));
    }

    static constexpr int32_t intLanes = 8;
    PACKED_STEP void FillInts(int32_t* p, int32_t v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_set1_epi32(v));
    }

    PACKED_STEP __m128i Truncate4(const double* p) { return _mm256_cvttpd_epi32(_mm256_loadu_pd(p)); }
    PACKED_STEP void Widen4(__m128i v, double* p) { _mm256_storeu_pd(p, _mm256_cvtepi32_pd(v)); }
};

} // namespace packed
} // namespace

namespace vec_avx2 {

const VecForms forms = packed::Forms<packed::Quad, packed::Pair>::table;

} // namespace vec_avx2
