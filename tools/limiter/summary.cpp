/*
 * Measures what a render did and prints it. LevelMeter feeds the same samples to a peak meter and
 * a loudness meter and joins their figures in Result. GainReductionMeter sums aligned input and
 * output over short windows, turns each full window into one reduction figure, and keeps running
 * totals from which the mean and share are worked out on request. Its Finish must follow the last
 * Add, or the frames of a partial window are left out. PrintSummary only formats a filled
 * RenderSummary.
 */
#include "tools/limiter/summary.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>


namespace limiter_tool {
namespace {

constexpr double DbPerDecade = 20.0;
// One millisecond: 48 frames at 48000 Hz.
constexpr double GainWindowSeconds = 0.001;
// Below this the input carries too few bits on integer pins to tell a gain
// from the truncation of the effect's output (about half a step).
constexpr double QuietReferenceDbfs = -50.0;
// Reductions smaller than this are rounding, not limiting.
constexpr double LimitingEpsilonDb = 0.1;

// Silence has no logarithm, so it maps to minus infinity, which Db prints as -inf. An amplitude of
// 0.5 gives about -6.02 dB.
double ToDb(double linear) { return linear > 0.0 ? DbPerDecade * std::log10(linear) : -HUGE_VAL; }

std::string Db(double value, const char* unit) {
    if (!std::isfinite(value)) return std::string("-inf ") + unit;
    char text[48];
    std::snprintf(text, sizeof text, "%.2f %s", value, unit);
    return text;
}

} // namespace

LevelMeter::LevelMeter(int channels, int sampleRate) : loudness_(channels, sampleRate), peaks_(channels, sampleRate) {}

// Skipping counts of zero or less also keeps a negative one from turning into a huge size_t.
void LevelMeter::AddToPeaks(const double* interleaved, int64_t frames) {
    if (frames > 0) peaks_.Add(interleaved, static_cast<size_t>(frames));
}

void LevelMeter::AddToLoudness(const double* interleaved, int64_t frames) {
    if (frames > 0) loudness_.Add(interleaved, frames);
}

// Reports the loudest channel for each kind of peak, and the two may come from different channels.
// Both start at 0, so silence comes out as minus infinity.
Levels LevelMeter::Result() const {
    Levels levels;
    double samplePeak = 0.0, truePeak = 0.0;
    for (int c = 0; c < peaks_.channels(); ++c) {
        samplePeak = std::max(samplePeak, peaks_.samplePeak(c));
        truePeak = std::max(truePeak, peaks_.truePeak(c));
    }
    levels.samplePeakDbfs = ToDb(samplePeak);
    levels.truePeakDbfs = ToDb(truePeak);
    levels.loudnessLufs = loudness_.IntegratedLufs();
    return levels;
}

// The window is cut to whole frames and is at least one frame long. At 44100 Hz, 44.1 becomes 44
// frames, so windowSeconds_ is worked out from the frames really used, about 0.998 ms. The quiet
// limit becomes linear here, 10^(-50/20) or about 0.00316, to be compared with peaks directly.
GainReductionMeter::GainReductionMeter(int channels, int sampleRate, double referenceGain)
    : channels_(channels),
      windowFrames_(std::max<int64_t>(1, static_cast<int64_t>(sampleRate * GainWindowSeconds))),
      windowSeconds_(static_cast<double>(windowFrames_) / sampleRate), referenceGain_(referenceGain),
      crossSum_(static_cast<size_t>(channels)), referenceEnergy_(static_cast<size_t>(channels)),
      referencePeak_(static_cast<size_t>(channels)),
      quietReference_(std::pow(10.0, QuietReferenceDbfs / DbPerDecade)) {}

namespace {

// One window's sums of one channel over n frames.
void AddChannelSums(const double* input, const double* output, int channels, int64_t n, double referenceGain,
                    double* cross, double* energy, double* peak) {
    // Local copies let the sums stay in registers; through the pointers, the compiler would have
    // to allow for them overlapping the samples.
    double c = *cross, e = *energy, p = *peak;
#pragma GCC unroll 4
    for (int64_t f = 0; f < n; ++f) {
        // What the output would be if the limiter did nothing; the gain is measured against this.
        const double reference = input[f * channels] * referenceGain;
        c += reference * output[f * channels];
        e += reference * reference;
        p = std::max(p, std::fabs(reference));
    }
    *cross = c;
    *energy = e;
    *peak = p;
}

// The same for two adjacent channels, one in each lane of a vector: each
// lane runs the same operations in the same order, so every sum keeps the
// bits it has one channel at a time.
void AddPairSums(const double* input, const double* output, int channels, int64_t n, double referenceGain,
                 double* cross, double* energy, double* peak) {
    using Pair = double __attribute__((vector_size(2 * sizeof(double))));
    using PairBits = uint64_t __attribute__((vector_size(2 * sizeof(double))));
    // Every bit of a double but its sign: masking with it gives the absolute value.
    constexpr uint64_t MagnitudeBits = 0x7fffffffffffffffu;
    Pair c = {cross[0], cross[1]}, e = {energy[0], energy[1]}, p = {peak[0], peak[1]};
    const Pair gain = {referenceGain, referenceGain};
#pragma GCC unroll 4
    for (int64_t f = 0; f < n; ++f) {
        Pair in, out;
        // Loads this channel and the next from one frame, so both must exist. memcpy is used
        // because the samples need not be aligned for a vector.
        std::memcpy(&in, input + f * channels, sizeof in);
        std::memcpy(&out, output + f * channels, sizeof out);
        const Pair reference = in * gain;
        c += reference * out;
        e += reference * reference;
        // std::max(p, |reference|): a zero's sign or a NaN changes no comparison's outcome.
        const Pair magnitude = reinterpret_cast<Pair>(reinterpret_cast<PairBits>(reference) & MagnitudeBits);
        p = p < magnitude ? magnitude : p;
    }
    for (int l = 0; l < 2; ++l) {
        cross[l] = c[l];
        energy[l] = e[l];
        peak[l] = p[l];
    }
}

} // namespace

// Cuts the block at window boundaries, so windows do not depend on how the caller sizes its
// blocks. With 48-frame windows and 40 frames already filled, a block of 100 is taken as 8, 48 and
// 44, closing two windows and leaving 44 frames in the third.
void GainReductionMeter::Add(const double* input, const double* output, int64_t frames) {
    while (frames > 0) {
        // The rest of the window, two channels (or the last one) at a time:
        // each sum runs in a register, in the same order as frame by frame.
        const int64_t n = std::min(frames, windowFrames_ - filled_);
        int c = 0;
        for (; c + 2 <= channels_; c += 2)
            AddPairSums(input + c, output + c, channels_, n, referenceGain_, &crossSum_[c], &referenceEnergy_[c],
                             &referencePeak_[c]);
        // With an odd channel count the last channel has no partner, and a pair load would read
        // into the next frame.
        if (c < channels_)
            AddChannelSums(input + c, output + c, channels_, n, referenceGain_, &crossSum_[c], &referenceEnergy_[c],
                             &referencePeak_[c]);
        input += n * channels_;
        output += n * channels_;
        frames -= n;
        filled_ += n;
        if (filled_ == windowFrames_) CloseWindow();
    }
}

void GainReductionMeter::Finish() {
    // Nothing is pending when the length is a whole number of windows, or on a second call, so no
    // empty window is counted.
    if (filled_ > 0) CloseWindow();
}

void GainReductionMeter::CloseWindow() {
    bool measured = false;
    double reductionDb = 0.0;
    for (int c = 0; c < channels_; ++c) {
        // Judged by the peak after input gain, channel by channel; the energy test keeps the
        // division below from dividing by zero.
        if (referencePeak_[c] >= quietReference_ && referenceEnergy_[c] > 0.0) {
            // The gain g that minimises the sum of (output - g * reference)² is the cross sum over
            // the energy. A reference of 0.8 that comes out as 0.4 throughout gives 0.32 / 0.64 =
            // 0.5, a reduction of about 6.02 dB.
            const double gain = crossSum_[c] / referenceEnergy_[c];
            // A gain of 1 or more reduces nothing (its figure is 0 dB or
            // less), as in every window the effect leaves alone.
            if (gain > 0.0 && gain < 1.0) reductionDb = std::max(reductionDb, -ToDb(gain));
            measured = true;
        }
        crossSum_[c] = referenceEnergy_[c] = referencePeak_[c] = 0.0;
    }
    // Only when every channel was too quiet is the last figure held; a window that was measured
    // but not limited reports 0.
    if (!measured) reductionDb = lastDb_;
    lastDb_ = reductionDb;
    // Must come before windowStart_ and filled_ move on. The length is passed because the last
    // window may be short.
    if (trace_ != nullptr) trace_->Add(windowStart_, filled_, static_cast<float>(reductionDb));
    windowStart_ += filled_;
    filled_ = 0;
    ++windows_;
    maximumDb_ = std::max(maximumDb_, reductionDb);
    // Smaller figures still count in windows_ and can set the maximum, but stay out of the mean
    // and the limited share.
    if (reductionDb > LimitingEpsilonDb) {
        limitingSumDb_ += reductionDb;
        ++limitingWindows_;
    }
}

double GainReductionMeter::meanWhileLimitingDb() const {
    // Windows of 0, 0.05, 3 and 5 dB give a mean of 8 / 2 = 4 dB here and a limitedShare of 2 / 4
    // = 0.5. A short last window weighs as much as a full one.
    return limitingWindows_ > 0 ? limitingSumDb_ / static_cast<double>(limitingWindows_) : 0.0;
}

double GainReductionMeter::limitedShare() const {
    return windows_ == 0 ? 0.0 : static_cast<double>(limitingWindows_) / static_cast<double>(windows_);
}

// Meant for a summary with at least one such sample, since the first frame and channel are -1
// otherwise. The channel is printed counting from 1: frame 24000 of channel 0 at 48000 Hz reads as
// 0.500 s, channel 1.
std::string NonFiniteInput(const RenderSummary& s) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%lld input sample%s not a number or infinite, the first at %.3f s (frame %lld, channel %d); "
                  "silence in their place",
                  static_cast<long long>(s.nonFiniteSamples), s.nonFiniteSamples == 1 ? " is" : "s are",
                  static_cast<double>(s.firstNonFiniteFrame) / s.sampleRate,
                  static_cast<long long>(s.firstNonFiniteFrame), s.firstNonFiniteChannel + 1);
    return text;
}

