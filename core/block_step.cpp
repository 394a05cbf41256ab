// The block step: one staged block in, the next output block out.
//
// Frames are two blocks long and hop by one block under a triangular
// window whose halves sum to one, so a constant gain per frame becomes a
// gain that moves linearly across each block. Frames wait lookaheadFrames_
// slots in a ring. The peak is measured here for either gain law; the laws
// are in classic_step.cpp and transparent_step.cpp.
//
// The classic law only ever multiplies a frame by its one gain (or fades
// it) as it goes out, so its queue holds each block once, scaled, and a
// frame is its two blocks, windowed on the way out: the block leaving now
// is the first half of the oldest frame and the second half of the frame
// that left before it, both made in one pass, the later one at the gain
// that frame went out at. Every sample gets the same operations in the
// same order as in a queue of windowed frames, so the bits are the same.
// The transparent law changes queued frames in place and keeps them whole.
//
// Runs inside process(): allocates nothing, calls nothing outside the
// vector library and the repeatable math. Every channel's samples go
// through the same operations in the same order as a single channel's, so
// one channel gives exactly the module's bits.
#include <cstring>

#include "core/finite_input.h"
#include "core/frame_demand.h"
#include "core/limiter.h"
#include "core/repeatable_math.h"
#include "vector/vector_ops.h"

