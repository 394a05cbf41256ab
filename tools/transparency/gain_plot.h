// The drum test's gain curves, one line a limiter, as a PNG.
#pragma once

#include <string>
#include <vector>

namespace transparency {

struct GainTrace {
    std::string name;
    std::vector<double> gain; // per input sample, NaN where unknown
};

// Plots the gain in dB from fromSample to toSample; times are shown in ms
// relative to zeroSample. Throws std::runtime_error when the file cannot be
// written.
void PlotGainCurves(const std::string& path, const std::vector<GainTrace>& traces, double sampleRate,
                    size_t zeroSample, size_t fromSample, size_t toSample);

} // namespace transparency
