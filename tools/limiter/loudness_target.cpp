#include "tools/limiter/loudness_target.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/limiter.h"
#include "core/settings.h"
#include "tools/limiter/audio_file.h"
#include "tools/limiter/loudness_estimate.h"
#include "tools/limiter/loudness_meter.h"
#include "tools/limiter/render.h"
#include "tools/limiter/standard_streams.h"
#include "tools/limiter/tool_error.h"
#include "tools/limiter/work_lane.h"

namespace limiter_tool {
namespace {

// More reduction than this, on average while limiting, no longer holds
// peaks: it flattens the music, and the target counts as out of reach.
constexpr double MostMeanLimitingDb = 12.0;
// The loudness a pass gains per dB of input gain, as the correction
// estimates it: one to one while the limiter is idle, less the harder it
// works. The floor keeps a nearly flat stretch from asking for a leap.
constexpr double SteepestSlope = 1.0;
constexpr double FlattestSlope = 0.1;
// How the loudness the limiter takes away grows with the gain past the
// idle point: about as its cube on program material and speech (the
// power that puts a search's second pass within the tolerance), where a
// straight line from the idle point (power 1) falls short pass by pass.
constexpr double LossGrowthPower = 3.0;
// A bracket's next gain stays this share of its width away from either
// end, so every pass narrows it by that much at least.
constexpr double SmallestBracketShare = 0.1;
// The least change of gain from one pass to the next outside a bracket.
constexpr double SmallestStepDb = 0.5;
// BS.1770's absolute gate: blocks under it do not count, so no target can
// lie there.
constexpr double AbsoluteGateLufs = -70.0;
constexpr int64_t MeasureChunkFrames = 8192;

std::string Number(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Lufs(double value) { return Number(value, "%.2f LUFS"); }

// Frames of the measuring pass in flight: one being read, the others
// being measured.
constexpr size_t MeasureSlots = 4;

// What the measuring pass finds: the loudness sets the first pass's gain,
// directly or through the estimate made from the excerpts it kept.
struct MeasuredInput {
    double loudnessLufs = 0.0;
    std::optional<LoudnessEstimate> estimate;
};

// The input's loudness, measured on a lane of its own while the next
// frames are read, and the estimate's look at them on another. The
// input's other levels are measured by the first pass, as a render
// measures them.
MeasuredInput MeasureInput(const RenderOptions& options) {
    InputFile input(options.input);
    const int channels = input.channels();
    MeasuredInput measured;
    measured.estimate.emplace(options, channels, input.sampleRate(), input.expectedFrames());
    LoudnessMeter meter(channels, input.sampleRate());
    LoudnessEstimate& estimate = *measured.estimate;
    struct Slot {
        std::vector<double> frames;
        uint64_t loudnessTicket = 0, estimateTicket = 0;
    };
    std::array<Slot, MeasureSlots> slots;
    for (Slot& slot : slots) slot.frames.resize(static_cast<size_t>(MeasureChunkFrames * channels));
    // Declared after what their jobs touch, so they finish first.
    const bool threaded = AvailableProcessors() > 1;
    WorkLane loudness(threaded), estimating(threaded);
    for (size_t k = 0;; ++k) {
        Slot& slot = slots[k % MeasureSlots];
        loudness.WaitFor(slot.loudnessTicket);
        estimating.WaitFor(slot.estimateTicket);
        const int64_t got = input.Read(slot.frames.data(), MeasureChunkFrames);
        if (got == 0) break;
        const double* frames = slot.frames.data();
        slot.loudnessTicket = loudness.Submit([&meter, frames, got] { meter.Add(frames, got); });
        slot.estimateTicket = estimating.Submit([&estimate, frames, got] { estimate.Add(frames, got); });
    }
    loudness.Drain();
    estimating.Drain();
    measured.loudnessLufs = meter.IntegratedLufs();
    return measured;
}

// The value the limiter takes for a setting, as it clamps it.
double Taken(limiter_core::Setting setting, double value) {
    limiter_core::Limiter limiter;
    limiter.set(setting, value);
    return limiter.get(setting);
}

// Gains are tried in the steps the passes are listed in, so that the
// listed gain, given as --input-gain, renders the kept file again exactly.
constexpr double GainStepsPerDb = 100.0;

double ClampGain(double db) {
    return std::round(Taken(limiter_core::Setting::InputGain, db) * GainStepsPerDb) / GainStepsPerDb;
}

// The threshold the limiter holds, in dB of full scale.
double ThresholdDb(const RenderOptions& options) {
    const std::optional<double> threshold = options.effect[limiter_core::Setting::Threshold];
    return threshold ? Taken(limiter_core::Setting::Threshold, *threshold)
                     : limiter_core::settingInfo(limiter_core::Setting::Threshold).defaultValue;
}

// The ceiling the limiter holds, as the user set it: on the samples, or
// with --true-peak on the reconstructed signal.
std::string Ceiling(const RenderOptions& options) {
    return Number(ThresholdDb(options), options.truePeak ? "%.2f dBTP" : "%.2f dBFS");
}

// Where a pass lands against the target: short of it, in the band around
// it, or past it. A pass in the band whose limiting exceeds what still
// holds peaks counts as past it: less gain means less limiting.
enum class Side { Short, Reached, Past };

Side SideOf(const LoudnessPass& pass, double target) {
    if (pass.loudnessLufs < target - LoudnessToleranceLu) return Side::Short;
    if (pass.loudnessLufs > target + LoudnessToleranceLu || pass.meanReductionDb > MostMeanLimitingDb)
        return Side::Past;
    return Side::Reached;
}

// In the band, but with more limiting than holds the peaks.
bool Crushed(const LoudnessPass& pass, double target) {
    return std::fabs(pass.loudnessLufs - target) <= LoudnessToleranceLu && pass.meanReductionDb > MostMeanLimitingDb;
}

std::string Described(const LoudnessPass& pass) {
    return Lufs(pass.loudnessLufs) + " at an input gain of " + Number(pass.inputGainDb, "%+.2f dB") + " (mean " +
           Number(pass.meanReductionDb, "%.1f dB") + " while limiting)";
}

// Why the search ends without reaching the target, in terms of the pass
// that came closest (the one the summary shows), or an empty text when
// another pass may still reach it. `tried` holds every pass so far.
std::string OutOfReach(const RenderOptions& options, const std::vector<LoudnessPass>& tried,
                       const LoudnessPass& closest, double target) {
    const LoudnessPass& last = tried.back();
    if (!std::isfinite(last.loudnessLufs))
        return "the output has no loudness to measure at an input gain of " + Number(last.inputGainDb, "%+.2f dB");
    const std::string limiting = Lufs(target) + " is out of reach under the " + Ceiling(options) +
                                 " ceiling: the closest pass, " + Described(closest) + ", limits more than " +
                                 Number(MostMeanLimitingDb, "%.0f dB") +
                                 " on average; lower the target or raise --threshold";
    const Side side = SideOf(last, target);
    if (side == Side::Short && last.inputGainDb >= BoundsOf(limiter_core::Setting::InputGain).maximum)
        return Lufs(target) + " is out of reach: the largest input gain, " +
               Number(BoundsOf(limiter_core::Setting::InputGain).maximum, "%+.0f dB") + ", gives " +
               Lufs(last.loudnessLufs) + "; the closest pass gave " + Described(closest);
    if (side == Side::Past && last.inputGainDb <= BoundsOf(limiter_core::Setting::InputGain).minimum)
        return Crushed(last, target)
                   ? limiting
                   : Lufs(target) + " is out of reach: the smallest input gain, " +
                         Number(BoundsOf(limiter_core::Setting::InputGain).minimum, "%+.0f dB") + ", gives " +
                         Lufs(last.loudnessLufs) + "; the closest pass gave " + Described(closest);
    if (static_cast<int>(tried.size()) >= LoudnessMaximumPasses)
        return Crushed(closest, target) ? limiting
                                        : Lufs(target) + " was not reached in " + std::to_string(tried.size()) +
                                              " passes: the closest gave " + Described(closest);
    return {};
}

// The largest input gain at which the limiter has nothing to do: the
// input's highest peak (as the limiter judges peaks) just reaches the
// threshold. Up to it the output's loudness is the input's plus the gain,
// exactly, which makes it a point of the curve known without a pass.
LoudnessPass IdlePoint(const RenderOptions& options, const RenderSummary& first, double inputLufs) {
    const double peak = options.truePeak ? first.before.truePeakDbfs : first.before.samplePeakDbfs;
    const double gain = ThresholdDb(options) - peak;
    return LoudnessPass{gain, inputLufs + gain, 0.0};
}

// The slope of the chord between two points of the curve.
double Chord(const LoudnessPass& a, const LoudnessPass& b) {
    return (b.loudnessLufs - a.loudnessLufs) / (b.inputGainDb - a.inputGainDb);
}

// The input gain for the next pass: Newton's step on the gain-to-loudness
// curve from the last pass. The slope there comes from the points known so
// far (the idle one first, when it lies below the first pass): one to one
// from a single point, the chord from two, and from three the slope of
// the parabola through them, since the curve keeps bending down as the
// limiter works harder and a chord's slope would fall short pass by pass.
double NewtonGain(const std::vector<LoudnessPass>& passes, const LoudnessPass& idle, double target) {
    std::vector<LoudnessPass> points;
    if (std::isfinite(idle.inputGainDb) && idle.inputGainDb < passes.front().inputGainDb) points.push_back(idle);
    points.insert(points.end(), passes.begin(), passes.end());
    const size_t n = points.size();
    const LoudnessPass& last = points[n - 1];
    double slope = SteepestSlope;
    if (n >= 2 && points[n - 2].inputGainDb != last.inputGainDb) {
        const LoudnessPass& middle = points[n - 2];
        slope = Chord(middle, last);
        // From the idle point and one pass: the loss grows as a power of
        // the gain past the idle point, so the slope at the pass is
        // 1 - power x (1 - the chord's slope).
        if (n == 2 && &middle == &points.front() && middle.inputGainDb == idle.inputGainDb &&
            middle.loudnessLufs == idle.loudnessLufs)
            slope = SteepestSlope - LossGrowthPower * (SteepestSlope - slope);
        if (n >= 3) {
            const LoudnessPass& first = points[n - 3];
            if (first.inputGainDb != middle.inputGainDb && first.inputGainDb != last.inputGainDb)
                slope += (slope - Chord(first, middle)) * (last.inputGainDb - middle.inputGainDb) /
                         (last.inputGainDb - first.inputGainDb);
        }
    }
    slope = std::clamp(slope, FlattestSlope, SteepestSlope);
    return ClampGain(last.inputGainDb + (target - last.loudnessLufs) / slope);
}

// Which of two passes came closer to the target: the nearer loudness, and
// of two in the band the one that limits less.
bool Closer(const LoudnessPass& a, const LoudnessPass& b, double target) {
    const double missA = std::fabs(a.loudnessLufs - target), missB = std::fabs(b.loudnessLufs - target);
    if (missA <= LoudnessToleranceLu && missB <= LoudnessToleranceLu) return a.meanReductionDb < b.meanReductionDb;
    return missA < missB;
}

// The input gain for the next pass. Loudness need not grow with the gain
// (a quiet passage that limiting brings past the relative gate lowers the
// integrated figure, and the mean limiting falls again once it is
// limited too), so the search brackets the target: once two neighbouring
// gains tried lie on either side of it, the next lies between them, where
// the chord between them meets the target (or halfway, when one side's
// loudness is in the band but over-limited, or the chord stalls), never
// outside; before that it
// goes on past the farthest pass on the side it is short of, by Newton's
// step.
double NextGain(const std::vector<LoudnessPass>& passes, const LoudnessPass& idle, double target) {
    std::vector<LoudnessPass> sorted = passes;
    std::sort(sorted.begin(), sorted.end(),
              [](const LoudnessPass& a, const LoudnessPass& b) { return a.inputGainDb < b.inputGainDb; });
    const double lastGain = passes.back().inputGainDb;
    size_t bracket = sorted.size();
    for (size_t i = 0; i + 1 < sorted.size(); ++i) {
        if (SideOf(sorted[i], target) == SideOf(sorted[i + 1], target)) continue;
        const bool holdsLast = sorted[i].inputGainDb == lastGain || sorted[i + 1].inputGainDb == lastGain;
        if (bracket == sorted.size() || holdsLast) bracket = i;
        if (holdsLast) break;
    }
    if (bracket < sorted.size()) {
        const LoudnessPass& a = sorted[bracket];
        const LoudnessPass& b = sorted[bracket + 1];
        const double width = b.inputGainDb - a.inputGainDb;
        // Halfway, too, when the last two passes fell on one side: the chord
        // then keeps landing by the same end (a flat stretch of the curve).
        const size_t n = passes.size();
        const bool stuck = n >= 2 && SideOf(passes[n - 1], target) == SideOf(passes[n - 2], target);
        double share = 0.5;
        if (!stuck && !Crushed(a, target) && !Crushed(b, target) && b.loudnessLufs != a.loudnessLufs)
            share = std::clamp((target - a.loudnessLufs) / (b.loudnessLufs - a.loudnessLufs), SmallestBracketShare,
                               1.0 - SmallestBracketShare);
        return a.inputGainDb + share * width;
    }
    const bool short_ = SideOf(sorted.front(), target) == Side::Short;
    if (short_) {
        const LoudnessPass& highest = sorted.back();
        const double next = NewtonGain(passes, idle, target);
        return next > highest.inputGainDb ? next
                                          : ClampGain(highest.inputGainDb +
                                                      std::max(SmallestStepDb, target - highest.loudnessLufs));
    }
    // Past the target at every gain tried: less gain, from the lowest.
    const LoudnessPass& lowest = sorted.front();
    double step = 0.0;
    if (Crushed(lowest, target)) {
        // A dB less gain takes about a dB off the limiting.
        step = -std::max(SmallestStepDb, lowest.meanReductionDb - MostMeanLimitingDb);
    } else {
        double slope = SteepestSlope;
        if (sorted.size() >= 2 && sorted[1].inputGainDb != lowest.inputGainDb) slope = Chord(lowest, sorted[1]);
        slope = std::clamp(slope, FlattestSlope, SteepestSlope);
        step = std::min(-SmallestStepDb, (target - lowest.loudnessLufs) / slope);
    }
    return ClampGain(lowest.inputGainDb + step);
}

} // namespace

LoudnessResult RenderToLoudness(const RenderOptions& options) {
    const double target = *options.loudnessLufs;
    if (options.effect[limiter_core::Setting::InputGain])
        throw UsageError("--loudness sets the input gain itself: leave out --input-gain");
    if (options.effect.bypass()) throw UsageError("--loudness needs the limiter: --bypass passes the audio unchanged");
    if (target <= AbsoluteGateLufs)
        throw UsageError("--loudness " + Number(target, "%g") + ": targets lie above the loudness gate at " +
                         Number(AbsoluteGateLufs, "%.0f LUFS"));

    LoudnessResult result;
    result.targetLufs = target;
    MeasuredInput input = MeasureInput(options);
    result.inputLufs = input.loudnessLufs;
    if (!std::isfinite(result.inputLufs))
        throw ToolError(options.input + ": no loudness to measure (silent, under " +
                        Number(AbsoluteGateLufs, "%.0f LUFS") +
                        " throughout, or shorter than 0.4 s): --loudness has nothing to set the gain by");

    // The first pass is a render as any other, expected to land: it
    // measures the input's levels, which the later passes take as it found
    // them. The pass that came closest so far keeps its files until a
    // closer one replaces it; any other pass's go when it is done.
    RenderOptions pass = options;
    // The first gain from the estimate, or from the input's loudness alone;
    // the second from the estimate again, its curve moved to pass through
    // the first pass (its error changes little over a short step).
    const std::optional<double> guess = input.estimate->FirstGain(target, result.inputLufs);
    double gain = ClampGain(guess.value_or(target - result.inputLufs));
    size_t closest = 0;
    std::optional<PendingRender> closestRender;
    LoudnessPass idle;
    for (int k = 1;; ++k) {
        pass.effect[limiter_core::Setting::InputGain] = gain;
        pass.notesGiven = options.notesGiven || k > 1;
        pass.pass = k;
        PendingRender render = RenderUncommitted(pass);
        const RenderSummary& summary = render.summary();
        const LoudnessPass done{gain, summary.after.loudnessLufs, summary.meanReductionDb};
        result.passes.push_back(done);
        if (SideOf(done, target) == Side::Reached) {
            closestRender.reset();
            render.Commit();
            result.reached = true;
            result.summary = render.summary();
            return result;
        }
        if (k == 1) {
            idle = IdlePoint(options, summary, result.inputLufs);
            pass.inputLevels = summary.before;
        }
        if (result.passes.size() == 1 || Closer(done, result.passes[closest], target)) {
            closest = result.passes.size() - 1;
            closestRender.reset();
            closestRender.emplace(std::move(render));
        }
        result.outOfReach = OutOfReach(options, result.passes, result.passes[closest], target);
        if (!result.outOfReach.empty()) {
            result.summary = closestRender->summary();
            return result;
        }
        // A pass in the band but limiting too hard needs less gain, which
        // the bracketing below finds; the estimate aims at the loudness.
        if (k == 1 && guess && !Crushed(done, target)) {
            const std::optional<double> next =
                input.estimate->GainAfter(target, result.inputLufs, gain, done.loudnessLufs);
            // Only a step toward the target: the curve rises with the gain.
            if (next && (ClampGain(*next) - gain) * (target - done.loudnessLufs) > 0.0) {
                gain = ClampGain(*next);
                continue;
            }
        }
        input.estimate.reset();
        gain = ClampGain(NextGain(result.passes, idle, target));
    }
}

void PrintLoudnessResult(std::FILE* out, const LoudnessResult& r) {
    const size_t n = r.passes.size();
    const std::string passes = std::to_string(n) + (n == 1 ? " pass" : " passes");
    if (r.reached)
        std::fprintf(out, "loudness target   %s (+/-%.2f LU): reached %s in %s\n", Lufs(r.targetLufs).c_str(),
                     LoudnessToleranceLu, Lufs(r.summary.after.loudnessLufs).c_str(), passes.c_str());
    else
        std::fprintf(out, "loudness target   %s (+/-%.2f LU): out of reach, %s at the closest, in %s; nothing written\n",
                     Lufs(r.targetLufs).c_str(), LoudnessToleranceLu, Lufs(r.summary.after.loudnessLufs).c_str(),
                     passes.c_str());
    for (size_t i = 0; i < n; ++i) {
        const LoudnessPass& p = r.passes[i];
        std::fprintf(out, "  pass %-11zuinput gain %+.2f dB: %s, mean %.2f dB while limiting\n", i + 1, p.inputGainDb,
                     Lufs(p.loudnessLufs).c_str(), p.meanReductionDb);
    }
}

void RunLoudnessRender(const RenderOptions& options, std::FILE* out) {
    const LoudnessResult result = RenderToLoudness(options);
    if (!options.quiet) {
        PrintSummary(out, result.summary);
        PrintLoudnessResult(out, result);
        std::fflush(out);
    }
    if (!result.reached)
        throw ToolError(options.input + ": " + result.outOfReach + "; " +
                        (IsStandardStream(options.output) ? std::string("nothing was written to standard output")
                                                          : options.output + " was not written"));
}

} // namespace limiter_tool
