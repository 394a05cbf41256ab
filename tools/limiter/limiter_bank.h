// The limiters a render runs its channels through: in-process through the
// core (one limiter with the channels linked, or one per channel), or
// through a built module by table position, as the module's host would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/limiter/effect_settings.h"
#include "tools/limiter/options.h"
#include "tools/limiter/true_peak_ahead.h"

namespace limiter_tool {

class LimiterBank {
public:
    virtual ~LimiterBank() = default;

    // Limits `frames` interleaved frames of every channel; frames is a
    // multiple of granularity(). `out` does not overlap `in`.
    virtual void Limit(const double* in, double* out, int64_t frames) = 0;
    // Frames per call the bank needs (the host block on the module route).
    virtual int64_t granularity() const = 0;
    // Ends the stream (the module route stops its instances).
    virtual void Finish() {}

    // Where the bank's limiters judge true peaks and can take their points
    // measured ahead (TruePeakAhead), how to measure them; else null.
    virtual const TruePeakPlan* truePeakPlan() const { return nullptr; }
    // Limit, given the points of the blocks these frames complete, groups x
    // blocks as TruePeakAhead::Measure leaves them (only where
    // truePeakPlan(), and then for every call from the stream's start).
    virtual void LimitWithPoints(const double* in, double* out, int64_t frames, const double* points,
                                 int64_t blocks) {
        (void)points;
        (void)blocks;
        Limit(in, out, frames);
    }

    // The values the limiters hold after the options were applied.
    const EffectSettings& settings() const { return settings_; }
    // Output sample j holds input sample j - latency().
    int64_t latency() const { return latency_; }
    // One line per option value the limiter stored differently (clamped).
    const std::vector<std::string>& notes() const { return notes_; }

protected:
    EffectSettings settings_;
    int64_t latency_ = 0;
    std::vector<std::string> notes_;
};

// The core in this process: linked (one gain for every channel) unless
// options.unlinked. Throws ToolError.
std::unique_ptr<LimiterBank> MakeCoreBank(const RenderOptions& options, int channels, int sampleRate);

// One module instance per channel, fed through the host simulation of
// options.stream. Throws ToolError.
std::unique_ptr<LimiterBank> MakeModuleBank(const RenderOptions& options, int channels, int sampleRate);

} // namespace limiter_tool
