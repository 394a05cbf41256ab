// The streaming true-peak interpolator of one channel: each call takes the
// next samples of the stream and returns the largest magnitude among those
// samples and the oversampled points between samples that they complete.
// Serves a meter (the maximum over a whole stream) and a detector that
// judges each frame of a limiter by its inter-sample peak.
#pragma once

#include <cstddef>
#include <vector>

namespace true_peak {

struct BlockPeaks {
    double samplePeak = 0.0;
    // The largest magnitude among the interpolated points alone.
    double pointPeak = 0.0;
    // The larger of the two.
    double truePeak = 0.0;
};

// Which filter estimates the points between samples.
enum class Band {
    // The annex's order, rolling off towards the input's Nyquist frequency
    // as the annex's meters do: a meter's reading agrees with theirs.
    Meter,
    // A longer filter flat nearly to the Nyquist frequency, 4x at every
    // rate: a limiter judging frames by it leaves no over that the annex's
    // meters, a resampling meter (ffmpeg's, to 192 kHz) or a sharp
    // reconstruction of the waveform would find.
    Wide,
};

// How many times the true-peak measurement oversamples at a sample rate, as
// ITU-R BS.1770's annex has it (to 192 kHz or more): 4 below 96 kHz, twice
// below 192 kHz, and from there up not at all (the sample peak). The wide
// band oversamples 4 times at every rate.
int OversamplingFactor(int sampleRate, Band band = Band::Meter) noexcept;

// TruePeakInterpolator::latencySamples() at a sample rate, and its largest
// value at any rate.
int InterpolationLatency(int sampleRate, Band band = Band::Meter) noexcept;
inline constexpr int MaximumInterpolationLatency = 16;

// How much the wide band raises its points over the waveform it estimates.
// A crest that falls between two of the 4x points reads low, at worst (a
// tone at the Nyquist frequency midway between them) by 0.69 dB. On
// Gaussian noise limited by 6 to 20 dB, under a gain that holds steady
// across them, the crests that set the gain read low by this much and a
// little more, growing slowly with the length: a minute of it peaks up to
// 0.09 dB over a sharp reconstruction of the output. A limiter judging
// frames by the points raises the samples by as much, for they are points
// of the same grid. Steady material, whose frames hold
// crests at every phase, comes out this much under a true-peak ceiling.
inline constexpr double WideBandAllowanceDb = 0.32;
// The same allowance as a factor on magnitudes.
double WideBandAllowance() noexcept;

// Which form of the filter loop runs: the widest this processor runs
// (simd::Widest()) or the portable one. Every form gives the same bits; the
// choice exists so that the tests can hold the fast forms to the portable one.
enum class KernelForm { Fastest, Portable };

class TruePeakInterpolator {
public:
    // The most samples one pass of the filter takes; longer calls go in
    // pieces of this size, shorter ones in one.
    static constexpr std::size_t DefaultPieceSamples = 1024;

    // Reserves all its memory here; throws std::invalid_argument for a rate
    // or piece size of 0 or less.
    explicit TruePeakInterpolator(int sampleRate, std::size_t pieceSamples = DefaultPieceSamples,
                                  KernelForm form = KernelForm::Fastest, Band band = Band::Meter);

    // The next count samples of the stream, stride elements apart (an
    // interleaved channel). Reads each sample once; allocates nothing.
    // A point between samples is complete once latencySamples() samples
    // after it have arrived, so a call reports the points up to that many
    // samples before its last sample, and the samples themselves at once.
    // The same stream gives the same results however it is split.
    // Points that cannot rise above `floor` (a meter's running maximum, say)
    // need not be measured: where pointPeak is above floor it is exact,
    // elsewhere it is some value between the largest point and the floor.
    // The samples, and the state for the calls after, are the same either
    // way.
    BlockPeaks Process(const double* samples, std::size_t count, std::size_t stride = 1,
                       double floor = 0.0) noexcept;
    // Process's pointPeak alone, for contiguous samples: the same stream
    // and state, without the sample peak, which a caller that measures
    // its samples itself does not need.
    double PointPeak(const double* samples, std::size_t count) noexcept;

    // Back to a silent past, as after construction.
    void Reset() noexcept;

    int oversampling() const noexcept { return factor_; }
    int latencySamples() const noexcept { return latency_; }
    // The samples before a point's own that it is formed from: a fresh
    // interpolator given that many of a stream's samples before a stretch
    // finds the stretch's points as one fed the whole stream does.
    std::size_t historySamples() const noexcept { return historySamples_; }

private:
    // Converts `incoming` (unless null) into the buffer after the history,
    // then measures the points of `points` samples.
    using Kernel = float (*)(const double* incoming, float* oldest, std::size_t points) noexcept;
    // Narrows a piece into the buffer and gives its runs' largest magnitudes.
    using Stage = void (*)(const double* samples, std::size_t stride, float* to, std::size_t count, std::size_t run,
                           double* peaks) noexcept;

    int factor_;
    int latency_ = 0;
    std::size_t historySamples_ = 0; // taps per phase - 1
    std::size_t pieceSamples_;
    Kernel kernel_ = nullptr;
    Stage stage_ = nullptr;
    // No point of the filter exceeds this times the largest magnitude among
    // its taps' samples (infinite where no bound is known).
    double pointGain_ = 0.0;
    // The history, oldest first, then room for one piece.
    std::vector<float> buffer_;
    // The largest magnitude of each run of the piece in hand.
    std::vector<double> runPeaks_;
};

} // namespace true_peak
