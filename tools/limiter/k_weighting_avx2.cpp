// The K-weighting's two- and four-lane forms, compiled for AVX2.
#include "tools/limiter/k_weighting_lanes.h"

namespace limiter_tool {

void KWeightAvx2(const KWeighting& k, InterleavedPair x, KLanes<KPair>& lanes, int64_t frames) {
    KWeightLanes(k, x, lanes, frames);
}

void KWeightAvx2(const KWeighting& k, StreamPair x, KLanes<KPair>& lanes, int64_t frames) {
    KWeightLanes(k, x, lanes, frames);
}

void KWeightAvx2(const KWeighting& k, StereoStreamPair x, KLanes<KQuad>& lanes, int64_t frames) {
    KWeightLanes(k, x, lanes, frames);
}

} // namespace limiter_tool
