#include "tools/limiter/latency.h"

#include "refhost/pin_stream.h"
#include "tools/limiter/effect_settings.h"
#include "tools/limiter/host_pins.h"
#include "tools/limiter/tool_error.h"

namespace limiter_tool {
namespace {

// Far beyond the longest delay the parameter ranges allow (lookahead plus
// one block, both bounded by a fraction of a second).
constexpr int64_t LatencySearchSeconds = 5;
// Any non-zero value works; 64-bit pins carry it exactly.
constexpr double ImpulseValue = 1.0;

} // namespace

int64_t MeasureLatency(const refhost::Module& module, const refhost::HostAnswers& answers,
                       const EffectOptions& options) {
    refhost::HostInstance scratch(module, answers);
    scratch.RegisterParameters();
    ApplyOptions(scratch, options);
    HostPins pins(refhost::PinFloat64, answers.blockSize);
    scratch.Start();
    const int64_t limit = LatencySearchSeconds * answers.sampleRate;
    int64_t position = 0;
    while (position < limit) {
        for (size_t i = 0; i < pins.length(); ++i)
            pins.SetInput(i, position == 0 && i == 0 ? ImpulseValue : 0.0);
        pins.Process(scratch);
        for (size_t i = 0; i < pins.length(); ++i) {
            if (pins.Output(i) != 0.0) {
                scratch.Stop();
                return position + static_cast<int64_t>(i);
            }
        }
        position += static_cast<int64_t>(pins.length());
    }
    scratch.Stop();
    throw ToolError(module.path() + ": the module's output stays silent after an impulse; cannot measure its latency");
}

} // namespace limiter_tool
