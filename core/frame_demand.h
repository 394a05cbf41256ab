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

// A level a hair under the threshold's: DemandFor finds every peak below
// it not over, so a caller may skip the logarithm there. The hair, 2^-20
// of the level (9e-6 dB), is orders of magnitude beyond the rounding of
// Pow10 and Log10 near the threshold.
double QuietPeakFor(double thresholdDb) noexcept;

} // namespace limiter_core
