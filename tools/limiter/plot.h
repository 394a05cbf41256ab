// A picture of a render: input and output envelopes with the threshold
// marked, and the gain reduction over time, drawn with cairo into a PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/limiter/column_series.h"

namespace limiter_tool {

// Lowest and highest sample of all channels per stretch of time, one
// stretch per column of the picture.
class Envelope {
public:
    Envelope(int64_t expectedFrames, int columns) : columns_(expectedFrames, columns) {}

    void Add(const double* interleaved, int channels, int64_t frames);

    int64_t framesPerColumn() const { return columns_.framesPerColumn(); }
    const std::vector<float>& lows() const { return columns_.lows(); }
    const std::vector<float>& highs() const { return columns_.highs(); }

private:
    ColumnSeries columns_;
    int64_t position_ = 0;
};

struct PlotData {
    const Envelope* input = nullptr;
    const Envelope* output = nullptr;
    const ColumnSeries* reductionDb = nullptr; // on the envelopes' columns
    double thresholdDbfs = 0.0;
    bool truePeak = false; // the threshold is a ceiling on the true peak
    double inputGainDb = 0.0; // applied to the input before limiting
    int sampleRate = 0;
    int64_t frames = 0;
    std::string title;
};

// Columns of the waveform area; envelopes are gathered at this width.
inline constexpr int PlotColumns = 1100;

// Whether the file name ends in .png (any case): a plot under another
// extension would be taken for what that extension says.
bool HasPngExtension(const std::string& path);

// The legend's name for the threshold line: a true-peak ceiling in dBTP,
// a sample-peak threshold in dBFS.
std::string ThresholdLegend(const PlotData& data);

// Writes the PNG to an open descriptor; throws ToolError naming `name`.
void WritePlot(int fd, const std::string& name, const PlotData& data);

} // namespace limiter_tool
