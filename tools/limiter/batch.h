// `limiter render IN... --out-dir DIR`: many files limited alike, each to
// DIR under its own name, several at a time. One file's failure does not
// stop the others; the exit status says whether any failed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/limiter/options.h"

namespace limiter_tool {

struct BatchOptions {
    RenderOptions render; // input and output are set per file
    std::vector<std::string> inputs;
    std::string outDir;
    int jobs = 0; // 0: one per processor
};

// Renders every input, prints one summary line per file to `out` in the
// inputs' order and a total; failures go to standard error as
// "limiter: PATH: problem". Returns the exit status: 0 when every file
// was rendered, else the status of the first failure. Throws UsageError
// for options that contradict a batch.
int RenderBatch(const BatchOptions& options, std::FILE* out);

} // namespace limiter_tool
