// `limiter render`: a file through one effect instance per channel, time
// aligned, with nothing lost, nothing duplicated and no partial output.
#pragma once

#include "tools/limiter/options.h"
#include "tools/limiter/summary.h"

namespace limiter_tool {

// Renders options.input to options.output (and the plot, if asked) and
// returns what happened. One-line notes about clamped parameters and pin
// limits go to standard error. Throws ToolError.
RenderSummary Render(const RenderOptions& options);

} // namespace limiter_tool
