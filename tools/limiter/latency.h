// The effect's delay from input to output, in samples, as seen from the
// host: the host cannot read the instance's sizes, so it observes them.
#pragma once

#include <cstdint>

#include "refhost/host_instance.h"
#include "refhost/module.h"
#include "tools/limiter/options.h"

namespace limiter_tool {

// Sends one impulse through a scratch instance created with the same host
// answers and parameters and returns the position of the first non-zero
// output sample. Every sample of the stream has the same delay, and an
// impulse is the one input whose output is zero everywhere else, so the
// answer needs no knowledge of the effect's internals. Throws ToolError
// when no output appears within a few seconds of audio.
int64_t MeasureLatency(const refhost::Module& module, const refhost::HostAnswers& answers,
                       const EffectOptions& options);

} // namespace limiter_tool
