// How one half of a frame leaves the queue at its gain, for the fused
// operations that window a queued block on its way out.
#pragma once

#include <cstdint>

// Elements [0, faded) fade from fadeGain as the fade operation does it
// (x * ramp + (x * fadeGain) * complement, element i of ramp and complement
// with element i of the half); the rest are multiplied by gain as
// mulConstInPlace does it (1: untouched, +-0: +0.0). ramp and complement
// need hold only the faded elements, and may be null where none fade.
struct VecHalfGain {
    const double* ramp = nullptr;
    const double* complement = nullptr;
    double fadeGain = 1.0;
    double gain = 1.0;
    int32_t faded = 0;
};
