// The transparent law's half of the block step (see transparent_gain.h).
//
// The queued frames stay as they were measured; each leaves the queue
// multiplied by the gain the law settles on for it, so later frames can
// still lower the gain of earlier ones while they wait.
#include "core/frame_demand.h"
#include "core/limiter.h"
#include "vector/vector_ops.h"

namespace limiter_core {

// Where the law's envelope lifts it, it may plan the newest frame above what
// its peak asks for, as far as every sample stays under the ceiling: its
// first block comes out as its windowed samples at its gain plus the frame
// before's at that frame's planned gain (which can only fall from here), its
// second block is held under the ceiling by this frame and the next both
// staying under what that block's peak asks for. A rising envelope's crest
// in the first block then no longer pins the frame's gain point, up to a
// block later, to the crest's gain. Brickwall sample peaks only: a true
// peak or a ratio asks for what samples alone do not show.
double Limiter::allowedGain(double required, double peak) const noexcept {
    const int32_t n = blockLength_;
    const int32_t l = lookaheadFrames_;
    if (!(required < 1.0) || bypass_ || !brickwall_ || truePeak_ || l < 2)
        return required;
    // Under the threshold by a margin of a few roundings of the overlap-add.
    const double ceiling = required * peak * (1.0 - AllowedGainMargin);
    const double before = transparent_.lastPlannedGain();
    double allowed = 1.0;
    for (int32_t c = 0; c < channels_; ++c) {
        const double* newest = slot(channel_[c], l - 1);
        const double* previous = slot(channel_[c], l - 2) + n;
        const double* block = channel_[c].inputBlock;
        for (int32_t i = 0; i < n; ++i) {
            const double a = newest[i] < 0.0 ? -newest[i] : newest[i];
            const double b = previous[i] < 0.0 ? -previous[i] : previous[i];
            const double room = ceiling - before * b;
            // Where the window gives this frame no weight, the sample is the
            // frame before's alone, which that frame's own step held under
            // the ceiling: no room left there asks nothing of this frame.
            if (!(room > 0.0)) {
                if (a != 0.0) return required;
            } else if (a * allowed > room) {
                allowed = room / a;
            }
            const double x = block[i] < 0.0 ? -block[i] : block[i];
            if (x * allowed > ceiling) allowed = ceiling / x;
        }
    }
    return allowed > required ? allowed : required;
}

void Limiter::applyTransparentGain(double peak) noexcept {
    // Bypassed frames are not judged: they ask for no reduction, and the
    // gains already planned for the queue carry on.
    // A peak under quietPeak_ is under the threshold whatever the rounding
    // of its level: no logarithm for it.
    double required = bypass_ || peak < quietPeak_ ? 1.0 : DemandFor(peak, thresholdDb_, brickwall_, ratio_).gain;
    // A frame over asks for the crest its tone reaches between the samples.
    // A true peak already reads between the samples; the blocks the law
    // sees are then delayed from those measured.
    const bool readCrest = required < 1.0 && !truePeak_;
    const double crestPeak = readCrest ? peak : 0.0;
    // Each channel's newest block was measured as it joined the frame.
    for (int32_t c = 0; c < channels_; ++c)
        transparent_.observe(c, channel_[c].inputBlock, blockLength_, crestPeak, channel_[c].previousLargest);
    if (readCrest) {
        const double crest = transparent_.crestEstimate(peak);
        if (crest > peak) {
            // The brickwall asks for the threshold over the peak.
            required = brickwall_ ? required * (peak / crest) : DemandFor(crest, thresholdDb_, brickwall_, ratio_).gain;
            peak = crest;
        }
    }
    transparent_.endBlock();
    transparent_.admit(required, !bypass_);
    // Only a frame that the envelope lifts may be planned over its own gain.
    const double allowed = transparent_.liftsNewest() ? allowedGain(required, peak) : required;
    const double gain = transparent_.step(allowed, releaseLength_);
    // The oldest frame goes out at its gain in the overlap-add, which
    // scales both its halves there (the frame is read nowhere else before).
    if (gain != 1.0) {
        frameReduced_[queueHead_] = 1;
        frameGain_[queueHead_] = gain;
    }
    lastOutputGain_ = gain;
}

} // namespace limiter_core
