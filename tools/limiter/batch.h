// `limiter render IN... --out-dir DIR`: many files, each limited into DIR
// under its own name, on worker threads. One file's failure does not stop
// the others; it is reported and makes the exit status a failure.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/limiter/options.h"

namespace limiter_tool {

// Renders at once at most; each holds its temporaries guarded.
inline constexpr int MaximumJobs = 64;

struct BatchOptions {
    std::vector<std::string> inputs;
    std::string outputFolder;
    int jobs = 0; // 0: one per processor core
};

// The worker threads a batch uses by default: the cores, within 1 to
// MaximumJobs.
int DefaultJobs();

// Refuses, before anything is written, a batch whose outputs would clash
// (two inputs of one name) or overwrite an input, or whose folder is
// missing; throws ToolError. Then renders each input with `common`'s
// settings, prints a line per file as it finishes and a total line on
// `report` (unless common.quiet), and each failure on standard error.
// Returns ExitOk, or ExitFailure when any file failed.
int RunBatch(const RenderOptions& common, const BatchOptions& batch, std::FILE* report);

} // namespace limiter_tool
