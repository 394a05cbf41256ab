// `limiter render`: a file through one effect instance per channel, time
// aligned, with nothing lost, nothing duplicated and no partial output.
#pragma once

#include <memory>
#include <string>

#include "tools/limiter/audio_file.h"
#include "tools/limiter/options.h"
#include "tools/limiter/summary.h"
#include "tools/limiter/temporary_file.h"

namespace limiter_tool {

// A render that is complete on the disk, its output (and plot) still under
// their temporary names: Commit moves them to their names; dropped
// uncommitted, it removes them. So a caller can render more than once and
// keep only the render it wants. A warning about what the output holds
// (peaks a lossy encoding added) is given when it is committed.
class PendingRender {
public:
    PendingRender(const RenderSummary& summary, std::unique_ptr<OutputFile> output,
                  std::unique_ptr<TemporaryFile> plot, const std::string& warning);
    PendingRender(PendingRender&&) noexcept;
    PendingRender& operator=(PendingRender&&) noexcept;
    ~PendingRender();

    const RenderSummary& summary() const { return summary_; }
    // Moves the plot, then the output, into place, then gives the
    // warning; throws ToolError.
    void Commit();

private:
    RenderSummary summary_;
    std::unique_ptr<OutputFile> output_;
    std::unique_ptr<TemporaryFile> plot_;
    std::string warning_; // one line, or empty
};

// Renders options.input into a temporary beside options.output (and the
// plot, if asked) and returns it uncommitted. One-line notes about clamped
// parameters and pin limits go to standard error, unless
// options.notesGiven. Throws ToolError.
PendingRender RenderUncommitted(const RenderOptions& options);

// Renders and commits: OUTPUT (and the plot) take their names only once
// both are complete. Throws ToolError.
RenderSummary Render(const RenderOptions& options);

} // namespace limiter_tool
