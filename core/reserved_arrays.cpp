// The limiter's reserved arrays: their sizes for the settings and the
// reservation, and building, clearing and releasing them.
//
// Arrays come in three groups, each built and released whole: the block
// arrays (staging, overlap, window), the queue (frames and their flags) and
// the release ramps. Every array is either absent (null) or allocated at its
// group's capacity; a release always comes before a replacement. An
// allocation that fails raises std::bad_alloc and leaves what was built
// before it with the instance and the failing group absent, so ready() is
// false until that group is built again.
#include <cmath>
#include <cstring>

#include "core/limiter.h"
#include "core/release_ramp.h"
#include "core/repeatable_math.h"
#include "core/stream_sizes.h"

namespace limiter_core {
namespace {

template <typename T>
int64_t Larger(int64_t a, T b) {
    return a > static_cast<int64_t>(b) ? a : static_cast<int64_t>(b);
}

void Zero(double* array, int64_t count) {
    if (array != nullptr) std::memset(array, 0, static_cast<size_t>(count) * sizeof(double));
}

// The frame window for the law in force. Element k of the falling half and
// element k of the next frame's rising half add up to 1, so frames that
// overlap by one block sum to unity gain, and the gain on each sample moves
// linearly between the two frames' gains. The classic law's rising half
// runs from 0 to 1 inclusive, the module's bits. The transparent law's runs
// from 0 by 1 / n, reaching 1 with the next block's first sample: the gain
// then moves by the same step on every sample, where a half that ends on 1
// holds each frame's gain for two samples, a corner at the block rate that
// a falling gain turns into sidebands at 500 Hz either side of a tone
// (-108 dB on a swell of 6 dB/s).
void FillWindow(double* window, int32_t n, GainLaw law) {
    if (window == nullptr) return;
    const double steps = static_cast<double>(law == GainLaw::Classic ? n - 1 : n);
    for (int32_t i = 0; i < n; ++i) {
        const double v = static_cast<double>(i) / steps;
        window[i] = v;
        // The classic law's falling half is the rising one mirrored.
        if (law == GainLaw::Classic)
            window[2 * n - 1 - i] = v;
        else
            window[n + i] = 1.0 - v;
    }
}

} // namespace

// The queued frames are dropped: the queue restarts from silence.
void Limiter::resizeQueue() {
    if (!prepared_) return;
    // Before the frame count changes: the ring's slots follow it.
    holdClassicQueue();
    if (queuePresent() && queueCapacityNeeded() <= queueCapacity_ && flagCapacityNeeded() <= flagCapacity_ &&
        (gainLaw_ == GainLaw::Classic || transparent_.fits(flagCapacityNeeded(), holdCapacityNeeded(), channels_))) {
        lookaheadFrames_ = LookaheadFramesFor(lookaheadMs_, blockTimeMs_);
        clearQueue();
    } else {
        releaseQueue();
        allocateQueue();
    }
}

// Everything sized by the block is rebuilt; all held audio is dropped.
void Limiter::resizeBlocks() {
    if (!prepared_) return;
    if (blockArraysPresent() && blockCapacityNeeded() <= blockCapacity_) {
        blockLength_ = BlockLengthFor(blockTimeMs_, sampleRate_);
        frameLength_ = 2 * blockLength_;
        clearBlockArrays();
    } else {
        releaseQueue(); // sized by the frame: rebuilt below in any case
        releaseBlockArrays();
        blockFill_ = 0; // the counters go with the arrays they index
        allocateBlockArrays();
    }
    // The detector's delay line holds audio too; its blocks no longer line
    // up with the new ones.
    truePeakDetector_.reset();
    previousPointPeak_ = 0.0;
    resizeQueue();
}

int32_t Limiter::blockCapacityNeeded() const {
    const int32_t now = BlockLengthFor(blockTimeMs_, sampleRate_);
    if (reservation_.blockTimeMs <= 0.0) return now;
    const int32_t reserved = BlockLengthFor(reservation_.blockTimeMs, sampleRate_);
    return reserved > now ? reserved : now;
}

// frames x frame length <= (lookahead / block + 1) x 2 x block x rate
// = 2 x (lookahead + block) x rate, for every block time up to the reserved
// one: the bound holds whatever block time is chosen later. The frames
// queued now have the frame length in force, which a rate stored since
// the blocks were built does not change.
int64_t Limiter::queueCapacityNeeded() const {
    const int64_t now = int64_t{LookaheadFramesFor(lookaheadMs_, blockTimeMs_)} * frameLength_;
    if (reservation_.lookaheadMs <= 0.0) return now;
    const double lookahead = reservation_.lookaheadMs > lookaheadMs_ ? reservation_.lookaheadMs : lookaheadMs_;
    const double block = reservation_.blockTimeMs > blockTimeMs_ ? reservation_.blockTimeMs : blockTimeMs_;
    constexpr double MsPerSecond = 1000.0;
    return Larger(now, SizeFromDouble(std::ceil(2.0 * (lookahead + block) * sampleRate_ / MsPerSecond)));
}

int32_t Limiter::flagCapacityNeeded() const {
    const int32_t now = LookaheadFramesFor(lookaheadMs_, blockTimeMs_);
    if (reservation_.lookaheadMs <= 0.0) return now;
    const double lookahead = reservation_.lookaheadMs > lookaheadMs_ ? reservation_.lookaheadMs : lookaheadMs_;
    const int32_t reserved = LookaheadFramesFor(lookahead, shortestBlockTimeNeeded());
    return reserved > now ? reserved : now;
}

double Limiter::shortestBlockTimeNeeded() const {
    double shortest = blockTimeMs_;
    if (reservation_.shortestBlockTimeMs >= 0.0) {
        const double floor = minimumBlockTimeMs();
        const double wanted = reservation_.shortestBlockTimeMs > floor ? reservation_.shortestBlockTimeMs : floor;
        if (wanted < shortest) shortest = wanted;
    }
    return shortest;
}

// Like the flags: the hold spans the most frames at the shortest block time.
int32_t Limiter::holdCapacityNeeded() const {
    const int32_t frames = TransparentGain::HoldFramesFor(shortestBlockTimeNeeded());
    return frames > 0 ? frames : 0;
}

int32_t Limiter::rampCapacityNeeded() const {
    const int32_t now = releaseLength_ > 1 ? releaseLength_ : 1;
    if (reservation_.releaseMs <= 0.0) return now;
    const int32_t reserved = ReleaseLengthFor(sampleRate_, reservation_.releaseMs);
    return reserved > now ? reserved : now;
}

void Limiter::allocateBlockArrays() {
    blockLength_ = BlockLengthFor(blockTimeMs_, sampleRate_);
    frameLength_ = 2 * blockLength_;
    // Capacities are set before the arrays, so a group that fails half-way
    // holds only arrays of the capacity it records.
    const int32_t capacity = blockCapacityNeeded();
    blockCapacity_ = capacity;
    for (int32_t c = 0; c < channels_; ++c) {
        Channel& ch = channel_[c];
        ch.inputBlock = AllocateZeroedDoubles(capacity);
        ch.outputBlock = AllocateZeroedDoubles(capacity);
        ch.previousBlock = AllocateZeroedDoubles(capacity);
        ch.overlapTail = AllocateZeroedDoubles(capacity);
    }
    window_ = AllocateDoubles(2 * int64_t{capacity});
    clearBlockArrays();
}

void Limiter::releaseBlockArrays() noexcept {
    if (channel_ != nullptr)
        for (int32_t c = 0; c < channels_; ++c) {
            Channel& ch = channel_[c];
            ReleaseArray(ch.inputBlock);
            ReleaseArray(ch.outputBlock);
            ReleaseArray(ch.previousBlock);
            ReleaseArray(ch.overlapTail);
        }
    ReleaseArray(window_);
    blockCapacity_ = 0;
}

void Limiter::clearBlockArrays() noexcept {
    for (int32_t c = 0; c < channels_; ++c) {
        Channel& ch = channel_[c];
        Zero(ch.inputBlock, blockCapacity_);
        Zero(ch.outputBlock, blockCapacity_);
        Zero(ch.previousBlock, blockCapacity_);
        Zero(ch.overlapTail, blockCapacity_);
        ch.previousLargest = 0.0;
        ch.previousStartsNaN = false;
    }
    blockFill_ = 0;
    // The classic queue starts from these cleared arrays.
    previousHeld_ = true;
    tailHeld_ = true;
    FillWindow(window_, blockLength_, gainLaw_);
}

void Limiter::allocateQueue() {
    lookaheadFrames_ = LookaheadFramesFor(lookaheadMs_, blockTimeMs_);
    flagCapacity_ = flagCapacityNeeded();
    queueCapacity_ = queueCapacityNeeded();
    frameReduced_ = AllocateInts(flagCapacity_);
    frameGain_ = AllocateDoubles(flagCapacity_);
    // Only a limiter that uses the transparent law pays for its arrays.
    if (gainLaw_ == GainLaw::Transparent) transparent_.allocate(flagCapacity_, holdCapacityNeeded(), channels_);
    for (int32_t c = 0; c < channels_; ++c) channel_[c].queue = AllocateZeroedDoubles(queueCapacity_);
    clearQueue();
}

void Limiter::releaseQueue() noexcept {
    holdClassicQueue();
    if (channel_ != nullptr)
        for (int32_t c = 0; c < channels_; ++c) ReleaseArray(channel_[c].queue);
    ReleaseArray(frameReduced_);
    ReleaseArray(frameGain_);
    transparent_.release();
    queueCapacity_ = 0;
    flagCapacity_ = 0;
}

void Limiter::clearQueue() noexcept {
    // The newest block and the tail stay, as the frame queue keeps them.
    holdClassicQueue();
    blockNewest_ = 0;
    silentTailSlot_ = 0;
    for (int32_t c = 0; c < channels_; ++c) Zero(channel_[c].queue, queueCapacity_);
    if (frameReduced_ != nullptr) std::memset(frameReduced_, 0, static_cast<size_t>(flagCapacity_) * sizeof(int32_t));
    for (int32_t k = 0; k < flagCapacity_; ++k) frameGain_[k] = 1.0;
    queueHead_ = 0;
    // The law may have changed since the window was filled.
    FillWindow(window_, blockLength_, gainLaw_);
    transparent_.configure(lookaheadFrames_, TransparentGain::HoldFramesFor(blockTimeMs_),
                           TransparentGain::LeadFramesFor(blockTimeMs_), blockLength_, channels_, sampleRate_);
}

void Limiter::buildRamps() {
    // The tail of the frame that left last faded on the ramp as it was.
    holdClassicQueue();
    releaseLength_ = ReleaseLengthFor(sampleRate_, releaseMs_);
    const int32_t capacity = rampCapacityNeeded();
    if (releaseRamp_ == nullptr || releaseRampComplement_ == nullptr || capacity > rampCapacity_) {
        releaseRamps();
        rampCapacity_ = capacity;
        releaseRamp_ = AllocateDoubles(capacity);
        releaseRampComplement_ = AllocateDoubles(capacity);
    }
    FillRamp(releaseRamp_, releaseRampComplement_, releaseLength_, 0.0, 1.0);
}

void Limiter::releaseRamps() noexcept {
    ReleaseArray(releaseRamp_);
    ReleaseArray(releaseRampComplement_);
    rampCapacity_ = 0;
}

} // namespace limiter_core
