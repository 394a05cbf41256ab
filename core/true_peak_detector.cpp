/*
 * Measures each channel's block for its inter-sample peak and then swaps the block for the same
 * stream a fixed delay earlier. A block's peak comes either from the channel's interpolator or
 * from values the caller supplied. The samples held back wait in one flat array, a stretch of
 * equal length per channel, between calls. BlockPoints runs an identically built interpolator
 * without the delay, so its results can stand in for the detector's own.
 */
#include "core/true_peak_detector.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace limiter_core {
namespace {

constexpr int32_t LowestRate = 1;
// Sizes the stack buffers in delayAndMeasure, which therefore need no allocation; delay_ must
// never exceed it.
constexpr int32_t MaximumDelay = true_peak::MaximumInterpolationLatency;

void CopyDoubles(double* dst, const double* src, int32_t n) {
    std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(double));
}

true_peak::TruePeakInterpolator DetectorInterpolator(int32_t sampleRate) {
    return true_peak::TruePeakInterpolator(sampleRate < LowestRate ? LowestRate : sampleRate,
                                           true_peak::TruePeakInterpolator::DefaultPieceSamples,
                                           true_peak::KernelForm::Fastest, DetectorBand);
}

} // namespace

void TruePeakDetector::prepare(int32_t channels, int32_t sampleRate) {
    // Frees the old state before anything is allocated, so a throw below leaves ready() false. The
    // floor is kept.
    release();
    const int rate = sampleRate < LowestRate ? LowestRate : sampleRate;
    // Built aside and taken whole, so that a failure leaves nothing half-made.
    std::vector<true_peak::TruePeakInterpolator> interpolators;
    interpolators.reserve(static_cast<size_t>(channels));
    for (int32_t c = 0; c < channels; ++c) interpolators.push_back(DetectorInterpolator(rate));
    const int32_t delay = true_peak::InterpolationLatency(rate, DetectorBand);
    std::vector<double> delayLines(static_cast<size_t>(channels) * static_cast<size_t>(delay), 0.0);
    interpolators_ = std::move(interpolators);
    delayLines_ = std::move(delayLines);
    delay_ = delay;
}

BlockPoints::BlockPoints(int32_t sampleRate) : interpolator_(DetectorInterpolator(sampleRate)) {}

void BlockPoints::skip(const double* samples, int32_t count) noexcept {
    // The peak is dropped; the call is made only to move the interpolator's history past these
    // samples.
    interpolator_.PointPeak(samples, static_cast<size_t>(count));
}

double BlockPoints::measure(const double* block, int32_t count) noexcept {
    return interpolator_.PointPeak(block, static_cast<size_t>(count));
}

void TruePeakDetector::release() noexcept {
    interpolators_.clear();
    interpolators_.shrink_to_fit();
    delayLines_.clear();
    delayLines_.shrink_to_fit();
    delay_ = 0;
    supplyPoints(nullptr, 0);
}

void TruePeakDetector::reset() noexcept {
    // Clears history only: the interpolators, the delay and the floor stay, so no new prepare is
    // needed.
    for (true_peak::TruePeakInterpolator& i : interpolators_) i.Reset();
    std::fill(delayLines_.begin(), delayLines_.end(), 0.0);
    supplyPoints(nullptr, 0);
}

double TruePeakDetector::delayAndMeasure(int32_t channel, double* block, int32_t count) noexcept {
    double pointPeak = 0.0;
    if (suppliedBlocks_ > 0) {
        pointPeak = *supplied_;
        // Every channel of a block reads the same value, and the last channel moves on to the
        // next. Channels must therefore be called once each per block, with the last one last.
        if (channel + 1 == static_cast<int32_t>(interpolators_.size())) {
            ++supplied_;
            --suppliedBlocks_;
        }
    } else {
        true_peak::TruePeakInterpolator& interpolator = interpolators_[static_cast<size_t>(channel)];
        // Process's points are exact over its floor, and under it where they
        // go unmeasured: it answers between the largest point and the floor.
        pointPeak = floor_ > 0.0 ? interpolator.Process(block, static_cast<size_t>(count), 1, floor_).pointPeak
                                 : interpolator.PointPeak(block, static_cast<size_t>(count));
    }
    const int32_t d = delay_;
    if (d == 0) return pointPeak;
    double* const line = delayLines_.data() + static_cast<size_t>(channel) * static_cast<size_t>(d);
    if (count >= d) {
        double newest[MaximumDelay];
        // The block's tail is saved first because the shift overwrites it. With d = 3, line x y z
        // and block a b c d e, the block becomes x y z a b and the line c d e.
        CopyDoubles(newest, block + (count - d), d);
        std::memmove(block + d, block, static_cast<size_t>(count - d) * sizeof(double));
        CopyDoubles(block, line, d);
        CopyDoubles(line, newest, d);
    } else {
        // A block shorter than the delay: the line and the block in a row,
        // the oldest count of them out, the rest the new line.
        double joined[2 * MaximumDelay];
        // With d = 3, line x y z and block a b, the row is x y z a b: x y go out and z a b stay.
        // As count is below d, the row fits in twice the maximum delay.
        CopyDoubles(joined, line, d);
        CopyDoubles(joined + d, block, count);
        CopyDoubles(block, joined, count);
        CopyDoubles(line, joined + count, d);
    }
    return pointPeak;
}

} // namespace limiter_core
