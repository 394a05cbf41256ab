// Start, Stop and the working arrays they build and release.
//
// Every array is either absent (null) or allocated at the count computed
// from the sizes current when it was built; a release always comes before
// a replacement. An allocation that fails raises std::bad_alloc and leaves
// what was allocated before it with the instance (Stop or destruction
// releases it) and what was released before it absent.
#include <cstring>

#include "effect/host_boundary.h"
#include "limiter/plug_in.h"
#include "limiter/release_ramp.h"
#include "limiter/stream_sizes.h"
#include "vector/vector_ops.h"

// Table entry 2, from the host: prepares the instance for streaming.
void PlugIn::Start() {
    AtHostBoundary([this] { StartOrThrow(); });
}

void PlugIn::StartOrThrow() {
    // running is set last, so a Start that fails leaves it false, also when
    // an earlier Start had set it.
    running = false;
    releaseGain = 1.0;
    limiting = 0;
    FreeBlockBuffers();
    ReleaseLookaheadQueue();
    // The counters index the block buffers: they restart with them, before
    // anything can fail, so a later rebuild never meets stale positions.
    blockFill = 0;
    callPosition = 0;
    AllocateBlockBuffers();
    AllocateLookaheadQueue();
    BuildReleaseRamps();
    releasePosition = releaseLength; // no release in progress
    running = true;
}

// Table entry 4, from the host: releases every array. Safe to repeat.
void PlugIn::Stop() {
    running = false;
    FreeBlockBuffers();
    ReleaseLookaheadQueue();
    ReleaseReleaseRamps();
}

void PlugIn::AllocateBlockBuffers() {
    blockLength = BlockLengthFor(blockTimeMs, sampleRate);
    frameLength = 2 * blockLength;
    inputBlock = AllocateZeroedDoubles(blockLength);
    outputBlock = AllocateZeroedDoubles(blockLength);
    scratchFrame = AllocateZeroedDoubles(frameLength);
    frame = AllocateZeroedDoubles(frameLength);
    previousBlock = AllocateZeroedDoubles(blockLength);
    overlapTail = AllocateZeroedDoubles(blockLength);

    // Rising half 0 .. 1 and its mirror. Element k of the falling half and
    // element k of the next frame's rising half add up to 1, so frames that
    // overlap by one block sum to unity gain.
    window = AllocateDoubles(frameLength);
    for (int32_t i = 0; i < blockLength; ++i) {
        const double v = static_cast<double>(i) / static_cast<double>(blockLength - 1);
        window[i] = v;
        window[frameLength - 1 - i] = v;
    }
    if (frameQueue == nullptr)
        frameQueue = AllocateZeroedDoubles(int64_t{lookaheadFrames} * frameLength);
}

void PlugIn::FreeBlockBuffers() {
    ReleaseArray(inputBlock);
    ReleaseArray(outputBlock);
    ReleaseArray(scratchFrame);
    ReleaseArray(frame);
    ReleaseArray(previousBlock);
    ReleaseArray(overlapTail);
    ReleaseArray(window);
    ReleaseArray(frameQueue);
}

void PlugIn::AllocateLookaheadQueue() {
    frameReduced = AllocateInts(lookaheadFrames);
    VecSetInt(0, frameReduced, lookaheadFrames);
    if (frameQueue == nullptr)
        frameQueue = AllocateZeroedDoubles(int64_t{lookaheadFrames} * frameLength);
}

void PlugIn::ReleaseLookaheadQueue() {
    ReleaseArray(frameReduced);
    ReleaseArray(frameQueue);
}

void PlugIn::BuildReleaseRamps() {
    ReleaseReleaseRamps();
    releaseLength = ReleaseLengthFor(sampleRate, releaseMs);
    const int64_t count = releaseLength > 1 ? releaseLength : 1;
    releaseRamp = AllocateDoubles(count);
    releaseRampComplement = AllocateDoubles(count);
    FillRamp(releaseRamp, releaseRampComplement, releaseLength, 0.0, 1.0);
}

void PlugIn::ReleaseReleaseRamps() {
    ReleaseArray(releaseRamp);
    ReleaseArray(releaseRampComplement);
}

bool PlugIn::BuffersReady() const {
    return inputBlock != nullptr && outputBlock != nullptr && scratchFrame != nullptr && frame != nullptr &&
           previousBlock != nullptr && overlapTail != nullptr && window != nullptr && frameQueue != nullptr &&
           frameReduced != nullptr && releaseRamp != nullptr && releaseRampComplement != nullptr;
}
