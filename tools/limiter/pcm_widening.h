// A 16-bit file's samples widened to doubles at full scale 1.0, eight
// samples an instruction where the processor has AVX2 (a unit of its own,
// built for it; run only where simd::Widest() finds it). A 16-bit integer
// converts exactly and the scale is a power of two: every form gives the
// same doubles.
#pragma once

#include <cstdint>

namespace limiter_tool {

// out[i] = in[i] * scale for i in [0, count).
void WidenShortsAvx2(const int16_t* in, double* out, int64_t count, double scale) noexcept;

} // namespace limiter_tool
