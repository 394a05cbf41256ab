// `limiter render --loudness LUFS`: a render brought to an integrated
// loudness (ITU-R BS.1770 gated, as libebur128 measures it) while the
// limiter holds its ceiling. Limiting makes the output's loudness grow
// more slowly than the input gain, so the gain is found by rendering:
// measure the input, render at the gain estimated to reach the target
// (loudness_estimate.h; on a short input, the gain the input's loudness
// asks for), measure the output, correct the gain and render again, until
// a pass lands within the tolerance. Only that pass is committed to
// OUTPUT, exactly as a render at its listed gain would write it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/limiter/options.h"
#include "tools/limiter/summary.h"

namespace limiter_tool {

// Half the width of the band around the target a pass must land in.
inline constexpr double LoudnessToleranceLu = 0.1;
// Passes rendered before a target still missed counts as out of reach; on
// limited material the search lands in two to four, on material whose
// loudness does not grow steadily with the gain in a few more.
inline constexpr int LoudnessMaximumPasses = 8;

struct LoudnessPass {
    double inputGainDb = 0.0;
    double loudnessLufs = 0.0;     // of the pass's output
    double meanReductionDb = 0.0;  // while limiting
};

struct LoudnessResult {
    double targetLufs = 0.0;
    double inputLufs = 0.0;
    std::vector<LoudnessPass> passes;
    bool reached = false;
    // Why not, in the user's terms, when the target was out of reach.
    std::string outOfReach;
    // The render of the committed pass; when the target was out of reach,
    // of the pass that came closest (nothing was committed then).
    RenderSummary summary;
};

// Renders options.input to options.output at options.loudnessLufs and
// commits OUTPUT (and the plot) only when a pass reaches it. Throws
// UsageError when the options contradict a loudness target (--input-gain,
// --bypass) and ToolError for a file whose loudness cannot be measured
// (silence) or any failure of a render.
LoudnessResult RenderToLoudness(const RenderOptions& options);

// The target, each pass and the outcome, after the render's summary.
void PrintLoudnessResult(std::FILE* out, const LoudnessResult& result);

// `render --loudness` from the command line: renders, prints the summary
// and the passes (unless quiet), and throws ToolError naming INPUT when the
// target was out of reach, after the summary of what was reached.
void RunLoudnessRender(const RenderOptions& options, std::FILE* out);

} // namespace limiter_tool
