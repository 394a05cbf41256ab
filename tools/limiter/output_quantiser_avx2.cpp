// The output quantiser's four-lane form, compiled for AVX2.
#include "tools/limiter/output_quantiser.h"

namespace limiter_tool {

// The step stays at its default of 1 here. The return value is a multiple of four, so up to three
// samples at the end are not written.
int64_t QuantiseAvx2(const double* in, double* steps, int64_t count, const QuantiseLevels& levels, int64_t& clipped) {
    return QuantiseLanes<4>(in, steps, count, levels, clipped);
}

// Each whole step is multiplied by `step` after clipping, still as a 32-bit integer.
int64_t QuantiseAvx2(const double* in, int32_t* out, int64_t count, const QuantiseLevels& levels, int64_t& clipped,
                     int32_t step) {
    return QuantiseLanes<4>(in, out, count, levels, clipped, step);
}

int64_t QuantiseAvx2(const double* in, int16_t* out, int64_t count, const QuantiseLevels& levels, int64_t& clipped,
                     int32_t step) {
    return QuantiseLanes<4>(in, out, count, levels, clipped, step);
}

} // namespace limiter_tool
