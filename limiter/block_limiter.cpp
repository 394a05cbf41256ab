// The block step: one staged block in, the next output block out.
//
// Frames are two blocks long and hop by one block under a triangular
// window whose halves sum to one, so a constant gain per frame becomes a
// gain that moves linearly across each block. Frames wait L slots in the
// queue; a frame over the threshold hands its gain back to every queued
// frame that has none yet, so the gain is down before the peak is out.
//
// Called by Process on the host's audio thread; allocates nothing, calls no
// host function. All arithmetic on arrays goes through the vector library.
#include <cstring>

#include "limiter/plug_in.h"
#include "limiter/repeatable_math.h"
#include "vector/vector_ops.h"

namespace {

// Peaks at or below 10^-10 (silence, and NaN) take the level floor of
// -200 dB = 20 log10(10^-10): no jump at the floor, no logarithm of zero,
// and below every threshold the parameters admit.
constexpr double PeakFloor = 1e-10;
constexpr double LevelFloorDb = -200.0;

constexpr double DbPerDecade = 20.0;

void CopyDoubles(double* dst, const double* src, int32_t n) {
    std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(double));
}

} // namespace

void PlugIn::ProcessBlock() {
    const int32_t n = blockLength;
    const int32_t f = frameLength;
    const int32_t l = lookaheadFrames;
    double* const oldest = frameQueue;
    double* const newest = frameQueue + static_cast<size_t>(l - 1) * f;

    // Into the working range, where 1.0 is 0 dB; bypass skips the input gain.
    VecMulConstInPlace(bypass ? inputScale : inputGain * inputScale, inputBlock, n);

    // frame = previous block, current block; the current one is kept unwindowed.
    CopyDoubles(frame + n, inputBlock, n);
    CopyDoubles(frame, previousBlock, n);
    CopyDoubles(previousBlock, frame + n, n);

    // The peak of both halves, before the window.
    double peak = 0.0;
    VecAbs(frame, scratchFrame, f);
    VecMax(scratchFrame, f, &peak);

    VecMulInPlace(window, frame, f);

    if (bypass) {
        // Not judged: flags, limiting and the release stay as they are.
        CopyDoubles(newest, frame, f);
    } else {
        const double levelDb = peak > PeakFloor ? DbPerDecade * Log10(peak) : LevelFloorDb;
        if (levelDb > thresholdDb) {
            limiting = 1;
            const double excessDb = levelDb - thresholdDb;
            const double reductionDb = brickwall ? excessDb : excessDb * (1.0 - 1.0 / ratio);
            const double gain = Pow10(-reductionDb / DbPerDecade);
            releaseGain = gain;
            frameReduced[l - 1] = 1;
            VecMulConst(frame, gain, newest, f);
            // The flags are a run of ones at the oldest end followed by
            // zeros, so the first flagged slot ends the back-fill: every
            // older frame already carries a gain and keeps it.
            for (int32_t k = l - 2; k >= 0; --k) {
                if (frameReduced[k] != 0) break;
                VecMulConstInPlace(gain, frameQueue + static_cast<size_t>(k) * f, f);
                frameReduced[k] = 1;
            }
        } else {
            CopyDoubles(newest, frame, f);
            frameReduced[l - 1] = 0;
            if (limiting == 1) {
                releasePosition = 0; // arms the release
                limiting = 0;
            }
        }

        // Once the last frame with a gain has left, fade from releaseGain
        // back to 1: slot0[i] * (g + (1 - g) * ramp[pos + i]).
        if (frameReduced[0] == 0 && releasePosition < releaseLength) {
            VecMulConst(oldest, releaseGain, scratchFrame, f);
            const int32_t remaining = releaseLength - releasePosition;
            const int32_t faded = remaining < f ? remaining : f;
            VecMulInPlace(releaseRamp + releasePosition, oldest, faded);
            VecMulInPlace(releaseRampComplement + releasePosition, scratchFrame, faded);
            VecAddInPlace(scratchFrame, oldest, faded);
            // One block, not one frame: the next frame's first half covers
            // the same samples as this frame's second half and must read
            // the same ramp elements.
            releasePosition += n;
        }
    }

    // Overlap-add: the oldest frame's first half meets the previous tail.
    VecAdd(oldest, overlapTail, outputBlock, n);
    CopyDoubles(overlapTail, oldest + n, n);

    // Advance the queue by one slot. Slot L - 1 keeps a stale copy that the
    // next block step overwrites whole before anything reads it.
    std::memmove(frameQueue, frameQueue + f, static_cast<size_t>(l - 1) * f * sizeof(double));
    std::memmove(frameReduced, frameReduced + 1, static_cast<size_t>(l - 1) * sizeof(int32_t));
    frameReduced[l - 1] = 0;

    VecMulConstInPlace(outputScale, outputBlock, n);
}
