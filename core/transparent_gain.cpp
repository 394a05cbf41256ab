#include "core/transparent_gain.h"

#include "core/stream_sizes.h"

namespace limiter_core {
namespace {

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

void TransparentGain::allocate(int32_t queueFrames, int32_t holdFrames) {
    release();
    // Capacities before arrays: a group that fails half-way records only
    // what it holds.
    queueCapacity_ = queueFrames;
    holdCapacity_ = holdFrames;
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
    queueCapacity_ = 0;
    holdCapacity_ = 0;
}

void TransparentGain::configure(int32_t lookaheadFrames, int32_t holdFrames, int32_t leadFrames) noexcept {
    if (!present()) return;
    lookaheadFrames_ = lookaheadFrames;
    holdFrames_ = holdFrames;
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
}

int32_t TransparentGain::ringIndex(int32_t age) const noexcept {
    const int32_t k = planHead_ + age;
    return k < lookaheadFrames_ ? k : k - lookaheadFrames_;
}

double TransparentGain::step(double requiredGain, double risePerFrame) noexcept {
    const int32_t l = lookaheadFrames_;
    const int32_t heldRing = holdFrames_ + 1;

    // The held minimum: drop candidates that have aged out at the front and
    // those at the back that the new frame undercuts, then add it.
    while (heldCount_ > 0 && frameNumber_ - static_cast<uint32_t>(heldFrame_[heldFront_]) >
                                 static_cast<uint32_t>(holdFrames_)) {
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
    const double risen = outputGain_ + risePerFrame;
    outputGain_ = oldest < risen ? oldest : risen;
    plan_[planHead_] = 1.0; // becomes the newest slot, overwritten next step
    planHead_ = ringIndex(1);
    return outputGain_;
}

} // namespace limiter_core
