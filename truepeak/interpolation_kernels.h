// The forms of the interpolator's kernels: one per instruction set
// (simd::Form), each built in its own unit over the same loops
// (interpolation_kernel_loops.h), every form with the same result bits.
#pragma once

#include <cstddef>

#include "simd/instruction_set.h"
#include "truepeak/interpolation_filter.h"

namespace true_peak {

// The largest magnitude among the interpolated points of `points` samples,
// the oldest of its history first; `incoming`, unless null, is converted
// into the buffer after the history first.
using Kernel = float (*)(const double* incoming, float* oldest, std::size_t points) noexcept;

// Narrows `count` samples, `stride` apart, into `to`, and writes the largest
// magnitude of each run of `run` of them (the last may be shorter; a NaN
// never counts, as with std::max) to `peaks`: the samples read once, both
// to judge each run and to measure it.
using Stage = void (*)(const double* samples, std::size_t stride, float* to, std::size_t count, std::size_t run,
                       double* peaks) noexcept;

// The detector's filter: 4x at every rate.
inline constexpr int WideFactor = 4;
using WideFilter = InterpolationFilter<WideFactor, WideShape>;

// One form's kernel for each filter the interpolator runs.
struct Kernels {
    Kernel meter4;        // the meter's filter at 4x
    Kernel meter2;        // the meter's filter at 2x
    Kernel wideAndMeter4; // the detector's filter beside the meter's at 4x
    Kernel wideAndMeter2; // the detector's filter beside the meter's at 2x
    Kernel wide;          // the detector's filter alone
    Stage stage;          // a piece's samples into the buffer, and its runs' largest magnitudes
};

// The kernels of a form; on a build without it (the AVX2 form elsewhere
// than x86) the portable ones. Run them only where simd::Runs(form).
const Kernels& KernelsFor(simd::Form form) noexcept;

} // namespace true_peak