namespace limiter_core {
double* Limiter::slot(const Channel& ch, int32_t age) const noexcept {
    return ch.queue + static_cast<size_t>(ringIndex(age)) * static_cast<size_t>(frameLength_);
}

double Limiter::blockInputFactor() noexcept {
    const double inputFactor = bypass_ ? inputScale_ : inputGain_ * inputScale_;
    if (silenceNonFinite_)
        for (int32_t c = 0; c < channels_; ++c) KeepInWorkingRange(channel_[c].inputBlock, blockLength_, inputFactor);
    return inputFactor;
}

double Limiter::delayForTruePeak(int32_t c, double inputFactor, double& pointPeak) noexcept {
    if (!truePeak_) return inputFactor;
    double* const block = channel_[c].inputBlock;
    VecMulConstInPlace(inputFactor, block, blockLength_);
    // From here on the block is the delayed one, whose points are known.
    const double channelPoints = truePeakDetector_.delayAndMeasure(c, block, blockLength_);
    if (channelPoints > pointPeak) pointPeak = channelPoints;
    return 1.0;
}

double Limiter::withFramePoints(double peak, double pointPeak) noexcept {
    if (!truePeak_) return peak;
    // The frame's points: those of the previous block and of this one.
    const double framePoints = pointPeak > previousPointPeak_ ? pointPeak : previousPointPeak_;
    previousPointPeak_ = pointPeak;
    return framePoints > peak ? framePoints : peak;
}

void Limiter::stepBlock() noexcept {
    if (gainLaw_ == GainLaw::Classic) return stepClassicBlock();
    const int32_t n = blockLength_;
    const int32_t l = lookaheadFrames_;
    const int32_t oldestIndex = queueHead_;

    // Each channel's newest frame is its previous block and this one, not
    // yet windowed; the peak is taken over both halves of every channel.
    // A NaN peak never wins the comparison, so one channel's NaN cannot
    // hide another channel's level.
    const double inputFactor = blockInputFactor();
    double peak = 0.0;
    double pointPeak = 0.0;
    for (int32_t c = 0; c < channels_; ++c) {
        Channel& ch = channel_[c];
        const double frameScale = delayForTruePeak(c, inputFactor, pointPeak);
        // The previous block and this one, scaled, measured and then
        // windowed; the scaled block is kept in place and as the next
        // frame's first half (a copy, not a swap of the two arrays: a run
        // that stages nothing, a pin format without samples, steps the
        // same scaled block again).
        double channelPeak = 0.0;
        VecScaleIntoFrame(frameScale, ch.inputBlock, ch.previousBlock, window_, slot(ch, l - 1), n, &channelPeak);
        if (channelPeak > peak) peak = channelPeak;
        transparent_.measure(c, channelPeak);
    }
    peak = withFramePoints(peak, pointPeak);

    applyTransparentGain(peak);

    // Overlap-add: the oldest frame's first half, at the gain the law left
    // it at, meets the previous tail. The law flags no frame (only the
    // classic law does), so every frame goes out at the gain it carries.
    const double carried = frameReduced_[oldestIndex] != 0 ? frameGain_[oldestIndex] : 1.0;
    for (int32_t c = 0; c < channels_; ++c) {
        Channel& ch = channel_[c];
        VecOverlapAdd(slot(ch, 0), carried, ch.overlapTail, outputScale_, ch.outputBlock, n);
    }

    // The oldest slot becomes the newest, which the next block step
    // overwrites whole before anything reads it.
    frameReduced_[oldestIndex] = 0;
    frameGain_[oldestIndex] = 1.0;
    queueHead_ = ringIndex(1);
}

namespace {

// The ring of lookaheadFrames + 1 blocks: the oldest frame's first block
// and every block after it.
int32_t NextSlot(int32_t slot, int32_t slots) { return slot + 1 == slots ? 0 : slot + 1; }

} // namespace

double* Limiter::queuedBlock(const Channel& ch, int32_t slot) const noexcept {
    return ch.queue + static_cast<size_t>(slot) * static_cast<size_t>(blockLength_);
}

VecHalfGain Limiter::laterHalf(int32_t leaving) const noexcept {
    // The frame before the queue's first block after a restart is one of
    // the dropped, silent frames: its second half is +0.0 whatever the
    // block (gain 0 gives +0.0).
    if (leaving == silentTailSlot_) return VecHalfGain{nullptr, nullptr, 1.0, 0.0, 0};
    const PendingTail& t = pendingTail_;
    if (t.faded <= 0) return VecHalfGain{nullptr, nullptr, t.fadeGain, t.gain, 0};
    return VecHalfGain{releaseRamp_ + t.from, releaseRampComplement_ + t.from, t.fadeGain, t.gain, t.faded};
}

void Limiter::stepClassicBlock() noexcept {
    const int32_t n = blockLength_;
    const int32_t slots = lookaheadFrames_ + 1;
    const int32_t oldestIndex = queueHead_;

    // A block the frame queue held (after a restart, or from the other
    // law) joins the ring as the newest, measured as any queued block.
    if (previousHeld_) {
        for (int32_t c = 0; c < channels_; ++c) {
            Channel& ch = channel_[c];
            VecScaleIntoBlock(1.0, ch.previousBlock, queuedBlock(ch, blockNewest_), n, &ch.previousLargest);
            ch.previousStartsNaN = ch.previousBlock[0] != ch.previousBlock[0];
        }
        previousHeld_ = false;
    }
    const int32_t newest = NextSlot(blockNewest_, slots);
    const int32_t leaving = NextSlot(newest, slots);

    // The frame's peak over both its blocks, as a frame's magnitudes give
    // it: its first sample if that is a NaN (which never wins among the
    // channels), else the largest that is not a NaN.
    const double inputFactor = blockInputFactor();
    double peak = 0.0;
    double pointPeak = 0.0;
    for (int32_t c = 0; c < channels_; ++c) {
        Channel& ch = channel_[c];
        const double blockScale = delayForTruePeak(c, inputFactor, pointPeak);
        // The scaled block stays in place too: a run that stages nothing (a
        // pin format without samples) steps the same scaled block again.
        double* const block = queuedBlock(ch, newest);
        double largest = 0.0;
        VecScaleIntoBlock(blockScale, ch.inputBlock, block, n, &largest);
        if (!ch.previousStartsNaN) {
            const double channelPeak = largest > ch.previousLargest ? largest : ch.previousLargest;
            if (channelPeak > peak) peak = channelPeak;
        }
        ch.previousLargest = largest;
        ch.previousStartsNaN = block[0] != block[0];
    }
    blockNewest_ = newest;
    peak = withFramePoints(peak, pointPeak);

    const ReleaseFade fade = applyClassicGain(peak);

    // The oldest frame's first half at the gain it was flagged with, or
    // faded where a release is in progress (a frame with a gain never
    // fades), meets the second half of the frame before.
    const double carried = frameReduced_[oldestIndex] != 0 ? frameGain_[oldestIndex] : 1.0;
    VecHalfGain first{nullptr, nullptr, 1.0, carried, 0};
    if (fade.length > 0)
        first = {releaseRamp_ + fade.from, releaseRampComplement_ + fade.from, releaseGain_, 1.0,
                 fade.length < n ? fade.length : n};
    const VecHalfGain later = laterHalf(leaving);
    if (leaving == silentTailSlot_) silentTailSlot_ = -1;
    for (int32_t c = 0; c < channels_; ++c) {
        Channel& ch = channel_[c];
        VecWindowOverlapAdd(queuedBlock(ch, leaving), window_, first, tailHeld_ ? nullptr : &later, ch.overlapTail,
                            outputScale_, ch.outputBlock, n);
    }
    tailHeld_ = false;
    // This frame's second half leaves with the next block.
    if (fade.length > n)
        pendingTail_ = {fade.length - n, fade.from + n, releaseGain_, 1.0};
    else
        pendingTail_ = {0, 0, 1.0, fade.length > 0 ? 1.0 : carried};

    frameReduced_[oldestIndex] = 0;
    frameGain_[oldestIndex] = 1.0;
    queueHead_ = ringIndex(1);
}

void Limiter::holdClassicQueue() noexcept {
    if (previousHeld_ && tailHeld_) return;
    // Without the arrays there is nothing to hold; they come back cleared.
    if (blockArraysPresent() && queuePresent() && releaseRamp_ != nullptr && releaseRampComplement_ != nullptr) {
        const int32_t n = blockLength_;
        if (!tailHeld_) {
            const int32_t leaving = NextSlot(NextSlot(blockNewest_, lookaheadFrames_ + 1), lookaheadFrames_ + 1);
            const VecHalfGain later = laterHalf(leaving);
            for (int32_t c = 0; c < channels_; ++c) {
                Channel& ch = channel_[c];
                VecWindowedHalf(queuedBlock(ch, leaving), window_ + n, later, ch.overlapTail, n);
            }
        }
        if (!previousHeld_)
            for (int32_t c = 0; c < channels_; ++c) {
                Channel& ch = channel_[c];
                std::memcpy(ch.previousBlock, queuedBlock(ch, blockNewest_), static_cast<size_t>(n) * sizeof(double));
            }
    }
    previousHeld_ = true;
    tailHeld_ = true;
}

double Limiter::gainReductionDb() const noexcept {
    const double gain = lastOutputGain_;
    if (!(gain < 1.0)) return 0.0;
    // A muted frame (gain 0) is the most reduction there is, never none.
    if (!(gain > MinimumReportedGain)) return MaximumReportedReductionDb;
    return -DbPerDecade * Log10(gain);
}

} // namespace limiter_core
