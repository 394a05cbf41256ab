/*
 * Builds a rising ramp from the smaller endpoint, mirrors it if the fade falls, then derives the
 * complement from the finished ramp.
 */
#include "core/release_ramp.h"

#include "vector/vector_ops.h"

void FillRamp(double* ramp, double* complement, int32_t elementCount, double startValue, double endValue) {
    if (elementCount == 0) {
        // Returning here also keeps a zero count out of the division below.
        ramp[0] = endValue;
        return;
    }
    const double low = startValue < endValue ? startValue : endValue;
    const double high = startValue > endValue ? startValue : endValue;
    const double step = (high - low) / elementCount;
    for (int32_t i = 0; i < elementCount; ++i) ramp[i] = i * step + low;
    // From 1 to 0 over 4 elements, 0, 0.25, 0.5, 0.75 becomes 1, 0.75, 0.5, 0.25.
    if (startValue > endValue) {
        // Mirror the rising ramp: low + high - r falls from startValue.
        VecMulConstInPlace(-1.0, ramp, elementCount);
        VecAddConstInPlace(startValue + endValue, ramp, elementCount);
    }
    VecMulConst(ramp, -1.0, complement, elementCount);
    VecAddConstInPlace(1.0, complement, elementCount);
}
