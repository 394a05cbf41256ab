/*
 * Limits a whole signal, held in an array or in a file, in one call and reports its levels as a
 * dict. Limit checks its arguments, has OptionsFor turn them into the tool's RenderOptions, and
 * then either streams the array through RenderArrays or, when a loudness is asked for, sends it
 * through temporary files. LimitFile builds its options the same way and hands the paths to the
 * tool. In both, the long work runs inside Unlocked, without the GIL, so Python objects are made
 * and read before or after it, and the work itself uses raw sample pointers. RegisterRenderError
 * must have run first, since Unlocked raises the type it stores.
 */
#include "python/src/one_shot.h"

#include <pybind11/numpy.h>

#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

// Decibels of amplitude: 20 dB is a factor of 10, so an input gain of 6 dB becomes 10^(6/20),
// about 1.995.
constexpr double DbPerDecade = 20.0;
// Frames limited, then measured, at a time: as many samples as the tool
// moves through its pipeline at once.
constexpr int64_t ChunkSamples = 32768;
// The lowest block time a file's rate allows is known only once it is
// open; the tool clamps to it (and says so).
constexpr double AnyRateBlockTimeMs = 0.0;

// Holds no type until RegisterRenderError fills it while the module loads; Unlocked reads it when
// a render fails.
py::object RenderErrorType;

// The tool's options for the settings given; absent ones keep the tool's
// defaults, which are the RenderOptions' own.
RenderOptions OptionsFor(const py::dict& settings, bool unlinked, const py::handle& loudness,
                         double minimumBlockTimeMs) {
    RenderOptions o;
    o.quiet = true;
    o.unlinked = unlinked;
    using limiter_core::Setting;
    // Symbols are looked up and values checked one by one, so the first bad entry ends the call.
    // An empty dict leaves the options as they were built.
    for (const auto& [key, value] : settings) {
        const limiter_core::SettingInfo& info = SettingNamed(py::str(key).cast<std::string>());
        const double v = CheckedSetting(info, value, minimumBlockTimeMs);
        // The mode and the true peak switch have fields of their own in the options; the other
        // settings go into effect, indexed by setting.
        switch (info.setting) {
        case Setting::Mode:
            o.gainLaw = v == limiter_core::ClassicMode ? limiter_core::GainLaw::Classic : limiter_core::GainLaw::Transparent;
            break;
        case Setting::TruePeak: o.truePeak = v != 0.0; break;
        default: o.effect[info.setting] = v; break;
        }
    }
    if (!loudness.is_none()) {
        // A Python bool has __float__ too, so without the first test True would pass as a target
        // of 1 LUFS. A string such as "-14" has no __float__ and is refused here.
        if (py::isinstance<py::bool_>(loudness) || !py::hasattr(loudness, "__float__"))
            throw py::type_error("loudness is a target in LUFS, not " +
                                 py::str(py::type::handle_of(loudness).attr("__name__")).cast<std::string>());
        // PyFloat_AsDouble returns -1.0 on failure, which is also a possible target, so the
        // pending Python error is what tells the two apart.
        const double lufs = PyFloat_AsDouble(loudness.ptr());
        if (PyErr_Occurred()) throw py::error_already_set();
        if (!std::isfinite(lufs)) throw py::value_error("loudness must be a finite number of LUFS");
        // These two checks look at the settings as a whole, so they stand after the loop, where
        // the order of the dict's entries no longer matters.
        if (o.effect[Setting::InputGain]) throw py::value_error("loudness sets the input gain itself: leave out input_gain");
        if (o.effect.bypass()) throw py::value_error("loudness needs the limiter: enabled=False passes the audio unchanged");
        o.loudnessLufs = lufs;
    }
    return o;
}

// Builds Python objects, so it needs the GIL and is called after Unlocked has returned. Without a
// loudness result the last three keys are left out, not set to None.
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
        // The gain of the last pass is the one reported; a search that recorded no pass gives 0
        // dB.
        d["input_gain"] = loudness->passes.empty() ? 0.0 : loudness->passes.back().inputGainDb;
        d["loudness_passes"] = static_cast<int>(loudness->passes.size());
    }
    return d;
}

