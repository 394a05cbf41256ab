// The input gain a `render --loudness` search tries first, and after a
// pass that missed, estimated without rendering. A coarse limiter, run
// on the input's loudest sample and energy in each millisecond, gives the
// loudness the render takes away at any gain, close in its shape though
// not in its figure; the limiter itself, at the render's settings, run
// over excerpts of the input, sets its figure before the first pass, and
// each pass that misses sets it again. On a long input the excerpts are a
// small share of it, so trying a gain on them costs a fraction of a pass,
// and the first pass usually lands.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tools/limiter/options.h"

namespace limiter_tool {

class LoudnessEstimate {
public:
    // For a render by `options` of `channels` at `rate`, about
    // `expectedFrames` long (0 when the length is not known).
    LoudnessEstimate(const RenderOptions& options, int channels, int rate, int64_t expectedFrames);

    // The input's next frames, interleaved, from its first on.
    void Add(const double* interleaved, int64_t frames);

    // The input gain (dB) at which the render should measure targetLufs,
    // given the whole input's loudness; none when the excerpts are too few
    // or too large a share of the input to pay off, or the target lies
    // beyond what the coarse limiter reaches.
    std::optional<double> FirstGain(double targetLufs, double inputLufs);
    // The same after a pass at passGainDb measured passLufs: the coarse
    // curve moved to pass through it, as its shape changes little over a
    // short step.
    std::optional<double> GainAfter(double targetLufs, double inputLufs, double passGainDb, double passLufs) const;

private:
    bool Usable() const;
    // The whole render's loudness at gainDb by the coarse limiter.
    double CoarseLufs(double gainDb, double inputLufs) const;
    // How far the coarse curve is moved: by `lu` at atGainDb, changing by
    // perDb with the gain.
    struct Offset {
        double atGainDb = 0.0;
        double lu = 0.0;
        double perDb = 0.0;
        double At(double gainDb) const { return lu + perDb * (gainDb - atGainDb); }
    };
    // The gain at which the moved coarse curve meets the target, searched
    // from fromGainDb.
    std::optional<double> Solve(double targetLufs, double inputLufs, const Offset& offset, double fromGainDb) const;
    // What the limiter takes from the excerpts' measured parts at gainDb,
    // less what the coarse limiter takes from the same windows (LU).
    double ExcerptOffset(double gainDb);
    // What the coarse limiter keeps (energy) of the whole input and of the
    // excerpts' measured parts.
    struct Kept {
        double whole = 0.0;
        double excerpts = 0.0;
    };
    Kept CoarseKept(double gainDb) const;

    RenderOptions options_;
    int channels_;
    int rate_;
    int64_t settleFrames_;   // before each measured part, for the limiter's state to settle
    int64_t measuredFrames_; // of each excerpt
    int64_t periodFrames_;   // of the input, one excerpt in each
    int64_t maximumExcerpts_;
    int64_t position_ = 0;   // input frames added so far
    std::vector<double> excerpts_; // one after another, each settleFrames_ + measuredFrames_
    std::optional<double> excerptLufs_; // of the excerpts' measured parts as they are
    // The input in windows: each one's loudest sample and energy.
    int64_t windowFrames_;
    std::vector<float> windowPeak_, windowEnergy_;
    // 1 over the loudest sample within the lookahead from each window,
    // made from windowPeak_ when first asked for.
    std::vector<float> aheadInversePeak_;
    double wholeEnergy_ = 0.0, excerptEnergy_ = 0.0;
    bool windowsKept_ = true; // false once the input outgrew the windows' budget
    double peak_ = 0.0, energy_ = 0.0; // of the window being filled
    int64_t filled_ = 0;
    // The windows within the excerpts' measured parts, [first, end).
    std::vector<std::pair<int64_t, int64_t>> measuredWindows_;
    double thresholdDb_, lookaheadMs_, releaseMs_;
    // The coarse curve's slope (LU per dB) where the last search ended,
    // where the next one starts.
    mutable double slope_ = 1.0;
    double offsetPerDb_ = 0.0; // as the runs on the excerpts found it
    bool estimated_ = false;   // FirstGain found a gain

};

} // namespace limiter_tool
