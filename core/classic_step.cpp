// The classic law's block step. A frame over the threshold hands its gain
// back to every queued frame that has none yet, so the gain is down before
// the peak is out; after the last loud frame the gain returns to 1 along
// the release ramp.
//
// The law only ever multiplies a frame by its one gain (or fades it) as it
// goes out, so its queue holds each block once, scaled, and a frame is its
// two blocks, windowed on the way out: the block leaving now is the first
// half of the oldest frame and the second half of the frame that left
// before it, both made in one pass, the later one at the gain that frame
// went out at. Every sample gets the same operations in the same order as
// in a queue of windowed frames, so the bits are the same.
//
// A block step runs every few dozen samples, so its own work counts per
// sample: the step keeps the limiter's members it reads in locals across
// its calls into the vector library, which could otherwise write any of
// them, and the gain decision is inlined into it.
#include <cstring>

#include "core/block_parts.h"
#include "core/frame_demand.h"
#include "core/limiter.h"
#include "vector/vector_ops.h"

namespace limiter_core {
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

inline Limiter::ReleaseFade Limiter::applyClassicGain(double peak) noexcept {
    ReleaseFade fade;
    int32_t* const reduced = frameReduced_;
    double* const gains = frameGain_;
    const int32_t oldestIndex = queueHead_;
    const int32_t newestIndex = ringIndex(lookaheadFrames_ - 1);

    if (bypass_) {
        // Not judged: flags, limiting and the release stay as they are.
        gains[newestIndex] = 1.0;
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
            reduced[newestIndex] = 1;
            gains[newestIndex] = gain;
            // The flags are a run of ones at the oldest end followed by
            // zeros, so the first flagged slot ends the back-fill: every
            // older frame already carries a gain and keeps it.
            for (int32_t age = lookaheadFrames_ - 2; age >= 0; --age) {
                const int32_t k = ringIndex(age);
                if (reduced[k] != 0) break;
                reduced[k] = 1;
                gains[k] = gain;
            }
        } else {
            reduced[newestIndex] = 0;
            gains[newestIndex] = 1.0;
            if (limiting_ == 1) {
                releasePosition_ = 0; // arms the release
                limiting_ = 0;
            }
        }

        // Once the last frame with a gain has left, fade from releaseGain_
        // back to 1: oldest[i] * (g + (1 - g) * ramp[pos + i]).
        const int32_t position = releasePosition_;
        if (reduced[oldestIndex] == 0 && position < releaseLength_) {
            const int32_t remaining = releaseLength_ - position;
            const int32_t faded = remaining < frameLength_ ? remaining : frameLength_;
            fade = {faded, position};
            gains[oldestIndex] = releaseGain_ + (1.0 - releaseGain_) * releaseRamp_[position + (faded - 1) / 2];
            // One block, not one frame: the next frame's first half covers
            // the same samples as this frame's second half and must read
            // the same ramp elements.
            releasePosition_ = position + blockLength_;
        }
    }
    lastOutputGain_ = gains[oldestIndex];
    return fade;
}

// A block the frame queue held (after a restart, or from the other law)
// joins the ring as the newest, measured as any queued block. Apart, as
// the step meets it once after a restart only.
[[gnu::noinline]] void Limiter::joinHeldBlock() noexcept {
    for (int32_t c = 0; c < channels_; ++c) {
        Channel& ch = channel_[c];
        VecScaleIntoBlock(ch.previousBlock, 1.0, ch.previousBlock, queuedBlock(ch, blockNewest_), blockLength_,
                          &ch.previousLargest);
        ch.previousStartsNaN = ch.previousBlock[0] != ch.previousBlock[0];
    }
    previousHeld_ = false;
}

template <bool CallerIo>
void Limiter::stepClassicBlock(const BlockIo& io) noexcept {
    if (previousHeld_) joinHeldBlock();
    const int32_t n = blockLength_;
    const int32_t slots = lookaheadFrames_ + 1;
    const int32_t oldestIndex = queueHead_;
    const int32_t newest = NextSlot(blockNewest_, slots);
    const int32_t leaving = NextSlot(newest, slots);
    Channel* const channels = channel_;
    const int32_t channelCount = channels_;
    const size_t newestAt = static_cast<size_t>(newest) * static_cast<size_t>(n);
    const size_t leavingAt = static_cast<size_t>(leaving) * static_cast<size_t>(n);

    // The frame's peak over both its blocks, as a frame's magnitudes give
    // it: its first sample if that is a NaN (which never wins among the
    // channels), else the largest that is not a NaN.
    const bool callerInput = CallerIo && io.in != nullptr;
    const double inputFactor = blockInputFactor(callerInput);
    double peak = 0.0;
    double pointPeak = 0.0;
    // A call per channel: unrolling would only add the loop's set-up.
#pragma GCC unroll 1
    for (int32_t c = 0; c < channelCount; ++c) {
        Channel& ch = channels[c];
        const double blockScale = delayForTruePeak(c, inputFactor, pointPeak);
        // The scaled block stays in place too: a run that stages nothing (a
        // pin format without samples) steps the same scaled block again.
        double* const block = ch.queue + newestAt;
        double largest = 0.0;
        const double* const source = callerInput ? io.in[c] + io.inAt : ch.inputBlock;
        VecScaleIntoBlock(source, blockScale, ch.inputBlock, block, n, &largest);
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
    const VecHalfGain* const second = tailHeld_ ? nullptr : &later;
    tailHeld_ = false;
    // This frame's second half leaves with the next block.
    if (fade.length > n)
        pendingTail_ = {fade.length - n, fade.from + n, releaseGain_, 1.0};
    else
        pendingTail_ = {0, 0, 1.0, fade.length > 0 ? 1.0 : carried};
    frameReduced_[oldestIndex] = 0;
    frameGain_[oldestIndex] = 1.0;
    queueHead_ = ringIndex(1);

    if constexpr (CallerIo) handOutStaged(io);
    const double* const window = window_;
    const double outputScale = outputScale_;
#pragma GCC unroll 1
    for (int32_t c = 0; c < channelCount; ++c) {
        Channel& ch = channels[c];
        double* const to = CallerIo && io.emit != nullptr ? io.emit[c] + io.emitAt : ch.outputBlock;
        VecWindowOverlapAdd(ch.queue + leavingAt, window, first, second, ch.overlapTail, outputScale, to, n);
    }
}

template void Limiter::stepClassicBlock<false>(const BlockIo&) noexcept;
template void Limiter::stepClassicBlock<true>(const BlockIo&) noexcept;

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

} // namespace limiter_core