// Runs `work` without the GIL, turning the tool's failures into Python's.
template <typename Work>
auto Unlocked(Work&& work) {
    // The release object lives inside the try block, so unwinding destroys it and takes the GIL
    // back before the handler runs. The handler needs that, as it creates Python exceptions.
    // Exceptions other than ToolError pass through unchanged.
    try {
        py::gil_scoped_release released;
        return work();
    } catch (const limiter_tool::ToolError& e) {
        // Failures with the usage status become ValueError, the rest RenderError.
        if (e.status() == limiter_tool::ExitUsage) throw py::value_error(e.what());
        PyErr_SetString(RenderErrorType.ptr(), e.what());
        throw py::error_already_set();
    }
}

// Chunks in flight: being limited, written out and measured.
constexpr size_t ChunkSlots = 8;

// One chunk's input and output frames as doubles, and the jobs that read them.
struct ChunkSlot {
    std::vector<double> in, out;
    // Indexed like the users array in RenderArrays: entry i is a ticket of lane i. Zero stands for
    // a slot that has had no job on that lane.
    std::array<uint64_t, 6> tickets{};
};

// The tool's render loop on arrays: the bank limits the signal and zeros
// after it until the last input frame is out, the output keeps frames
// [latency, latency + frames), and the meters measure input and output
// on lanes of their own while the bank works, as the tool's do. Samples
// move a chunk at a time through a ring of slots, so memory stays flat
// and each chunk is in cache for the jobs that read it.
RenderSummary RenderArrays(const RenderOptions& options, const SampleView& input, const SampleView& output, int rate) {
    const int channels = input.channels;
    const int64_t frames = input.frames;
    const std::unique_ptr<limiter_tool::LimiterBank> bank = limiter_tool::MakeCoreBank(options, channels, rate);
    const limiter_tool::EffectSettings& settings = bank->settings();
    const int64_t latency = bank->latency();
    // Linear input gain for the reduction meter, taken from the bank's own settings; in bypass it
    // is 1.
    const double referenceGain =
        settings.bypass() ? 1.0 : std::pow(10.0, settings[limiter_core::Setting::InputGain] / DbPerDecade);
    limiter_tool::LevelMeter inputLevels(channels, rate), outputLevels(channels, rate);
    limiter_tool::GainReductionMeter reduction(channels, rate, referenceGain);
    // The reduction compares each output frame with the input frame it
    // holds, `latency` frames earlier: read again from the input array.
    std::vector<double> pairedInput;

    // Counted in frames: stereo gives 32768 / 2 = 16384. The lower bound of 1 keeps the loop below
    // advancing when there are more channels than ChunkSamples.
    const int64_t chunk = std::max<int64_t>(1, ChunkSamples / channels);
    std::array<ChunkSlot, ChunkSlots> slots;
    for (ChunkSlot& slot : slots) {
        // The buffers get their full size here and must not be resized later, because jobs in
        // flight hold pointers into them.
        slot.in.resize(static_cast<size_t>(chunk * channels));
        slot.out.resize(slot.in.size());
    }
    const auto started = std::chrono::steady_clock::now();
    {
        const bool threaded = limiter_tool::AvailableProcessors() > 1;
        // Declared after everything their jobs touch, so they finish first.
        limiter_tool::WorkLane writer(threaded), inputPeaks(threaded), inputLoudness(threaded),
            outputPeaks(threaded), outputLoudness(threaded), reductionLane(threaded);
        // The order has to match the ticket numbers used below: 0 writer, 1 and 2 input, 3 and 4
        // output, 5 reduction.
        limiter_tool::WorkLane* users[] = {&writer, &inputPeaks, &inputLoudness, &outputPeaks, &outputLoudness,
                                           &reductionLane};
        // Feeds whole chunks until the delayed end has come out. With 20000 stereo frames, a
        // latency of 240 and chunks of 16384, 20240 frames are needed, so there are two rounds,
        // starting at 0 and 16384.
        for (int64_t k = 0, fed = 0; fed < frames + latency; ++k, fed += chunk) {
            ChunkSlot& slot = slots[static_cast<size_t>(k) % ChunkSlots];
            // A slot comes round again after eight chunks. Its earlier jobs must be done before
            // its buffers are overwritten, and this wait is also what holds the loop back when a
            // lane falls behind.
            for (size_t i = 0; i < slot.tickets.size(); ++i) users[i]->WaitFor(slot.tickets[i]);
            // Goes to 0 once the input is used up, where frames - fed is negative and only the
            // held tail is still to come.
            const int64_t got = std::clamp<int64_t>(frames - fed, 0, chunk);
            if (got > 0) ReadInterleaved(input, fed, got, slot.in.data());
            // The bank is always given a full chunk, and the slot may still hold samples of an
            // earlier round, so the part past the input has to be cleared.
            std::fill(slot.in.begin() + got * channels, slot.in.end(), 0.0);
            const double* in = slot.in.data();
            if (got > 0) {
                // Submitted before the bank starts, so that the input is measured while it works.
                // Passing got and not chunk keeps the padding zeros out of the levels.
                slot.tickets[1] = inputPeaks.Submit([&inputLevels, in, got] { inputLevels.AddToPeaks(in, got); });
                slot.tickets[2] = inputLoudness.Submit([&inputLevels, in, got] { inputLevels.AddToLoudness(in, got); });
            }
            // Runs on this thread, chunk after chunk, because output is delayed across chunk
            // borders and the order of calls matters.
            bank->Limit(in, slot.out.data(), chunk);

            // Cuts this chunk's output to the frames worth keeping. In the example above, round
            // one keeps 240 to 16384, which is 16144 frames written from frame 0; round two keeps
            // 16384 to 20240, which is 3856 frames written from frame 16144, 20000 together.
            const int64_t keepFrom = std::clamp(latency, fed, fed + chunk);
            const int64_t keepTo = std::clamp(frames + latency, fed, fed + chunk);
            // With a latency of a chunk or more, the first rounds yield nothing but the delay. The
            // slot's old output tickets stay in place and were already waited for.
            if (keepTo <= keepFrom) continue;
            const double* kept = slot.out.data() + (keepFrom - fed) * channels;
            const int64_t n = keepTo - keepFrom, first = keepFrom - latency;
            slot.tickets[0] = writer.Submit([&output, kept, first, n] { WriteInterleaved(output, first, n, kept); });
            slot.tickets[3] = outputPeaks.Submit([&outputLevels, kept, n] { outputLevels.AddToPeaks(kept, n); });
            slot.tickets[4] = outputLoudness.Submit([&outputLevels, kept, n] { outputLevels.AddToLoudness(kept, n); });
            // The loop's own variables are captured by value, as they are gone when the job runs.
            // pairedInput is shared by reference, which works because jobs of this one lane alone
            // use it.
            slot.tickets[5] = reductionLane.Submit([&, kept, first, n] {
                pairedInput.resize(static_cast<size_t>(n * channels));
                ReadInterleaved(input, first, n, pairedInput.data());
                reduction.Add(pairedInput.data(), kept, n);
            });
        }
        // The last chunks may still be in work; their jobs have to end before the meters are read.
        for (ChunkSlot& slot : slots)
            for (size_t i = 0; i < slot.tickets.size(); ++i) users[i]->WaitFor(slot.tickets[i]);
        bank->Finish();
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
    // Seconds of audio per second of work: 60 s rendered in 0.5 s gives 120. A clock that shows no
    // time passed gives 0 instead of a division by zero.
    summary.realTimeFactor = elapsed > 0.0 ? (static_cast<double>(frames) / rate) / elapsed : 0.0;
    return summary;
}

// A folder of its own under $TMPDIR, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        // An empty TMPDIR counts as unset; both fall back to /tmp.
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/lookahead-limiter-XXXXXX";
        // mkdtemp writes the name it chose over the X's, so it needs the string's own buffer, and
        // pattern holds the real path afterwards.
        if (mkdtemp(pattern.data()) == nullptr)
            throw limiter_tool::ToolError("cannot create a temporary folder in " + pattern.substr(0, pattern.rfind('/')));
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // The error_code overload reports a failure instead of throwing it, as this destructor may
        // run while another exception is under way. What cannot be removed is left behind.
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
    // Declared first and so destroyed last, after the reader further down has let go of its file.
    ScratchFolder folder;
    RenderOptions o = options;
    o.input = folder.path() + "/input.w64";
    o.output = folder.path() + "/output.w64";
    SF_INFO format{};
    format.channels = channels;
    format.samplerate = rate;
    // The sample format follows the array's type, so float samples are stored without rounding to
    // integers. W64 has 64-bit sizes, which lifts WAV's limit of 4 GB for long signals.
    format.format = SF_FORMAT_W64 | (type == SampleType::Float64 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT);
    {
        // The block ends the writer's life before the search opens the same path to read it.
        limiter_tool::OutputFile file(o.input, format);
        file.Write(in, frames);
        file.Commit();
    }
    try {
        result = limiter_tool::RenderToLoudness(o);
    } catch (const limiter_tool::ToolError& e) {
        // The files are this call's own: the caller knows the signal as `audio`.
        std::string message = e.what();
        // Each round replaces one mention of the path; the loop ends because the word put in does
        // not contain what is searched for. The 10 in the next loop is the length of "--loudness".
        for (size_t at; (at = message.find(o.input)) != std::string::npos;) message.replace(at, o.input.size(), "audio");
        for (size_t at; (at = message.find("--loudness")) != std::string::npos;) message.replace(at, 10, "loudness");
        throw limiter_tool::UsageError(message);
    }
    if (!result->reached) throw limiter_tool::UsageError(result->outOfReach);
    limiter_tool::InputFile limited(o.output);
    // A read may deliver fewer frames than asked for, so it is repeated from where the last one
    // stopped. Zero frames before the end means the file is too short.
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
    // The rate and the array are checked first, under the GIL; the settings follow, since the
    // lowest block time depends on the rate.
    const int rate = CheckedSampleRate(sampleRate);
    const SampleView view = ViewSamples(audio, 0, "audio");
    if (view.frames == 0) throw py::value_error("audio holds no frames");
    // Made just to ask for the lowest block time at this rate, so that a value below it can be
    // judged here, before rendering.
    limiter_core::Limiter probe;
    probe.setSampleRate(rate);
    const RenderOptions options = OptionsFor(settings, unlinked, loudness, probe.minimumBlockTimeMs());
    const int channels = view.channels;
    const int64_t frames = view.frames;
    // Allocated before the GIL is released, as creating a NumPy array needs it. Being a new array,
    // it can be written while other lanes still read the input.
    const SampleView result = NewSamples(view, frames, view.type);
    std::optional<limiter_tool::LoudnessResult> searched;
    const RenderSummary summary = Unlocked([&] {
        if (!options.loudnessLufs) return RenderArrays(options, view, result, rate);
        // This path holds the whole signal twice as doubles: ten minutes of stereo at 48000 Hz are
        // 57.6 million samples, about 461 MB for each buffer.
        std::vector<double> input(static_cast<size_t>(frames * channels)), output(input.size());
        ReadInterleaved(view, 0, frames, input.data());
        const RenderSummary s = RenderToLoudnessInFiles(options, view.type, input.data(), output.data(), frames,
                                                        channels, rate, searched);
        WriteInterleaved(result, 0, frames, output.data());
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
        // A target out of reach is thrown with the usage status, so Unlocked turns it into a
        // ValueError and no summary is returned.
        if (!searched->reached)
            throw limiter_tool::ToolError(input + ": " + searched->outOfReach + "; " + output + " was not written",
                                          limiter_tool::ExitUsage);
        return searched->summary;
    });
    return SummaryDict(summary, searched);
}

void RegisterRenderError(py::module_& module) {
    // Makes the class as a subclass of RuntimeError and puts it into the module. It installs no
    // translator for ToolError, so the conversion takes place in Unlocked alone.
    RenderErrorType = py::exception<limiter_tool::ToolError>(module, "RenderError", PyExc_RuntimeError);
}

} // namespace lookahead_limiter
