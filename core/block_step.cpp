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
#include <cmath>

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
    static constexpr BlockIo staged{};
    if (gainLaw_ == GainLaw::Classic) return stepClassicBlock<false>(staged);
    stepTransparentBlock<false>(staged);
}

void Limiter::stepBlock(const BlockIo& io) noexcept {
    if (gainLaw_ == GainLaw::Classic) return stepClassicBlock<true>(io);
    stepTransparentBlock<true>(io);
}

template <bool CallerIo>
[[gnu::noinline]] void Limiter::stepTransparentBlock(const BlockIo& io) noexcept {
    const int32_t n = blockLength_;
    const int32_t l = lookaheadFrames_;
    const int32_t oldestIndex = queueHead_;
    // Kept in locals across the vector calls, which could otherwise write
    // any member.
    Channel* const channels = channel_;
    const int32_t channelCount = channels_;
    const size_t frame = static_cast<size_t>(frameLength_);
    const size_t newestAt = static_cast<size_t>(ringIndex(l - 1)) * frame;
    const size_t oldestAt = static_cast<size_t>(oldestIndex) * frame;
    const double* const window = window_;

    // Each channel's newest frame is its previous block and this one, not
    // yet windowed; the peak is taken over both halves of every channel,
    // the previous block's as it was measured a step ago: its first sample
    // if that is a NaN (a frame's peak that never wins the comparison, so
    // one channel's NaN cannot hide another channel's level), else the
    // largest magnitude that is not a NaN.
    const bool callerInput = CallerIo && io.in != nullptr;
    const double inputFactor = blockInputFactor(callerInput);
    double peak = 0.0;
    double pointPeak = 0.0;
    // A call per channel: unrolling would only add the loop's set-up.
#pragma GCC unroll 1
    for (int32_t c = 0; c < channelCount; ++c) {
        Channel& ch = channels[c];
        const double frameScale = delayForTruePeak(c, inputFactor, pointPeak);
        // The previous block and this one, scaled, measured and then
        // windowed; the scaled block is kept in place and as the next
        // frame's first half (a copy, not a swap of the two arrays: a run
        // that stages nothing, a pin format without samples, steps the
        // same scaled block again).
        const double first = ch.previousBlock[0];
        double largest = 0.0;
        const double* const source = callerInput ? io.in[c] + io.inAt : ch.inputBlock;
        VecScaleIntoFrame(source, frameScale, ch.inputBlock, ch.previousBlock, window, ch.queue + newestAt, n,
                          &largest);
        const double channelPeak = ch.previousStartsNaN ? std::fabs(first)
                                   : largest > ch.previousLargest ? largest
                                                                  : ch.previousLargest;
        if (channelPeak > peak) peak = channelPeak;
        transparent_.measure(c, channelPeak);
        ch.previousLargest = largest;
        ch.previousStartsNaN = ch.previousBlock[0] != ch.previousBlock[0];
    }
    peak = withFramePoints(peak, pointPeak);

    applyTransparentGain(peak);

    // Overlap-add: the oldest frame's first half, at the gain the law left
    // it at, meets the previous tail. The law flags no frame (only the
    // classic law does), so every frame goes out at the gain it carries.
    const double carried = frameReduced_[oldestIndex] != 0 ? frameGain_[oldestIndex] : 1.0;
    // The oldest slot becomes the newest, which the next block step
    // overwrites whole before anything reads it.
    frameReduced_[oldestIndex] = 0;
    frameGain_[oldestIndex] = 1.0;
    queueHead_ = ringIndex(1);
    if constexpr (CallerIo) handOutStaged(io);
    const double outputScale = outputScale_;
#pragma GCC unroll 1
    for (int32_t c = 0; c < channelCount; ++c) {
        Channel& ch = channels[c];
        double* const to = CallerIo && io.emit != nullptr ? io.emit[c] + io.emitAt : ch.outputBlock;
        VecOverlapAdd(ch.queue + oldestAt, carried, ch.overlapTail, outputScale, to, n);
    }
}

template void Limiter::stepTransparentBlock<false>(const BlockIo&) noexcept;
template void Limiter::stepTransparentBlock<true>(const BlockIo&) noexcept;

double Limiter::gainReductionDb() const noexcept {
    const double gain = lastOutputGain_;
    if (!(gain < 1.0)) return 0.0;
    // A muted frame (gain 0) is the most reduction there is, never none.
    if (!(gain > MinimumReportedGain)) return MaximumReportedReductionDb;
    return -DbPerDecade * Log10(gain);
}

} // namespace limiter_core
