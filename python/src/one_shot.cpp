#include "python/src/one_shot.h"

#include <pybind11/numpy.h>

#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "python/src/sample_arrays.h"
#include "python/src/setting_table.h"
#include "python/src/setting_values.h"
#include "tools/limiter/audio_file.h"
#include "tools/limiter/limiter_bank.h"
#include "tools/limiter/loudness_target.h"
#include "tools/limiter/options.h"
#include "tools/limiter/render.h"
#include "tools/limiter/summary.h"
#include "tools/limiter/tool_error.h"
#include "tools/limiter/work_lane.h"

namespace lookahead_limiter {
namespace {

using limiter_tool::RenderOptions;
using limiter_tool::RenderSummary;

constexpr double DbPerDecade = 20.0;
// Frames limited, then measured, at a time: as many samples as the tool
// moves through its pipeline at once.
constexpr int64_t ChunkSamples = 32768;
// The lowest block time a file's rate allows is known only once it is
// open; the tool clamps to it (and says so).
constexpr double AnyRateBlockTimeMs = 0.0;

py::object RenderErrorType;

// The tool's options for the settings given; absent ones keep the tool's
// defaults, which are the RenderOptions' own.
RenderOptions OptionsFor(const py::dict& settings, bool unlinked, const py::handle& loudness,
                         double minimumBlockTimeMs) {
    RenderOptions o;
    o.quiet = true;
    o.unlinked = unlinked;
    using limiter_core::Setting;
    for (const auto& [key, value] : settings) {
        const limiter_core::SettingInfo& info = SettingNamed(py::str(key).cast<std::string>());
        const double v = CheckedSetting(info, value, minimumBlockTimeMs);
        switch (info.setting) {
        case Setting::Threshold: o.effect.thresholdDb = v; break;
        case Setting::Ratio: o.effect.ratio = v; break;
        case Setting::Brickwall: o.effect.brickwall = v != 0.0; break;
        case Setting::Release: o.effect.releaseMs = v; break;
        case Setting::Lookahead: o.effect.lookaheadMs = v; break;
        case Setting::InputGain: o.effect.inputGainDb = v; break;
        case Setting::BlockTime: o.effect.blockTimeMs = v; break;
        case Setting::Enabled: o.effect.bypass = v == 0.0; break;
        case Setting::Mode:
            o.gainLaw = v == limiter_core::ClassicMode ? limiter_core::GainLaw::Classic : limiter_core::GainLaw::Transparent;
            break;
        case Setting::TruePeak: o.truePeak = v != 0.0; break;
        }
    }
    if (!loudness.is_none()) {
        if (py::isinstance<py::bool_>(loudness) || !py::hasattr(loudness, "__float__"))
            throw py::type_error("loudness is a target in LUFS, not " +
                                 py::str(py::type::handle_of(loudness).attr("__name__")).cast<std::string>());
        const double lufs = PyFloat_AsDouble(loudness.ptr());
        if (PyErr_Occurred()) throw py::error_already_set();
        if (!std::isfinite(lufs)) throw py::value_error("loudness must be a finite number of LUFS");
        if (o.effect.inputGainDb) throw py::value_error("loudness sets the input gain itself: leave out input_gain");
        if (o.effect.bypass) throw py::value_error("loudness needs the limiter: enabled=False passes the audio unchanged");
        o.loudnessLufs = lufs;
    }
    return o;
}

py::dict SummaryDict(const RenderSummary& s, const std::optional<limiter_tool::LoudnessResult>& loudness) {
    py::dict d;
    d["frames"] = s.frames;
    d["channels"] = s.channels;
    d["sample_rate"] = s.sampleRate;
    d["latency"] = s.latencySamples;
    d["sample_peak_before"] = s.before.samplePeakDbfs;
    d["sample_peak_after"] = s.after.samplePeakDbfs;
    d["true_peak_before"] = s.before.truePeakDbfs;
    d["true_peak_after"] = s.after.truePeakDbfs;
    d["loudness_before"] = s.before.loudnessLufs;
    d["loudness_after"] = s.after.loudnessLufs;
    d["max_reduction_db"] = s.maximumReductionDb;
    d["mean_reduction_db"] = s.meanReductionDb;
    d["limited_share"] = s.limitedShare;
    d["clipped_samples"] = s.clippedSamples;
    d["real_time_factor"] = s.realTimeFactor;
    if (loudness) {
        d["loudness_target"] = loudness->targetLufs;
        d["input_gain"] = loudness->passes.empty() ? 0.0 : loudness->passes.back().inputGainDb;
        d["loudness_passes"] = static_cast<int>(loudness->passes.size());
    }
    return d;
}

// Runs `work` without the GIL, turning the tool's failures into Python's.
template <typename Work>
auto Unlocked(Work&& work) {
    try {
        py::gil_scoped_release released;
        return work();
    } catch (const limiter_tool::ToolError& e) {
        if (e.status() == limiter_tool::ExitUsage) throw py::value_error(e.what());
        PyErr_SetString(RenderErrorType.ptr(), e.what());
        throw py::error_already_set();
    }
}

// The tool's render loop on memory: the bank limits the signal and zeros
// after it until the last input frame is out, the output keeps frames
// [latency, latency + frames), and the meters measure input and output
// on lanes of their own while the bank works, as the tool's do.
RenderSummary RenderInMemory(const RenderOptions& options, const double* in, double* out, int64_t frames,
                             int channels, int rate) {
    const std::unique_ptr<limiter_tool::LimiterBank> bank = limiter_tool::MakeCoreBank(options, channels, rate);
    const limiter_tool::EffectSettings& settings = bank->settings();
    const int64_t latency = bank->latency();
    const double referenceGain = settings.bypass ? 1.0 : std::pow(10.0, settings.inputGainDb / DbPerDecade);
    limiter_tool::LevelMeter inputLevels(channels, rate), outputLevels(channels, rate);
    limiter_tool::GainReductionMeter reduction(channels, rate, referenceGain);

    const int64_t chunk = std::max<int64_t>(1, ChunkSamples / channels);
    std::vector<double> zeros(static_cast<size_t>(chunk * channels), 0.0);
    // Two chunk buffers: the bank writes one while the kept part of the
    // other is copied out.
    std::vector<double> limited(static_cast<size_t>(chunk * channels));
    const auto started = std::chrono::steady_clock::now();
    {
        const bool threaded = limiter_tool::AvailableProcessors() > 1;
        limiter_tool::WorkLane inputPeaks(threaded), inputLoudness(threaded), outputPeaks(threaded),
            outputLoudness(threaded), reductionLane(threaded);
        inputPeaks.Submit([&] { inputLevels.AddToPeaks(in, frames); });
        inputLoudness.Submit([&] { inputLevels.AddToLoudness(in, frames); });
        uint64_t lastOutputJob = 0;
        for (int64_t fed = 0; fed < frames + latency; fed += chunk) {
            const double* from = fed + chunk <= frames ? in + fed * channels : nullptr;
            if (from == nullptr) {
                // The end: the input's rest, then zeros.
                const int64_t rest = std::max<int64_t>(0, frames - fed);
                std::copy(in + fed * channels, in + (fed + rest) * channels, zeros.begin());
                std::fill(zeros.begin() + rest * channels, zeros.end(), 0.0);
                from = zeros.data();
            }
            bank->Limit(from, limited.data(), chunk);
            const int64_t keepFrom = std::clamp(latency, fed, fed + chunk);
            const int64_t keepTo = std::clamp(frames + latency, fed, fed + chunk);
            if (keepTo > keepFrom) {
                std::copy(limited.data() + (keepFrom - fed) * channels, limited.data() + (keepTo - fed) * channels,
                          out + (keepFrom - latency) * channels);
                const double* produced = out + (keepFrom - latency) * channels;
                const double* paired = in + (keepFrom - latency) * channels;
                const int64_t n = keepTo - keepFrom;
                outputPeaks.Submit([&outputLevels, produced, n] { outputLevels.AddToPeaks(produced, n); });
                outputLoudness.Submit([&outputLevels, produced, n] { outputLevels.AddToLoudness(produced, n); });
                lastOutputJob = reductionLane.Submit(
                    [&reduction, paired, produced, n] { reduction.Add(paired, produced, n); });
            }
        }
        bank->Finish();
        // The lanes finish their jobs as they close.
        (void)lastOutputJob;
    }
    reduction.Finish();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    RenderSummary summary;
    summary.channels = channels;
    summary.sampleRate = rate;
    summary.frames = frames;
    summary.latencySamples = latency;
    summary.before = inputLevels.Result();
    summary.after = outputLevels.Result();
    summary.maximumReductionDb = reduction.maximumDb();
    summary.meanReductionDb = reduction.meanWhileLimitingDb();
    summary.limitedShare = reduction.limitedShare();
    summary.realTimeFactor = elapsed > 0.0 ? (static_cast<double>(frames) / rate) / elapsed : 0.0;
    return summary;
}

// A folder of its own under $TMPDIR, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/lookahead-limiter-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw limiter_tool::ToolError("cannot create a temporary folder in " + pattern.substr(0, pattern.rfind('/')));
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The loudness search is the tool's, which renders files: the signal
// goes through a lossless file of its own sample type and back.
RenderSummary RenderToLoudnessInFiles(const RenderOptions& options, SampleType type, const double* in, double* out,
                                      int64_t frames, int channels, int rate,
                                      std::optional<limiter_tool::LoudnessResult>& result) {
    ScratchFolder folder;
    RenderOptions o = options;
    o.input = folder.path() + "/input.w64";
    o.output = folder.path() + "/output.w64";
    SF_INFO format{};
    format.channels = channels;
    format.samplerate = rate;
    format.format = SF_FORMAT_W64 | (type == SampleType::Float64 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT);
    {
        limiter_tool::OutputFile file(o.input, format);
        file.Write(in, frames);
        file.Commit();
    }
    result = limiter_tool::RenderToLoudness(o);
    if (!result->reached) throw limiter_tool::UsageError(result->outOfReach);
    limiter_tool::InputFile limited(o.output);
    for (int64_t got = 0; got < frames;) {
        const int64_t n = limited.Read(out + got * channels, frames - got);
        if (n == 0) throw limiter_tool::ToolError("the limited signal came back short");
        got += n;
    }
    return result->summary;
}

} // namespace

py::tuple Limit(const py::handle& audio, const py::handle& sampleRate, const py::dict& settings, bool unlinked,
                const py::handle& loudness) {
    const int rate = CheckedSampleRate(sampleRate);
    const SampleView view = ViewSamples(audio, 0, "audio");
    if (view.frames == 0) throw py::value_error("audio holds no frames");
    limiter_core::Limiter probe;
    probe.setSampleRate(rate);
    const RenderOptions options = OptionsFor(settings, unlinked, loudness, probe.minimumBlockTimeMs());
    const int channels = view.channels;
    const int64_t frames = view.frames;
    const SampleView result = NewSamples(view, frames, view.type);
    std::optional<limiter_tool::LoudnessResult> searched;
    const RenderSummary summary = Unlocked([&] {
        // The tool limits and measures doubles, interleaved; a float64
        // signal in that layout is read where it lies.
        std::vector<double> input, output;
        const bool direct = view.type == SampleType::Float64 && result.type == SampleType::Float64 &&
                            (view.channels == 1 ? view.frameStride == sizeof(double)
                                                : view.channelStride == sizeof(double) &&
                                                      view.frameStride == static_cast<std::ptrdiff_t>(channels * sizeof(double)));
        const double* in = nullptr;
        double* out = nullptr;
        if (direct) {
            in = reinterpret_cast<const double*>(view.data);
        } else {
            input.resize(static_cast<size_t>(frames * channels));
            ReadInterleaved(view, 0, frames, input.data());
            in = input.data();
        }
        const bool packedResult = result.type == SampleType::Float64 &&
                                  (channels == 1 || result.channelStride == sizeof(double));
        if (packedResult) {
            out = reinterpret_cast<double*>(result.data);
        } else {
            output.resize(static_cast<size_t>(frames * channels));
            out = output.data();
        }
        const RenderSummary s = options.loudnessLufs
                                    ? RenderToLoudnessInFiles(options, view.type, in, out, frames, channels, rate, searched)
                                    : RenderInMemory(options, in, out, frames, channels, rate);
        if (!packedResult) WriteInterleaved(result, 0, frames, out);
        return s;
    });
    return py::make_tuple(result.array, SummaryDict(summary, searched));
}

py::dict LimitFile(const std::string& input, const std::string& output, const py::dict& settings, bool unlinked,
                   const py::handle& loudness) {
    RenderOptions options = OptionsFor(settings, unlinked, loudness, AnyRateBlockTimeMs);
    options.input = input;
    options.output = output;
    std::optional<limiter_tool::LoudnessResult> searched;
    const RenderSummary summary = Unlocked([&] {
        if (!options.loudnessLufs) return limiter_tool::Render(options);
        searched = limiter_tool::RenderToLoudness(options);
        if (!searched->reached)
            throw limiter_tool::ToolError(input + ": " + searched->outOfReach + "; " + output + " was not written",
                                          limiter_tool::ExitUsage);
        return searched->summary;
    });
    return SummaryDict(summary, searched);
}

void RegisterRenderError(py::module_& module) {
    RenderErrorType = py::exception<limiter_tool::ToolError>(module, "RenderError", PyExc_RuntimeError);
}

} // namespace lookahead_limiter
