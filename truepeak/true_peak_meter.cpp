#include "truepeak/true_peak_meter.h"

#include <algorithm>
#include <stdexcept>

namespace true_peak {
namespace {

// Frames per round over the channels: each channel's interpolator works
// through one piece while the interleaved frames are still in cache.
constexpr std::size_t RoundFrames = TruePeakInterpolator::DefaultPieceSamples;

} // namespace

TruePeakMeter::TruePeakMeter(int channels, int sampleRate) {
    if (channels < 1) throw std::invalid_argument("true peak: a stream needs at least one channel");
    interpolators_.reserve(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) interpolators_.emplace_back(sampleRate, RoundFrames);
    peaks_.resize(static_cast<std::size_t>(channels));
}

void TruePeakMeter::Add(const double* interleaved, std::size_t frames) noexcept {
    const std::size_t stride = interpolators_.size();
    for (std::size_t start = 0; start < frames; start += RoundFrames) {
        const std::size_t round = std::min(RoundFrames, frames - start);
        for (std::size_t c = 0; c < stride; ++c) {
            // Points under the running maximum cannot change it: the
            // interpolator may leave them unmeasured.
            const BlockPeaks block =
                interpolators_[c].Process(interleaved + start * stride + c, round, stride, peaks_[c].truePeak);
            peaks_[c].samplePeak = std::max(peaks_[c].samplePeak, block.samplePeak);
            peaks_[c].truePeak = std::max(peaks_[c].truePeak, block.truePeak);
        }
    }
}

} // namespace true_peak
