// What a render did to the audio: levels before and after, the gain
// reduction the effect applied, its latency and the render's speed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/limiter/column_series.h"
#include "tools/limiter/levels.h"
#include "tools/limiter/loudness_meter.h"
#include "truepeak/true_peak_meter.h"

namespace limiter_tool {

class LevelMeter {
public:
    LevelMeter(int channels, int sampleRate);

    void Add(const double* interleaved, int64_t frames) {
        AddToPeaks(interleaved, frames);
        AddToLoudness(interleaved, frames);
    }
    // The two halves of Add, which may run on two threads at once: each
    // touches its own meter only.
    void AddToPeaks(const double* interleaved, int64_t frames);
    void AddToLoudness(const double* interleaved, int64_t frames);
    // The loudness halves of two meters of one or two channels at the same
    // frame of their streams, in one pass at about the cost of one
    // (LoudnessMeter::AddSideBySide).
    static void AddToLoudnessSideBySide(LevelMeter& first, const double* firstFrames, LevelMeter& second,
                                        const double* secondFrames, int64_t frames,
                                        LoudnessMeter::PiecesEnd ends = {true, true}) {
        LoudnessMeter::AddSideBySide(first.loudness_, firstFrames, second.loudness_, secondFrames, frames, ends);
    }
    Levels Result() const;

private:
    LoudnessMeter loudness_;
    true_peak::TruePeakMeter peaks_;
};

// The effect's gain, estimated from what went in and what came out: the
// host cannot read the gain, but output = input × input gain × gain, and
// the gain changes slowly, so a least-squares fit over short windows
// recovers it. Each channel has its own instance; a window reports the
// channel with the most reduction.
class GainReductionMeter {
public:
    // referenceGain: the input gain the effect applies before limiting
    // (1 in bypass).
    GainReductionMeter(int channels, int sampleRate, double referenceGain);

    // Also gathers the reduction over time (dB, 0 or more) into `trace`,
    // for a picture; without one, nothing per window is kept.
    void TraceInto(ColumnSeries* trace) { trace_ = trace; }

    // Aligned input and output frames, full scale 1.0, interleaved.
    void Add(const double* input, const double* output, int64_t frames);
    void Finish(); // closes a partly filled last window

    double windowSeconds() const { return windowSeconds_; }
    double maximumDb() const { return maximumDb_; }
    double meanWhileLimitingDb() const;
    double limitedShare() const;

private:
    void CloseWindow();

    int channels_;
    int64_t windowFrames_;
    double windowSeconds_;
    double referenceGain_;
    int64_t filled_ = 0;
    std::vector<double> crossSum_, referenceEnergy_, referencePeak_;
    double quietReference_; // linear; see QuietReferenceDbfs
    double lastDb_ = 0.0; // carried over windows too quiet to measure
    int64_t windows_ = 0;
    int64_t windowStart_ = 0; // the current window's first frame
    ColumnSeries* trace_ = nullptr;
    double maximumDb_ = 0.0;
    double limitingSumDb_ = 0.0;
    int64_t limitingWindows_ = 0;
};

struct RenderSummary {
    int channels = 0;
    int sampleRate = 0;
    int64_t frames = 0;
    int64_t latencySamples = 0;
    Levels before, after;
    // Empty when `after` describes the limited samples as written; else
    // the encoding whose decoded samples it describes (a lossy OUTPUT).
    std::string afterDecodedFrom;
    double maximumReductionDb = 0.0;
    double meanReductionDb = 0.0; // over the windows that were limited
    double limitedShare = 0.0;
    double realTimeFactor = 0.0; // 0 when the render was too short to time
    int64_t clippedSamples = 0;
    // Input samples that were NaN or infinite, rendered as silence; where
    // the first was (frame, channel from 0).
    int64_t nonFiniteSamples = 0;
    int64_t firstNonFiniteFrame = -1;
    int firstNonFiniteChannel = -1;
};

// The line that tells where input samples were not finite numbers, for the
// summary and the warning: "3 samples of the input are not finite ...".
std::string NonFiniteInput(const RenderSummary& summary);

void PrintSummary(std::FILE* out, const RenderSummary& summary);

} // namespace limiter_tool
