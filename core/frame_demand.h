// What a frame's peak asks of the gain: both gain laws start from it, so
// whichever peak the block step measures (sample or true peak), the laws
// judge it the same way.
#pragma once

namespace limiter_core {

inline constexpr double DbPerDecade = 20.0;

struct FrameDemand {
    bool over;   // the peak is above the threshold
    double gain; // to the threshold (brickwall) or by the ratio; 1 when not over
};

// Peaks at or below 10^-10 (silence, and NaN) count as -200 dB.
FrameDemand DemandFor(double peak, double thresholdDb, bool brickwall, double ratio) noexcept;

} // namespace limiter_core
