// A stereo file's interleaved frames into the core's two staged channels
// and back: the common case of the render's channel split, four frames an
// instruction where the processor has AVX2 (a unit of its own, built for
// it; run only where simd::Widest() finds it). Pure moves: every form
// gives the same samples.
#pragma once

#include <cstdint>

namespace limiter_tool {

// Frames [0, count) of `frames` (left, right, left, ...) into left and right.
void SplitStereoAvx2(const double* frames, double* left, double* right, int32_t count) noexcept;
// left and right [0, count) interleaved into `frames`.
void JoinStereoAvx2(const double* left, const double* right, double* frames, int32_t count) noexcept;

} // namespace limiter_tool
