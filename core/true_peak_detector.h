// The inter-sample peaks of the limiter's blocks, for judging each frame by
// its true peak rather than its samples.
//
// Each channel's block, already in the working range, goes through the
// true-peak interpolator, and the limiter goes on with the stream delayed
// by the interpolator's latency: a point between two samples needs that
// many samples after it, so only the delayed block's points are all known
// when its frame is judged. The delay adds to the limiter's latency.
//
// prepare() allocates; everything else is noexcept and allocation-free.
#pragma once

#include <cstdint>
#include <vector>

#include "truepeak/true_peak_interpolator.h"

namespace limiter_core {

// The detector must read at least what any meter of the output would, not
// agree with one: the wide filter.
inline constexpr true_peak::Band DetectorBand = true_peak::Band::Wide;

class TruePeakDetector {
public:
    // One interpolator and one delay line per channel, for sampleRate (a
    // rate of 0 or less counts as the lowest). Throws std::bad_alloc and
    // then holds nothing.
    void prepare(int32_t channels, int32_t sampleRate);
    void release() noexcept;
    // A silent past on every channel.
    void reset() noexcept;
    bool ready() const noexcept { return !interpolators_.empty(); }

    int32_t delaySamples() const noexcept { return delay_; }

    // Replaces block[0, count) of `channel` by the stream delaySamples()
    // earlier, and returns the largest magnitude among the interpolated
    // points that follow each of the samples now in the block.
    double delayAndMeasure(int32_t channel, double* block, int32_t count) noexcept;

private:
    std::vector<true_peak::TruePeakInterpolator> interpolators_;
    // delay_ samples per channel, oldest first.
    std::vector<double> delayLines_;
    int32_t delay_ = 0;
};

} // namespace limiter_core
