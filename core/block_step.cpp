// The block step: one staged block in, the next output block out.
//
// Frames are two blocks long and hop by one block under a triangular
// window whose halves sum to one, so a constant gain per frame becomes a
// gain that moves linearly across each block. Frames wait lookaheadFrames_
// slots in a ring. The transparent law's step is here: it changes queued
// frames in place and keeps them whole, its gains are in
// transparent_step.cpp. The classic law queues blocks rather than frames
// and has its whole step in classic_step.cpp; the parts both steps begin
// with are in block_parts.h.
//
// Runs inside process(): allocates nothing, calls nothing outside the
// vector library and the repeatable math. Every channel's samples go
// through the same operations in the same order as a single channel's, so
// one channel gives exactly the module's bits.
#include "core/block_parts.h"
#include "core/frame_demand.h"
#include "core/limiter.h"
#include "core/repeatable_math.h"
#include "vector/vector_ops.h"

namespace limiter_core {
double* Limiter::slot(const Channel& ch, int32_t age) const noexcept {
    return ch.queue + static_cast<size_t>(ringIndex(age)) * static_cast<size_t>(frameLength_);
}

void Limiter::stepBlock() noexcept {
    if (gainLaw_ == GainLaw::Classic) return stepClassicBlock();
    stepTransparentBlock();
}

[[gnu::noinline]] void Limiter::stepTransparentBlock() noexcept {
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

double Limiter::gainReductionDb() const noexcept {
    const double gain = lastOutputGain_;
    if (!(gain < 1.0)) return 0.0;
    // A muted frame (gain 0) is the most reduction there is, never none.
    if (!(gain > MinimumReportedGain)) return MaximumReportedReductionDb;
    return -DbPerDecade * Log10(gain);
}

} // namespace limiter_core
