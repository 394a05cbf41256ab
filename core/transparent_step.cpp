// The transparent law's half of the block step (see transparent_gain.h).
//
// The queued frames stay as they were measured; each leaves the queue
// multiplied by the gain the law settles on for it, so later frames can
// still lower the gain of earlier ones while they wait.
#include "core/frame_demand.h"
#include "core/limiter.h"
#include "vector/vector_ops.h"

namespace limiter_core {

void Limiter::applyTransparentGain(double peak) noexcept {
    // Bypassed frames are not judged: they ask for no reduction, and the
    // gains already planned for the queue carry on.
    const double required = bypass_ ? 1.0 : DemandFor(peak, thresholdDb_, brickwall_, ratio_).gain;
    // The release allows one full scale of rise per release time. Between
    // two frames' gains the window moves the gain over blockLength_ - 1
    // sample steps (its weights run from 0 to 1 inclusive); with no release
    // samples the gain may jump back.
    const double risePerFrame =
        releaseLength_ > 0 ? static_cast<double>(blockLength_ - 1) / static_cast<double>(releaseLength_) : 1.0;
    for (int32_t c = 0; c < channels_; ++c) transparent_.observe(c, channel_[c].inputBlock, blockLength_);
    const double gain = transparent_.step(required, bypass_ ? 0.0 : peak, risePerFrame);
    if (gain != 1.0)
        for (int32_t c = 0; c < channels_; ++c) VecMulConstInPlace(gain, slot(channel_[c], 0), frameLength_);
    lastOutputGain_ = gain;
}

} // namespace limiter_core
