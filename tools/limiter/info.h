// `limiter info`: the module as a host sees it before and after creating
// an instance.
#pragma once

#include <cstdio>

#include "tools/limiter/options.h"

namespace limiter_tool {

void RunInfo(const InfoOptions& options, std::FILE* out);

} // namespace limiter_tool
