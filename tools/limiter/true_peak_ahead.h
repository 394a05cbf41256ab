// The limiters' true-peak detectors measured ahead of them: the points of a
// chunk's blocks depend on the input alone (scaled into the working range,
// filtered, the largest taken a block), so lanes of their own measure
// chunks side by side, each from the samples just before it, while the
// render's thread limits. The limiter is given the points and skips the
// filter; every figure is the one it would have found itself, so the
// output is the same bits on any number of lanes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/true_peak_detector.h"

namespace limiter_tool {

// How a bank's limiters take their input, for measuring it as they would.
struct TruePeakPlan {
    int channels = 1;          // interleaved in the chunks
    int channelsPerGroup = 1;  // of one limiter; groups = channels / channelsPerGroup
    int32_t blockLength = 1;   // frames of each block step, from the stream's first frame
    double factor = 1.0;       // the scale into the working range
    bool keepInRange = true;   // non-finite and outsize samples made what the limiter makes them
    int32_t sampleRate = 0;
};

// Measures chunks for one lane: it holds that lane's working space.
class TruePeakAhead {
public:
    explicit TruePeakAhead(const TruePeakPlan& plan);

    // Frames before a chunk that its first block's points reach back to,
    // at most: a chunk of at least this many frames before it suffices.
    int64_t reachFrames() const;
    // The points of the blocks that complete within the `frames` frames
    // from stream frame `start`, `chunk` the interleaved frames and
    // `previous` the `frames` before them (null at the stream's start), into
    // points: groups x blocks, group by group. Returns blocks.
    int64_t Measure(const double* previous, const double* chunk, int64_t start, int64_t frames,
                    std::vector<double>& points);

private:
    TruePeakPlan plan_;
    limiter_core::BlockPoints filter_;
    std::vector<double> samples_; // one channel's, from the reach before the first block
};

} // namespace limiter_tool
