// The block step's first parts, which either gain law's step runs before
// its own: inline, so that each law's step keeps its members in registers
// around them (declared in limiter.h).
#pragma once

#include <cstring>

#include "core/finite_input.h"
#include "core/limiter.h"
#include "vector/vector_ops.h"

namespace limiter_core {

// How much less than the points the samples are raised with the detector
// on (0.005 dB).
inline constexpr double SampleRaiseShortfall = 0.9994;

inline double Limiter::blockInputFactor(bool callerInput) noexcept {
    const double inputFactor = bypass_ ? inputScale_ : inputGain_ * inputScale_;
    if (silenceNonFinite_ && !callerInput)
        for (int32_t c = 0; c < channels_; ++c) KeepInWorkingRange(channel_[c].inputBlock, blockLength_, inputFactor);
    return inputFactor;
}

inline double Limiter::delayForTruePeak(int32_t c, double inputFactor, double& pointPeak) noexcept {
    if (!truePeak_) return inputFactor;
    double* const block = channel_[c].inputBlock;
    VecMulConstInPlace(inputFactor, block, blockLength_);
    // From here on the block is the delayed one, whose points are known.
    const double channelPoints = truePeakDetector_.delayAndMeasure(c, block, blockLength_);
    if (channelPoints > pointPeak) pointPeak = channelPoints;
    return 1.0;
}

inline double Limiter::withFramePoints(double peak, double pointPeak) noexcept {
    if (!truePeak_) return peak;
    // The frame's points: those of the previous block and of this one.
    const double framePoints = pointPeak > previousPointPeak_ ? pointPeak : previousPointPeak_;
    previousPointPeak_ = pointPeak;
    // The samples are points of the detector's grid too: a crest beside a
    // sample is missed by as much as one beside a point, so the samples
    // are raised as the points are, but for SampleRaiseShortfall: on a
    // steady tone the points then set every frame's peak, rather than now
    // the points and now the samples, whose miss of the crest moves from
    // frame to frame (a gain moving with it: -87 dB of distortion on a
    // steady 630 Hz tone without the shortfall).
    const double samples = peak * true_peak::WideBandAllowance() * SampleRaiseShortfall;
    return framePoints > samples ? framePoints : samples;
}

inline void Limiter::handOutStaged(const BlockIo& io) noexcept {
    if (io.handOut == nullptr) return;
    const size_t bytes = static_cast<size_t>(blockLength_) * sizeof(double);
    for (int32_t c = 0; c < channels_; ++c) std::memcpy(io.handOut[c] + io.inAt, channel_[c].outputBlock, bytes);
}

} // namespace limiter_core
