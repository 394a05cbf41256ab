// The linear ramps of the release crossfade.
#pragma once

#include <cstdint>

// ramp[i] = startValue + i * (endValue - startValue) / elementCount and
// complement[i] = 1 - ramp[i], for i < elementCount: the last element stops
// one step short of endValue. With elementCount 0, ramp[0] = endValue and
// complement is not written. ramp has room for at least one element.
void FillRamp(double* ramp, double* complement, int32_t elementCount, double startValue, double endValue);
