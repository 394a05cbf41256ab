// The true peak and sample peak of each channel of an interleaved stream,
// as ITU-R BS.1770 defines the true peak (see InterpolationFilter).
#pragma once

#include <cstddef>
#include <vector>

#include "truepeak/true_peak_interpolator.h"

namespace true_peak {

class TruePeakMeter {
public:
    // Throws std::invalid_argument for fewer than one channel or a rate of 0 or less.
    TruePeakMeter(int channels, int sampleRate);

    // The next frames of the stream, channels interleaved.
    void Add(const double* interleaved, std::size_t frames) noexcept;

    int channels() const noexcept { return static_cast<int>(peaks_.size()); }
    int oversampling() const noexcept { return interpolators_.front().oversampling(); }
    // Linear magnitudes, 1.0 full scale; 0 before anything was added.
    double samplePeak(int channel) const { return peaks_.at(static_cast<std::size_t>(channel)).samplePeak; }
    double truePeak(int channel) const { return peaks_.at(static_cast<std::size_t>(channel)).truePeak; }

private:
    std::vector<TruePeakInterpolator> interpolators_;
    std::vector<BlockPeaks> peaks_;
};

} // namespace true_peak