void PrintSummary(std::FILE* out, const RenderSummary& s) {
    const double seconds = static_cast<double>(s.frames) / s.sampleRate;
    std::fprintf(out, "%lld frames, %d channel%s at %d Hz (%.2f s)\n", static_cast<long long>(s.frames), s.channels,
                 s.channels == 1 ? "" : "s", s.sampleRate, seconds);
    std::fprintf(out, "                  %14s %14s\n", "before", "after");
    std::fprintf(out, "sample peak       %14s %14s\n", Db(s.before.samplePeakDbfs, "dBFS").c_str(),
                 Db(s.after.samplePeakDbfs, "dBFS").c_str());
    std::fprintf(out, "true peak         %14s %14s\n", Db(s.before.truePeakDbfs, "dBTP").c_str(),
                 Db(s.after.truePeakDbfs, "dBTP").c_str());
    std::fprintf(out, "loudness          %14s %14s\n", Db(s.before.loudnessLufs, "LUFS").c_str(),
                 Db(s.after.loudnessLufs, "LUFS").c_str());
    // Tells the reader that the "after" column was measured on decoded audio, not on the limiter's
    // own samples.
    if (!s.afterDecodedFrom.empty())
        std::fprintf(out, "                  (after: OUTPUT as it decodes; %s is lossy)\n", s.afterDecodedFrom.c_str());
    std::fprintf(out, "gain reduction    largest %.2f dB, mean %.2f dB while limiting\n", s.maximumReductionDb,
                 s.meanReductionDb);
    std::fprintf(out, "time limited      %.1f %%\n", 100.0 * s.limitedShare);
    std::fprintf(out, "latency           %lld samples (%.3f ms)\n", static_cast<long long>(s.latencySamples),
                 1000.0 * static_cast<double>(s.latencySamples) / s.sampleRate);
    // Zero marks a render too short to time, so words are printed in place of a false speed.
    if (s.realTimeFactor > 0.0)
        std::fprintf(out, "real-time factor  %.0fx (audio duration / render time)\n", s.realTimeFactor);
    else
        std::fprintf(out, "real-time factor  none (too short to time)\n");
    if (s.nonFiniteSamples > 0) std::fprintf(out, "not finite        %s\n", NonFiniteInput(s).c_str());
    if (s.clippedSamples > 0)
        std::fprintf(out, "clipped           %lld samples at the output file's full scale\n",
                     static_cast<long long>(s.clippedSamples));
}

} // namespace limiter_tool
