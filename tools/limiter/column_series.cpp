/*
 * Keeps the lowest and highest value per column of time and halves the time resolution whenever a
 * stream outgrows its columns. Add merges until the new stretch fits, then folds the value into
 * each column the stretch touches.
 */
#include "tools/limiter/column_series.h"

#include <algorithm>
#include <limits>

namespace limiter_tool {

// The division rounds up: 10 frames in 4 columns give (10 + 3) / 4 = 3 frames each. It reads
// columns_, which is declared first and so is already set.
ColumnSeries::ColumnSeries(int64_t expectedFrames, int columns)
    : columns_(std::max(1, columns)),
      framesPerColumn_(std::max<int64_t>(1, (expectedFrames + columns_ - 1) / columns_)) {
    lows_.reserve(static_cast<size_t>(columns_));
    highs_.reserve(static_cast<size_t>(columns_));
}

void ColumnSeries::Add(int64_t first, int64_t frames, float value) {
    const int64_t last = first + std::max<int64_t>(1, frames) - 1;
    while (last / framesPerColumn_ >= columns_) MergeNeighbours();
    const size_t from = static_cast<size_t>(first / framesPerColumn_);
    const size_t to = static_cast<size_t>(last / framesPerColumn_);
    if (highs_.size() <= to) {
        // Infinities are the neutral start for min and max, so the first value replaces both.
        lows_.resize(to + 1, std::numeric_limits<float>::infinity());
        highs_.resize(to + 1, -std::numeric_limits<float>::infinity());
    }
    for (size_t c = from; c <= to; ++c) {
        lows_[c] = std::min(lows_[c], value);
        highs_[c] = std::max(highs_[c], value);
    }
}

void ColumnSeries::MergeNeighbours() {
    const size_t merged = (highs_.size() + 1) / 2;
    for (size_t c = 0; c < merged; ++c) {
        // With an odd count the last column pairs with itself: of 5 columns, c = 2 reads 4 and
        // min(5, 4) = 4.
        const size_t right = std::min(2 * c + 1, highs_.size() - 1);
        lows_[c] = std::min(lows_[2 * c], lows_[right]);
        highs_[c] = std::max(highs_[2 * c], highs_[right]);
    }
    lows_.resize(merged);
    highs_.resize(merged);
    framesPerColumn_ *= 2;
}

} // namespace limiter_tool
