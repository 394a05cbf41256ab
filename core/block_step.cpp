// The block step: one staged block in, the next output block out.
//
// Frames are two blocks long and hop by one block under a triangular
// window whose halves sum to one, so a constant gain per frame becomes a
// gain that moves linearly across each block. Frames wait lookaheadFrames_
// slots in a ring. The peak is measured here for either gain law; the
// classic law (below) hands the gain of a frame over the threshold back to
// every queued frame that has none yet, so the gain is down before the
// peak is out. The transparent law is in transparent_step.cpp.
//
// Runs inside process(): allocates nothing, calls nothing outside the
// vector library and the repeatable math. Every channel's samples go
// through the same operations in the same order as a single channel's, so
// one channel gives exactly the module's bits.
#include "core/finite_input.h"
#include "core/frame_demand.h"
#include "core/limiter.h"
#include "core/repeatable_math.h"
#include "vector/vector_ops.h"

namespace limiter_core {
int32_t Limiter::ringIndex(int32_t age) const noexcept {
    const int32_t k = queueHead_ + age;
    return k < lookaheadFrames_ ? k : k - lookaheadFrames_;
}

double* Limiter::slot(const Channel& ch, int32_t age) const noexcept {
    return ch.queue + static_cast<size_t>(ringIndex(age)) * static_cast<size_t>(frameLength_);
}

void Limiter::stepBlock() noexcept {
    const int32_t n = blockLength_;
    const int32_t l = lookaheadFrames_;
    const int32_t oldestIndex = queueHead_;

    // Into the working range, where 1.0 is 0 dB; bypass skips the input
    // gain. Each channel's newest frame is its previous block and this one,
    // not yet windowed; the peak is taken over both halves of every channel.
    // A NaN peak never wins the comparison, so one channel's NaN cannot
    // hide another channel's level.
    const double inputFactor = bypass_ ? inputScale_ : inputGain_ * inputScale_;
    if (silenceNonFinite_)
        for (int32_t c = 0; c < channels_; ++c) SilenceNonFinite(channel_[c].inputBlock, n);
    double peak = 0.0;
    double pointPeak = 0.0;
    for (int32_t c = 0; c < channels_; ++c) {
        Channel& ch = channel_[c];
        // The detector delays the scaled block in place, so then the
        // scaling comes first and the frame takes the block as it is.
        double frameScale = inputFactor;
        if (truePeak_) {
            VecMulConstInPlace(inputFactor, ch.inputBlock, n);
            // From here on the block is the delayed one, whose points are known.
            const double channelPoints = truePeakDetector_.delayAndMeasure(c, ch.inputBlock, n);
            if (channelPoints > pointPeak) pointPeak = channelPoints;
            frameScale = 1.0;
        }
        // The previous block and this one, scaled, measured and then
        // windowed; the scaled block is kept in place and as the next
        // frame's first half (a copy, not a swap of the two arrays: a run
        // that stages nothing, a pin format without samples, steps the
        // same scaled block again).
        double channelPeak = 0.0;
        VecScaleIntoFrame(frameScale, ch.inputBlock, ch.previousBlock, window_, slot(ch, l - 1), n, &channelPeak);
        if (channelPeak > peak) peak = channelPeak;
    }
    if (truePeak_) {
        // The frame's points: those of the previous block and of this one.
        const double framePoints = pointPeak > previousPointPeak_ ? pointPeak : previousPointPeak_;
        previousPointPeak_ = pointPeak;
        if (framePoints > peak) peak = framePoints;
    }

    ReleaseFade fade;
    if (gainLaw_ == GainLaw::Transparent)
        applyTransparentGain(peak);
    else
        fade = applyClassicGain(peak);

    // Overlap-add: the oldest frame's first half meets the previous tail,
    // at the gain the classic law flagged it with, or faded on the way
    // where a release is in progress (a frame with a gain never fades).
    const double carried = frameReduced_[oldestIndex] != 0 ? frameGain_[oldestIndex] : 1.0;
    for (int32_t c = 0; c < channels_; ++c) {
        Channel& ch = channel_[c];
        if (fade.length > 0)
            VecFadeOverlapAdd(releaseRamp_ + fade.from, releaseRampComplement_ + fade.from, releaseGain_, fade.length,
                              slot(ch, 0), ch.overlapTail, outputScale_, ch.outputBlock, n);
        else
            VecOverlapAdd(slot(ch, 0), carried, ch.overlapTail, outputScale_, ch.outputBlock, n);
    }

    // The oldest slot becomes the newest, which the next block step
    // overwrites whole before anything reads it.
    frameReduced_[oldestIndex] = 0;
    frameGain_[oldestIndex] = 1.0;
    queueHead_ = ringIndex(1);
}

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

double Limiter::gainReductionDb() const noexcept {
    const double gain = lastOutputGain_;
    if (!(gain < 1.0)) return 0.0;
    // A muted frame (gain 0) is the most reduction there is, never none.
    if (!(gain > MinimumReportedGain)) return MaximumReportedReductionDb;
    return -DbPerDecade * Log10(gain);
}

} // namespace limiter_core
