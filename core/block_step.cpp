// The block step: one staged block in, the next output block out.
//
// Frames are two blocks long and hop by one block under a triangular
// window whose halves sum to one, so a constant gain per frame becomes a
// gain that moves linearly across each block. Frames wait lookaheadFrames_
// slots in a ring. The peak is measured here for either gain law; the laws
// are in classic_step.cpp and transparent_step.cpp.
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
        for (int32_t c = 0; c < channels_; ++c) KeepInWorkingRange(channel_[c].inputBlock, n, inputFactor);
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

double Limiter::gainReductionDb() const noexcept {
    const double gain = lastOutputGain_;
    if (!(gain < 1.0)) return 0.0;
    // A muted frame (gain 0) is the most reduction there is, never none.
    if (!(gain > MinimumReportedGain)) return MaximumReportedReductionDb;
    return -DbPerDecade * Log10(gain);
}

} // namespace limiter_core
