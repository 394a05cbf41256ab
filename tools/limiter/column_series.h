// Values over time gathered for a picture: the lowest and highest value of
// each stretch of time (a column), at most a fixed number of columns
// however long the stream runs, so a render's memory does not grow with
// its length.
#pragma once

#include <cstdint>
#include <vector>

namespace limiter_tool {

class ColumnSeries {
public:
    // Stretches are sized so that `expectedFrames` fill `columns`; a stream
    // that runs longer makes every stretch twice as long (neighbours merge)
    // as often as needed to stay within `columns`.
    ColumnSeries(int64_t expectedFrames, int columns);

    // A value that holds for frames [first, first + frames), first never
    // before an earlier call's.
    void Add(int64_t first, int64_t frames, float value);

    int64_t framesPerColumn() const { return framesPerColumn_; }
    // Per column, from the stream's start; as many as the stream reached.
    const std::vector<float>& lows() const { return lows_; }
    const std::vector<float>& highs() const { return highs_; }

private:
    void MergeNeighbours();

    int columns_;
    int64_t framesPerColumn_;
    std::vector<float> lows_, highs_;
};

} // namespace limiter_tool
