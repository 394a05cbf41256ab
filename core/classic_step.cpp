// The classic law's half of the block step: a frame over the threshold
// hands its gain back to every queued frame that has none yet, so the gain
// is down before the peak is out; after the last loud frame the gain
// returns to 1 along the release ramp.
#include "core/frame_demand.h"
#include "core/limiter.h"
#include "core/repeatable_math.h"
#include "vector/vector_ops.h"

namespace limiter_core {

Limiter::ReleaseFade Limiter::applyClassicGain(double peak) noexcept {
    ReleaseFade fade;
    const int32_t n = blockLength_;
    const int32_t f = frameLength_;
    const int32_t l = lookaheadFrames_;
    const int32_t oldestIndex = queueHead_;
    const int32_t newestIndex = ringIndex(l - 1);

    if (bypass_) {
        // Not judged: flags, limiting and the release stay as they are.
        frameGain_[newestIndex] = 1.0;
    } else {
        // Most frames of program material are under the threshold: they
        // are known to be without a logarithm.
        const FrameDemand demand =
            peak < quietPeak_ ? FrameDemand{false, 1.0} : DemandFor(peak, thresholdDb_, brickwall_, ratio_);
        if (demand.over) {
            limiting_ = 1;
            const double gain = demand.gain;
            releaseGain_ = gain;
            // A flagged frame carries its gain to the overlap-add, which
            // multiplies it in as the frame goes out: the one multiply a
            // frame's samples ever get from the law, so their bits are
            // those of a frame multiplied here.
            frameReduced_[newestIndex] = 1;
            frameGain_[newestIndex] = gain;
            // The flags are a run of ones at the oldest end followed by
            // zeros, so the first flagged slot ends the back-fill: every
            // older frame already carries a gain and keeps it.
            for (int32_t age = l - 2; age >= 0; --age) {
                const int32_t k = ringIndex(age);
                if (frameReduced_[k] != 0) break;
                frameReduced_[k] = 1;
                frameGain_[k] = gain;
            }
        } else {
            frameReduced_[newestIndex] = 0;
            frameGain_[newestIndex] = 1.0;
            if (limiting_ == 1) {
                releasePosition_ = 0; // arms the release
                limiting_ = 0;
            }
        }

        // Once the last frame with a gain has left, fade from releaseGain_
        // back to 1: oldest[i] * (g + (1 - g) * ramp[pos + i]).
        if (frameReduced_[oldestIndex] == 0 && releasePosition_ < releaseLength_) {
            const int32_t remaining = releaseLength_ - releasePosition_;
            const int32_t faded = remaining < f ? remaining : f;
            fade = {faded, releasePosition_};
            frameGain_[oldestIndex] =
                releaseGain_ + (1.0 - releaseGain_) * releaseRamp_[releasePosition_ + (faded - 1) / 2];
            // One block, not one frame: the next frame's first half covers
            // the same samples as this frame's second half and must read
            // the same ramp elements.
            releasePosition_ += n;
        }
    }
    lastOutputGain_ = frameGain_[oldestIndex];
    return fade;
}

} // namespace limiter_core
