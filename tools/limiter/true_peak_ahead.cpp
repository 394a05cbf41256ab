#include "tools/limiter/true_peak_ahead.h"

#include <algorithm>

#include "core/finite_input.h"
#include "vector/vector_ops.h"

namespace limiter_tool {

TruePeakAhead::TruePeakAhead(const TruePeakPlan& plan) : plan_(plan), filter_(plan.sampleRate) {}

int64_t TruePeakAhead::reachFrames() const { return int64_t{plan_.blockLength} + filter_.historySamples(); }

int64_t TruePeakAhead::Measure(const double* previous, const double* chunk, int64_t start, int64_t frames,
                               std::vector<double>& points) {
    const int64_t b = plan_.blockLength;
    const int64_t first = start / b;
    const int64_t blocks = (start + frames) / b - first;
    const int groups = plan_.channels / plan_.channelsPerGroup;
    points.assign(static_cast<size_t>(groups * blocks), 0.0);
    if (blocks == 0) return 0;
    // From the filter's history before the first block (or the stream's
    // start, after a silent past) to the last block's end.
    const int64_t firstFrame = first * b;
    const int64_t from = std::max<int64_t>(0, firstFrame - filter_.historySamples());
    const int64_t to = (first + blocks) * b;
    samples_.resize(static_cast<size_t>(to - from));
    const int64_t channels = plan_.channels;
    const int64_t before = std::max<int64_t>(0, start - from); // frames from the chunk before
    for (int c = 0; c < plan_.channels; ++c) {
        double* const into = samples_.data();
        if (before > 0) {
            const double* const earlier = previous + (frames - before) * channels + c;
            for (int64_t i = 0; i < before; ++i) into[i] = earlier[i * channels];
        }
        const double* const own = chunk + (from + before - start) * channels + c;
        for (int64_t i = before; i < to - from; ++i) into[i] = own[(i - before) * channels];
        // As the block step takes its staged blocks into the working range,
        // element by element.
        double* const x = samples_.data();
        const auto n = static_cast<int32_t>(to - from);
        if (plan_.keepInRange) limiter_core::KeepInWorkingRange(x, n, plan_.factor);
        VecMulConstInPlace(plan_.factor, x, n);
        filter_.restart();
        filter_.skip(x, static_cast<int32_t>(firstFrame - from));
        double* const group = points.data() + (c / plan_.channelsPerGroup) * blocks;
        for (int64_t k = 0; k < blocks; ++k) {
            const double channelPoints = filter_.measure(x + (firstFrame - from) + k * b, static_cast<int32_t>(b));
            // The limiter's rule over its channels: a NaN never wins.
            if (channelPoints > group[k]) group[k] = channelPoints;
        }
    }
    return blocks;
}

} // namespace limiter_tool
