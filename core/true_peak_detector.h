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
    // points that follow each of the samples now in the block; where points
    // were supplied, the next block's supplied value instead (for every
    // channel: the limiter takes the largest over them).
    double delayAndMeasure(int32_t channel, double* block, int32_t count) noexcept;

    // Points under `floor` may go unmeasured: where a block's largest point
    // reaches the floor delayAndMeasure reports it exactly, elsewhere a
    // value between that point and the floor. For a limiter to which a
    // frame's peak under the floor asks for nothing, whatever its value;
    // and never under the block's points, so a frame judged after the
    // floor falls (a lower threshold) is judged by no less than its
    // crests. 0 measures every point.
    void setFloor(double floor) noexcept { floor_ = floor; }

    // The points of the next `blocks` blocks, measured by the caller (by
    // BlockPoints, ahead of the stream, on other threads): points[k] is the
    // largest over the channels of what delayAndMeasure would find in the
    // k-th block from now. While points are supplied the interpolators are
    // not fed, so a stream supplies them for every block from its start
    // (after prepare or reset) on. Read in place: they must stay until
    // their blocks are stepped.
    void supplyPoints(const double* points, int64_t blocks) noexcept {
        supplied_ = points;
        suppliedBlocks_ = blocks;
    }

private:
    std::vector<true_peak::TruePeakInterpolator> interpolators_;
    // delay_ samples per channel, oldest first.
    std::vector<double> delayLines_;
    int32_t delay_ = 0;
    double floor_ = 0.0;
    const double* supplied_ = nullptr;
    int64_t suppliedBlocks_ = 0;
};

// What the detector finds in the blocks of one channel, measured apart from
// the limiter: fed the same working-range samples, from the stream's start
// or from historySamples() before the first block it measures, it finds
// what delayAndMeasure does. For measuring blocks ahead on other threads.
class BlockPoints {
public:
    // For sampleRate as TruePeakDetector::prepare takes it. Throws
    // std::bad_alloc.
    explicit BlockPoints(int32_t sampleRate);

    // The samples before a block that its points depend on.
    int32_t historySamples() const noexcept { return static_cast<int32_t>(interpolator_.historySamples()); }
    // A silent past, as at the stream's start.
    void restart() noexcept { interpolator_.Reset(); }
    // The next samples of the stream, whose points are not wanted.
    void skip(const double* samples, int32_t count) noexcept;
    // The next block's largest point, as delayAndMeasure reports it.
    double measure(const double* block, int32_t count) noexcept;

private:
    true_peak::TruePeakInterpolator interpolator_;
};

} // namespace limiter_core
