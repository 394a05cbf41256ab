#include "core/transparent_gain.h"

#include "core/stream_sizes.h"

#include <limits>

namespace limiter_core {
namespace {

// The sign is read every this many samples.
constexpr int32_t SignStride = 4;

// A channel whose block spreads less than this fraction of the widest
// channel's spread (-60 dB) carries no tone the hold must keep whole: a
// silent or constant (DC) partner never changes sign, and counting it would
// hold every channel as long as the longest hold allows.
constexpr double ToneSwingFraction = 1e-3;

// How far the fade has gone at fraction u of its frames: u^4, so the
// frames furthest ahead of a peak are barely touched (the audio before a
// hit is not ducked) and most of the fall comes in the frames just before
// the lead, where the loud frame's gain must be met anyway.
double FadeShape(double u) {
    const double square = u * u;
    return square * square;
}

} // namespace

TransparentGain::~TransparentGain() { release(); }

int32_t TransparentGain::HoldFramesFor(double blockTimeMs) {
    return LookaheadFramesFor(HoldMs, blockTimeMs);
}

int32_t TransparentGain::LeadFramesFor(double blockTimeMs) {
    return LookaheadFramesFor(LeadMs, blockTimeMs);
}

void TransparentGain::allocate(int32_t queueFrames, int32_t holdFrames, int32_t channels) {
    release();
    // Capacities before arrays: a group that fails half-way records only
    // what it holds.
    queueCapacity_ = queueFrames;
    holdCapacity_ = holdFrames;
    channelCapacity_ = channels;
    lastSign_ = AllocateDoubles(channels);
    sinceCrossing_ = AllocateInts(channels);
    crossingInterval_ = AllocateInts(channels);
    swing_ = AllocateDoubles(channels);
    previousSwing_ = AllocateDoubles(channels);
    lastLooked_ = AllocateDoubles(channels);
    plan_ = AllocateDoubles(queueFrames);
    heldGain_ = AllocateDoubles(int64_t{holdFrames} + 1);
    heldFrame_ = AllocateInts(int64_t{holdFrames} + 1);
    attackShape_ = AllocateDoubles(queueFrames); // last: present() reads it
}

void TransparentGain::release() noexcept {
    ReleaseArray(plan_);
    ReleaseArray(heldGain_);
    ReleaseArray(heldFrame_);
    ReleaseArray(attackShape_);
    ReleaseArray(lastSign_);
    ReleaseArray(sinceCrossing_);
    ReleaseArray(crossingInterval_);
    ReleaseArray(swing_);
    ReleaseArray(previousSwing_);
    ReleaseArray(lastLooked_);
    queueCapacity_ = 0;
    holdCapacity_ = 0;
    channelCapacity_ = 0;
}

void TransparentGain::configure(int32_t lookaheadFrames, int32_t holdFrames, int32_t leadFrames,
                                int32_t blockLength, int32_t channels) noexcept {
    if (!present()) return;
    channels_ = channels < channelCapacity_ ? channels : channelCapacity_;
    lookaheadFrames_ = lookaheadFrames;
    holdFrames_ = holdFrames;
    blockLength_ = blockLength > 0 ? blockLength : 1;
    crossingCap_ = (holdFrames + 1) * blockLength_;
    // The newest frame is always at its own gain; the lead never takes
    // the whole queue, so the oldest frame can still fade.
    const int32_t maxLead = lookaheadFrames - 1;
    leadFrames_ = leadFrames < maxLead ? leadFrames : (maxLead > 0 ? maxLead - 1 : 0);
    if (leadFrames_ < 0) leadFrames_ = 0;
    // Ages 0 .. fading - 1 fade; age fading is the first at the full gain.
    const int32_t fading = lookaheadFrames_ - 1 - leadFrames_;
    for (int32_t a = 0; a < fading; ++a)
        attackShape_[a] = FadeShape(static_cast<double>(a + 1) / static_cast<double>(fading + 1));
    reset();
}

void TransparentGain::reset() noexcept {
    if (!present()) return;
    for (int32_t k = 0; k < lookaheadFrames_; ++k) plan_[k] = 1.0;
    planHead_ = 0;
    heldFront_ = 0;
    heldCount_ = 0;
    frameNumber_ = 0;
    outputGain_ = 1.0;
    signPhase_ = SignStride - 1;
    // Nothing seen yet: as if no sign had changed for longer than any hold.
    for (int32_t c = 0; c < channelCapacity_; ++c) {
        lastSign_[c] = 1.0;
        sinceCrossing_[c] = crossingCap_;
        crossingInterval_[c] = crossingCap_;
        swing_[c] = 0.0;
        previousSwing_[c] = 0.0;
        lastLooked_[c] = std::numeric_limits<double>::quiet_NaN();
    }
}

void TransparentGain::observe(int32_t channel, const double* block, int32_t n) noexcept {
    // Every SignStride-th sample only: a pair of changes between two looked
    // at is missed, which makes a half cycle look longer and the hold
    // longer, never shorter, so the thinning costs loudness at most.
    bool negative = lastSign_[channel] < 0.0;
    int32_t since = sinceCrossing_[channel];
    int32_t interval = crossingInterval_[channel];
    // The spread runs from the last sample looked at in the block before, so
    // that a block with one sample looked at, or none, still shows movement.
    double last = lastLooked_[channel];
    if (last != last && signPhase_ < n) last = block[signPhase_]; // nothing looked at yet
    double lowest = last;
    double highest = last;
    // The samples looked at keep their spacing across blocks of any length.
    for (int32_t i = signPhase_; i < n; i += SignStride) {
        since += SignStride;
        const double x = block[i];
        if (x < lowest) lowest = x;
        if (x > highest) highest = x;
        last = x;
        const bool now = x < 0.0;
        if (now != negative) {
            interval = since;
            since = 0;
            negative = now;
        }
    }
    lastSign_[channel] = negative ? -1.0 : 1.0;
    sinceCrossing_[channel] = since < crossingCap_ ? since : crossingCap_;
    crossingInterval_[channel] = interval < crossingCap_ ? interval : crossingCap_;
    lastLooked_[channel] = last;
    // Over the newest frame (this block and the one before), so that the
    // frame holding a tone's last samples still counts the tone.
    const double blockSwing = last == last ? highest - lowest : 0.0;
    swing_[channel] = blockSwing > previousSwing_[channel] ? blockSwing : previousSwing_[channel];
    previousSwing_[channel] = blockSwing;
}

int32_t TransparentGain::activeHoldFrames() const noexcept {
    // The longest half cycle of any channel that carries a tone: the last
    // one completed, or the one under way if it has already lasted longer.
    double widest = 0.0;
    for (int32_t c = 0; c < channels_; ++c)
        if (swing_[c] > widest) widest = swing_[c];
    // Nothing moves (silence on every channel): no tone to keep whole.
    if (!(widest > 0.0)) return 0;
    const double toneSwing = widest * ToneSwingFraction;
    int32_t longest = 0;
    for (int32_t c = 0; c < channels_; ++c) {
        if (!(swing_[c] >= toneSwing)) continue;
        const int32_t half = sinceCrossing_[c] > crossingInterval_[c] ? sinceCrossing_[c] : crossingInterval_[c];
        if (half > longest) longest = half;
    }
    // The held window is hold + 1 frames of two blocks each, hopping by one:
    // hold + 2 blocks of samples. Spanning a whole half cycle, it always
    // holds a crest (of either sign) of the tone.
    const int32_t frames = (longest + blockLength_ - 1) / blockLength_ - 2;
    if (frames < 0) return 0;
    return frames < holdFrames_ ? frames : holdFrames_;
}

int32_t TransparentGain::ringIndex(int32_t age) const noexcept {
    const int32_t k = planHead_ + age;
    return k < lookaheadFrames_ ? k : k - lookaheadFrames_;
}

double TransparentGain::step(double requiredGain, double risePerFrame) noexcept {
    const int32_t l = lookaheadFrames_;
    const int32_t heldRing = holdFrames_ + 1;
    const int32_t hold = activeHoldFrames();
    // Every channel's block has been observed: the first sample to look at
    // in the next one.
    signPhase_ = (signPhase_ - blockLength_ % SignStride + SignStride) % SignStride;

    // The held minimum: drop candidates that have aged out at the front and
    // those at the back that the new frame undercuts, then add it.
    while (heldCount_ > 0 && frameNumber_ - static_cast<uint32_t>(heldFrame_[heldFront_]) >
                                 static_cast<uint32_t>(hold)) {
        heldFront_ = heldFront_ + 1 < heldRing ? heldFront_ + 1 : 0;
        --heldCount_;
    }
    while (heldCount_ > 0) {
        int32_t back = heldFront_ + heldCount_ - 1;
        if (back >= heldRing) back -= heldRing;
        if (heldGain_[back] < requiredGain) break;
        --heldCount_;
    }
    int32_t slot = heldFront_ + heldCount_;
    if (slot >= heldRing) slot -= heldRing;
    heldGain_[slot] = requiredGain;
    heldFrame_[slot] = static_cast<int32_t>(frameNumber_);
    ++heldCount_;
    ++frameNumber_;
    const double held = heldGain_[heldFront_];

    // The newest frame, then the lead frames before it at the new gain,
    // then the fade over the older ones from the gain going out now.
    plan_[ringIndex(l - 1)] = held;
    for (int32_t age = l - 2; age >= l - 1 - leadFrames_ && age >= 0; --age) {
        double& g = plan_[ringIndex(age)];
        if (requiredGain < g) g = requiredGain;
    }
    if (requiredGain < outputGain_) {
        const double depth = requiredGain - outputGain_;
        const int32_t fading = l - 1 - leadFrames_;
        for (int32_t age = 0; age < fading; ++age) {
            const double faded = outputGain_ + depth * attackShape_[age];
            double& g = plan_[ringIndex(age)];
            if (faded < g) g = faded;
        }
    }

    // The oldest frame leaves at its planned gain, or lower where the
    // release slope does not allow the rise.
    const double oldest = plan_[planHead_];
    // While the newest frame is still over, the material is still being
    // limited: a decaying note asks for a gain that rises with it, and the
    // hold already keeps one gain over each of its half cycles, so the gain
    // may follow FollowRiseFactor times as fast. Once nothing new is over,
    // it returns at the release rate.
    const double rise = requiredGain < 1.0 ? FollowRiseFactor * risePerFrame : risePerFrame;
    const double risen = outputGain_ + rise;
    outputGain_ = oldest < risen ? oldest : risen;
    plan_[planHead_] = 1.0; // becomes the newest slot, overwritten next step
    planHead_ = ringIndex(1);
    return outputGain_;
}

} // namespace limiter_core
