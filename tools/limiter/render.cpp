#include "tools/limiter/render.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "tools/limiter/audio_file.h"
#include "tools/limiter/column_series.h"
#include "tools/limiter/decoded_output.h"
#include "tools/limiter/effect_settings.h"
#include "tools/limiter/limiter_bank.h"
#include "tools/limiter/plot.h"
#include "tools/limiter/progress.h"
#include "tools/limiter/temporary_file.h"
#include "tools/limiter/tool_error.h"
#include "tools/limiter/work_lane.h"

namespace limiter_tool {
namespace {

// Samples (of all channels) moved through the pipeline at a time on one
// processor, where every job of a chunk runs on the render's thread one
// after the other: few enough that the chunk's input and output (128 KB)
// stay in the processor's own cache from the read through the limiter, the
// meters and the write, which a chunk four times as long overflows (each
// pass then fetches it again from farther off); enough to keep the file
// I/O and each job's start a small part of it.
constexpr int64_t ChunkSamples = 8192;
// With lanes on threads of their own: a chunk moves to the other
// processors' caches anyway, and longer chunks make the lanes' hand-overs
// rare (on a busy machine each one may wait for a processor), which leaves
// the render's thread, which sets the pace, more time to limit.
constexpr int64_t ThreadedChunkSamples = 65536;
// Chunks in flight: read ahead, being limited, being written and measured.
constexpr size_t ChunkSlots = 10;
// How far ahead of the chunk being limited the reader runs. The slot it
// reads into next was last limited ChunkSlots - ReadAhead chunks ago: that
// is the time the writer and the meters have to finish with it.
constexpr size_t ReadAhead = 4;
static_assert(ReadAhead < ChunkSlots, "the slot read into is never the one being limited");
// On one processor every job of a chunk is done before the next is read:
// two slots, the chunk in hand and the next, whose memory then stays in
// the processor's cache from one chunk to the one after.
constexpr size_t SerialChunkSlots = 2;
constexpr size_t SerialReadAhead = 1;
static_assert(SerialReadAhead < SerialChunkSlots && SerialChunkSlots <= ChunkSlots);
// Lanes that measure the true-peak detector's points ahead of the limiter:
// a chunk's points cost it about twice what the rest of its limiting does,
// and the meters' lanes want processors too.
constexpr int MostPointLanes = 3;
constexpr double DbPerDecade = 20.0;
// The summary's meters weight loudness by ITU-R BS.1770, whose filters sit
// up to 1.5 kHz; below the lowest rate in common use (telephony) they
// mean nothing, and libebur128 refuses or crashes at a few Hz.
constexpr int MinimumSampleRate = 8000;
// Peaks of a decoded lossy file within this of the threshold are the
// decoder's rounding, not the encoder's overshoot.
constexpr double EncodedPeakToleranceDb = 0.01;

void Note(const std::string& text) { std::fprintf(stderr, "limiter: note: %s\n", text.c_str()); }

// Lossy encoding reshapes the waveform, so its peaks may rise over the
// threshold the limiter held; the user can leave headroom for it. Empty
// when the peaks held.
// The ceiling is the one the limiter held: on the samples, or with
// --true-peak on the true peak, which is then what the warning leads with.
std::string EncodingWarning(const std::string& path, const std::string& encoding, const Levels& decoded,
                            double thresholdDb, bool truePeak) {
    if (decoded.samplePeakDbfs <= thresholdDb + EncodedPeakToleranceDb &&
        decoded.truePeakDbfs <= thresholdDb + EncodedPeakToleranceDb)
        return {};
    char text[1024];
    if (truePeak)
        std::snprintf(text, sizeof text,
                      "limiter: warning: %s: %s encoding added peaks: the file decodes to a true peak of %.2f dBTP "
                      "(sample peak %.2f dBFS) over the %.2f dBTP ceiling; lower --threshold to leave room for it\n",
                      path.c_str(), encoding.c_str(), decoded.truePeakDbfs, decoded.samplePeakDbfs, thresholdDb);
    else
        std::snprintf(text, sizeof text,
                      "limiter: warning: %s: %s encoding added peaks: the file decodes to a sample peak of %.2f dBFS "
                      "(true peak %.2f dBTP) over the %.2f dBFS threshold; lower --threshold to leave room for it\n",
                      path.c_str(), encoding.c_str(), decoded.samplePeakDbfs, decoded.truePeakDbfs, thresholdDb);
    return text;
}

// A file cut short renders what it holds; the user learns that it is not
// what its header promised.
void WarnIfShorterThanDeclared(const std::string& path, int64_t held, int64_t declared, bool endMissing, int rate) {
    if (held >= declared && !endMissing) return;
    if (held >= declared) {
        std::fprintf(stderr,
                     "limiter: warning: %s: the input stops short of its stream's end after %.2f s (cut off?); "
                     "the output is as long as what it holds\n",
                     path.c_str(), static_cast<double>(held) / rate);
        return;
    }
    std::fprintf(stderr,
                 "limiter: warning: %s: the input is shorter than its header says (it holds %.2f s of the %.2f s "
                 "declared; cut off?); the output is as long as what it holds\n",
                 path.c_str(), static_cast<double>(held) / rate, static_cast<double>(declared) / rate);
}

// Warns about stream settings whose pins cannot carry the audio intact.
void NoteStreamLimits(const StreamOptions& stream, const EffectSettings& settings) {
    if (stream.pinFormat == refhost::PinUInt8)
        Note("--pin-format u8 pins carry host values 0 to 255 only (the positive half up to about -42 dBFS); "
             "expect a quiet, distorted result");
    else if (stream.pinFormat == refhost::PinInt16 && stream.resolutionBits == 32)
        Note("--pin-format s16 cannot hold the 32-bit host range; samples clamp at 32767 host units (about -96 dBFS)");
    const bool integerPins = stream.pinFormat == refhost::PinInt32 || stream.pinFormat == refhost::PinInt16 ||
                             stream.pinFormat == refhost::PinUInt8;
    if (integerPins && !settings.bypass() &&
        (settings[limiter_core::Setting::Threshold] > 0.0 || settings[limiter_core::Setting::Brickwall] == 0.0))
        Note("integer pins wrap, not clip, output samples beyond full scale");
}

// The lanes of a render: each runs one kind of job, chunk after chunk, and
// owns what its jobs write. On one processor they all run on the render's
// thread: handing every chunk to a reader and a writer thread there costs
// more in switches than their waits on the page cache (the output's flushes,
// which wait on the disk, have a thread of their own; see TemporaryFile).
struct Lanes {
    explicit Lanes(bool threaded)
        : reader(threaded), writer(threaded), inputPeaks(threaded), inputLoudness(threaded), outputPeaks(threaded),
          outputLoudness(threaded), reduction(threaded) {}
    WorkLane reader, writer, inputPeaks, inputLoudness, outputPeaks, outputLoudness, reduction;
};

// One chunk's input and output frames, and the jobs that still use them.
struct ChunkSlot {
    std::vector<double> in, out;
    int64_t got = 0; // input frames read into `in`; zeros after them
    uint64_t readTicket = 0;
    std::array<uint64_t, 6> useTickets{}; // of the jobs that read in or out
    // The true-peak detector's points of the blocks this chunk completes,
    // measured on pointLane (which also reads the chunk before).
    std::vector<double> points;
    int64_t blocks = 0;
    WorkLane* pointLane = nullptr;
    uint64_t pointTicket = 0;
};

// The lanes that measure the detector's points ahead, each with its own
// working space; chunk k goes to lane k modulo their number.
class PointLanes {
public:
    PointLanes(const TruePeakPlan& plan, int lanes) {
        for (int i = 0; i < lanes; ++i) {
            measurers_.emplace_back(plan);
            lanes_.push_back(std::make_unique<WorkLane>(true));
        }
    }
    bool empty() const { return lanes_.empty(); }
    int64_t reachFrames() const { return measurers_.front().reachFrames(); }
    // Measures chunk k (frames from `start`) once its read is done.
    void Submit(int64_t k, ChunkSlot& slot, const ChunkSlot* previous, int64_t start, int64_t frames,
                WorkLane& reader) {
        const size_t i = static_cast<size_t>(k) % lanes_.size();
        TruePeakAhead* measurer = &measurers_[i];
        slot.pointLane = lanes_[i].get();
        const uint64_t read = slot.readTicket;
        slot.pointTicket = slot.pointLane->Submit([measurer, &slot, previous, start, frames, &reader, read] {
            reader.WaitFor(read); // and so the read before it
            slot.blocks = measurer->Measure(previous != nullptr ? previous->in.data() : nullptr, slot.in.data(),
                                            start, frames, slot.points);
        });
    }

private:
    std::deque<TruePeakAhead> measurers_; // never moved: the jobs point into it
    std::vector<std::unique_ptr<WorkLane>> lanes_; // after what their jobs use
};

// Input frames paired with the output frames they become, `latency`
// frames later, so that levels and gain are compared sample for sample.
// Only the input frames still waiting for their output (the latency's
// worth at the end of a chunk) are copied; the rest are read in place.
class AlignedInput {
public:
    // Where a piece that Pair measures ends: a read of the input (as a meter
    // fed the input read by read would end a piece there), the part taken
    // from the frames that waited or from those just read, the call.
    struct Ends {
        bool read = false, part = false, call = false;
    };

    explicit AlignedInput(int channels) : channels_(channels) {}
    // `in`: the input frames just read; `produced`: the output frames that
    // pair with the oldest input frames still waiting. Calls
    // measure(input, output, frames, ends) on the pairs in stream order:
    // the frames that waited, read by read, then those just read.
    template <class Measure>
    void Pair(const double* in, int64_t inFrames, const double* produced, int64_t paired, Measure measure) {
        const int64_t kept = std::min(paired, static_cast<int64_t>(waiting_.size()) / channels_);
        int64_t done = 0;
        do {
            const int64_t n = std::min(kept - done, kept > 0 ? reads_.front() : 0);
            const bool readEnds = n > 0 && n == reads_.front();
            if (n > 0) reads_.front() -= n;
            if (readEnds) reads_.pop_front();
            done += n;
            measure(waiting_.data() + done * channels_ - n * channels_, produced + (done - n) * channels_, n,
                    Ends{readEnds, done == kept, false});
        } while (done < kept);
        waiting_.erase(waiting_.begin(), waiting_.begin() + kept * channels_);
        const int64_t fresh = waiting_.empty() ? std::min(paired - kept, inFrames) : 0;
        measure(in, produced + kept * channels_, fresh, Ends{inFrames > 0 && fresh == inFrames, true, true});
        waiting_.insert(waiting_.end(), in + fresh * channels_, in + inFrames * channels_);
        if (inFrames > fresh) reads_.push_back(inFrames - fresh);
    }

private:
    int channels_;
    std::vector<double> waiting_;
    std::deque<int64_t> reads_; // frames of each read among those waiting, oldest first
};

// What the plot draws, gathered at its columns' resolution.
struct PlotTraces {
    explicit PlotTraces(int64_t expectedFrames)
        : input(expectedFrames, PlotColumns), output(expectedFrames, PlotColumns),
          reduction(expectedFrames, PlotColumns) {}
    Envelope input, output;
    ColumnSeries reduction;
};

// What is measured of a render. Each meter (and each half of a level
// meter) is fed by one lane only.
struct Measurements {
    // levels: the summary's meters are fed (but the input's when they are
    // known already); the plot's traces whenever it is drawn.
    Measurements(int channels, int rate, int64_t expectedFrames, double referenceGain, bool levels, bool inputKnown,
                 bool plotting)
        : channels(channels), inputLevels(levels && !inputKnown), outputPeaks(levels),
          loudnessSideBySide(inputLevels && LoudnessMeter::SideBySide(channels)), inputLevelMeter(channels, rate),
          outputLevelMeter(channels, rate), reduction(channels, rate, referenceGain), waitingReduction(channels),
          waitingLoudness(channels) {
        if (plotting) {
            traces.emplace(expectedFrames);
            reduction.TraceInto(&traces->reduction);
        }
    }
    Measurements(const Measurements&) = delete; // the meter points into the traces
    Measurements& operator=(const Measurements&) = delete;

    // The jobs of one chunk, each for its own lane. `in` holds the input
    // frames just read; `produced` the output frames that pair with the
    // oldest input frames still waiting.
    void AddInputPeaks(const double* in, int64_t frames) {
        if (inputLevels) inputLevelMeter.AddToPeaks(in, frames);
        if (traces) traces->input.Add(in, channels, frames);
    }
    void AddInputLoudness(const double* in, int64_t frames) { inputLevelMeter.AddToLoudness(in, frames); }
    void AddOutputPeaks(const double* produced, int64_t paired) {
        if (outputPeaks) outputLevelMeter.AddToPeaks(produced, paired);
        if (traces) traces->output.Add(produced, channels, paired);
    }
    void AddOutputLoudness(const double* produced, int64_t paired) {
        outputLevelMeter.AddToLoudness(produced, paired);
    }
    // With loudnessSideBySide, the input's loudness and the output's in one
    // job: each input frame meets the output frame it became. Each meter
    // ends its pieces where it would fed alone (a stereo one read by read,
    // and chunk by chunk), so that it ends with the same bits; a mono pair
    // has always been fed in the parts of each chunk.
    void AddLoudnessSideBySide(const double* in, int64_t inFrames, const double* produced, int64_t paired) {
        waitingLoudness.Pair(in, inFrames, produced, paired,
                             [this](const double* input, const double* output, int64_t frames,
                                    AlignedInput::Ends ends) {
                                 const LoudnessMeter::PiecesEnd pieces =
                                     channels == 1 ? LoudnessMeter::PiecesEnd{ends.part, ends.part}
                                                   : LoudnessMeter::PiecesEnd{ends.read, ends.call};
                                 LevelMeter::AddToLoudnessSideBySide(inputLevelMeter, input, outputLevelMeter,
                                                                     output, frames, pieces);
                             });
    }
    void AddReduction(const double* in, int64_t inFrames, const double* produced, int64_t paired) {
        waitingReduction.Pair(in, inFrames, produced, paired,
                              [this](const double* input, const double* output, int64_t frames,
                                     AlignedInput::Ends) { reduction.Add(input, output, frames); });
    }
    bool inputPeaksJob() const { return inputLevels || traces; }
    bool outputPeaksJob() const { return outputPeaks || traces; }

    int channels;
    bool inputLevels; // measured here
    bool outputPeaks; // measured here
    // Mono or stereo: one filter pass serves the input's and the output's loudness,
    // on the output loudness lane.
    bool loudnessSideBySide;
    LevelMeter inputLevelMeter, outputLevelMeter;
    GainReductionMeter reduction;
    std::optional<PlotTraces> traces; // with --plot only
    AlignedInput waitingReduction; // for the reduction lane
    AlignedInput waitingLoudness;  // side by side, for the output loudness lane
};

void DrawPlot(TemporaryFile& file, const std::string& path, const std::string& inputPath, const PlotTraces& traces,
              double thresholdDbfs, bool truePeak, double inputGainDb, int rate, int64_t frames) {
    PlotData data;
    data.truePeak = truePeak;
    data.inputGainDb = inputGainDb;
    data.input = &traces.input;
    data.output = &traces.output;
    data.reductionDb = &traces.reduction;
    data.thresholdDbfs = thresholdDbfs;
    data.sampleRate = rate;
    data.frames = frames;
    data.title = (IsStandardStream(inputPath) ? std::string("standard input")
                                              : std::filesystem::path(inputPath).filename().string()) +
                 " through the limiter";
    WritePlot(file.fd(), path, data);
    file.Finish();
}

// Two names of one file that may not exist yet (the plot and the output).
bool SamePath(const std::string& a, const std::string& b) {
    std::error_code errorA, errorB;
    const auto canonicalA = std::filesystem::weakly_canonical(a, errorA);
    const auto canonicalB = std::filesystem::weakly_canonical(b, errorB);
    return !errorA && !errorB && canonicalA == canonicalB;
}

} // namespace

PendingRender::PendingRender(const RenderSummary& summary, std::unique_ptr<OutputFile> output,
                             std::unique_ptr<TemporaryFile> plot, const std::string& warning)
    : summary_(summary), output_(std::move(output)), plot_(std::move(plot)), warning_(warning) {}

PendingRender::PendingRender(PendingRender&&) noexcept = default;
PendingRender& PendingRender::operator=(PendingRender&&) noexcept = default;
PendingRender::~PendingRender() = default;

void PendingRender::Commit() {
    if (plot_) plot_->Commit();
    output_->Commit();
    if (!warning_.empty()) std::fputs(warning_.c_str(), stderr);
}

PendingRender RenderUncommitted(const RenderOptions& options) {
    InputFile input(options.input);
    CheckOutputIsNotInput(options.input, options.output);
    if (!options.plotPath.empty()) {
        CheckOutputIsNotInput(options.input, options.plotPath);
        if (SamePath(options.plotPath, options.output))
            throw UsageError(options.plotPath + ": --plot names the output file");
        if (!HasPngExtension(options.plotPath))
            throw UsageError(options.plotPath + ": --plot draws a PNG picture; name the file with .png");
    }
    const SF_INFO outputFormat = OutputFormatFor(input.info(), options.output, options.outputType);
    const int channels = input.channels();
    const int rate = input.sampleRate();
    if (rate < MinimumSampleRate)
        throw ToolError(options.input + ": a sample rate of " + std::to_string(rate) +
                        " Hz is too low; the tool limits and measures audio at " + std::to_string(MinimumSampleRate) +
                        " Hz or more");

    const std::unique_ptr<LimiterBank> bank =
        options.useModule ? MakeModuleBank(options, channels, rate) : MakeCoreBank(options, channels, rate);
    const EffectSettings& settings = bank->settings();
    if (!options.notesGiven &&
        (options.settingsNotesTaken == nullptr || !options.settingsNotesTaken->exchange(true))) {
        for (const std::string& n : bank->notes()) Note(n);
        if (options.useModule) {
            NoteStreamLimits(options.stream, settings);
            if (channels > 1 && !options.unlinked)
                Note("the module limits each channel on its own: the channels are not linked (as with --unlinked)");
        }
    }
    const int64_t latency = bank->latency();

    // Both files exist as temporaries from here on; a failure or a signal
    // removes them, and only a finished render renames them into place.
    std::unique_ptr<TemporaryFile> plotFile;
    if (!options.plotPath.empty()) plotFile = std::make_unique<TemporaryFile>(options.plotPath);
    auto output = std::make_unique<OutputFile>(options.output, outputFormat);
    output->SetCeiling(std::pow(10.0, settings[limiter_core::Setting::Threshold] / DbPerDecade));

    const double referenceGain =
        settings.bypass() ? 1.0 : std::pow(10.0, settings[limiter_core::Setting::InputGain] / DbPerDecade);
    // The summary's levels and the reduction, unless nothing will read them.
    const bool levels = options.measureLevels;
    const bool plotting = plotFile != nullptr;
    const bool reduction = levels || plotting;
    Measurements measured(channels, rate, input.expectedFrames(), referenceGain, levels,
                          options.inputLevels.has_value(), plotting);
    // Without a length to expect, a bar would have nothing to fill.
    Progress progress(input.expectedFrames() > 0 ? input.expectedFrames() + latency : 0, !options.quiet, options.pass);

    // The stream position j of an output sample holds input sample
    // j - latency. Output starts at `latency` (or 0 with --keep-latency) and
    // ends when the last input sample has come out: zeros are fed after
    // the input until then.
    const int64_t granularity = bank->granularity();
    const bool threaded = AvailableProcessors() > 1;
    const int64_t chunkSamples = threaded ? ThreadedChunkSamples : ChunkSamples;
    const int64_t chunk = std::max<int64_t>(1, chunkSamples / channels / granularity) * granularity;
    const int64_t firstKept = options.keepLatency ? 0 : latency;
    const size_t slotCount = threaded ? ChunkSlots : SerialChunkSlots;
    const size_t readAhead = threaded ? ReadAhead : SerialReadAhead;
    std::array<ChunkSlot, ChunkSlots> slots;
    for (size_t i = 0; i < slotCount; ++i) {
        slots[i].in.resize(static_cast<size_t>(chunk * channels));
        slots[i].out.resize(slots[i].in.size());
    }
    // Declared after everything their jobs touch, so they finish first.
    Lanes lanes(threaded);
    const auto release = [&lanes](ChunkSlot& slot) {
        WorkLane* users[] = {&lanes.writer,      &lanes.inputPeaks,     &lanes.inputLoudness,
                             &lanes.outputPeaks, &lanes.outputLoudness, &lanes.reduction};
        for (size_t i = 0; i < slot.useTickets.size(); ++i) users[i]->WaitFor(slot.useTickets[i]);
    };
    // After the end every read gets nothing, and the slot holds zeros.
    const auto readInto = [&](ChunkSlot& slot) {
        release(slot);
        slot.readTicket = lanes.reader.Submit([&input, &slot, chunk, channels] {
            slot.got = input.Read(slot.in.data(), chunk);
            std::fill(slot.in.begin() + slot.got * channels, slot.in.end(), 0.0);
        });
    };
    for (size_t k = 0; k < readAhead; ++k) readInto(slots[k]);
    // With processors to spare, the detector's points are measured ahead,
    // as soon as each chunk is read, where a chunk reaches as far back as
    // they do.
    const TruePeakPlan* plan = lanes.inputPeaks.threaded() ? bank->truePeakPlan() : nullptr;
    const int pointLaneCount = plan != nullptr ? std::min(MostPointLanes, AvailableProcessors() - 1) : 0;
    PointLanes pointLanes(plan != nullptr ? *plan : TruePeakPlan{}, pointLaneCount);
    const bool pointsAhead = !pointLanes.empty() && pointLanes.reachFrames() <= chunk;
    const auto measureAhead = [&](int64_t k) {
        if (!pointsAhead) return;
        const ChunkSlot* previous = k > 0 ? &slots[static_cast<size_t>(k - 1) % slotCount] : nullptr;
        pointLanes.Submit(k, slots[static_cast<size_t>(k) % slotCount], previous, k * chunk, chunk, lanes.reader);
    };
    for (size_t k = 0; k < readAhead; ++k) measureAhead(static_cast<int64_t>(k));
    int64_t inputFrames = 0; // read so far
    bool ended = false;
    int64_t fed = 0;

    const auto started = std::chrono::steady_clock::now();
    for (int64_t k = 0; !ended || fed < inputFrames + latency; ++k) {
        ChunkSlot& slot = slots[static_cast<size_t>(k) % slotCount];
        lanes.reader.WaitFor(slot.readTicket);
        const double* in = slot.in.data();
        double* out = slot.out.data();
        const int64_t got = ended ? 0 : slot.got;
        inputFrames += got;
        ended = ended || got < chunk;
        auto& tickets = slot.useTickets;
        if (measured.inputPeaksJob() && got > 0)
            tickets[1] = lanes.inputPeaks.Submit([&measured, in, got] { measured.AddInputPeaks(in, got); });
        if (measured.inputLevels && !measured.loudnessSideBySide && got > 0)
            tickets[2] = lanes.inputLoudness.Submit([&measured, in, got] { measured.AddInputLoudness(in, got); });
        if (pointsAhead) {
            slot.pointLane->WaitFor(slot.pointTicket);
            bank->LimitWithPoints(in, out, chunk, slot.points.data(), slot.blocks);
        } else {
            bank->Limit(in, out, chunk);
        }

        // The part of this chunk's stream positions [fed, fed + chunk) that
        // goes to the file, and the part that pairs with input samples.
        const int64_t end = ended ? inputFrames + latency : INT64_MAX;
        const int64_t keepFrom = std::clamp(firstKept, fed, fed + chunk);
        const int64_t keepTo = std::clamp(end, fed, fed + chunk);
        if (keepTo > keepFrom) {
            const double* kept = out + (keepFrom - fed) * channels;
            const int64_t frames = keepTo - keepFrom;
            OutputFile* file = output.get();
            tickets[0] = lanes.writer.Submit([file, kept, frames] { file->Write(kept, frames); });
        }
        const int64_t pairFrom = std::clamp(latency, fed, fed + chunk);
        const int64_t paired = std::max<int64_t>(0, keepTo - pairFrom);
        const double* produced = out + (pairFrom - fed) * channels;
        if (measured.outputPeaksJob() && paired > 0)
            tickets[3] = lanes.outputPeaks.Submit(
                [&measured, produced, paired] { measured.AddOutputPeaks(produced, paired); });
        if (measured.loudnessSideBySide && (got > 0 || paired > 0))
            tickets[4] = lanes.outputLoudness.Submit([&measured, in, got, produced, paired] {
                measured.AddLoudnessSideBySide(in, got, produced, paired);
            });
        else if (levels && paired > 0)
            tickets[4] = lanes.outputLoudness.Submit(
                [&measured, produced, paired] { measured.AddOutputLoudness(produced, paired); });
        if (reduction)
            tickets[5] = lanes.reduction.Submit(
                [&measured, in, got, produced, paired] { measured.AddReduction(in, got, produced, paired); });
        fed += chunk;
        progress.Update(fed);
        readInto(slots[(static_cast<size_t>(k) + readAhead) % slotCount]);
        measureAhead(k + static_cast<int64_t>(readAhead));
    }
    for (ChunkSlot& slot : slots) {
        lanes.reader.WaitFor(slot.readTicket);
        release(slot);
    }
    bank->Finish();
    if (inputFrames == 0) throw ToolError(options.input + ": the file holds no audio frames");
    if (options.pass == 1) WarnIfShorterThanDeclared(options.input, inputFrames, input.declaredFrames(), input.endMissing(), rate);
    measured.reduction.Finish();
    // Every file is complete before any takes its name, so a failure
    // leaves the existing OUTPUT and plot as they were.
    output->Finish();
    if (plotFile)
        DrawPlot(*plotFile, options.plotPath, options.input, *measured.traces,
                 settings[limiter_core::Setting::Threshold], options.truePeak,
                 settings.bypass() ? 0.0 : settings[limiter_core::Setting::InputGain], rate, inputFrames);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    RenderSummary summary;
    summary.channels = channels;
    summary.sampleRate = rate;
    summary.frames = inputFrames;
    summary.latencySamples = latency;
    summary.before = options.inputLevels ? *options.inputLevels : measured.inputLevelMeter.Result();
    summary.after = measured.outputLevelMeter.Result();
    summary.maximumReductionDb = measured.reduction.maximumDb();
    summary.meanReductionDb = measured.reduction.meanWhileLimitingDb();
    summary.limitedShare = measured.reduction.limitedShare();
    // A render shorter than a chunk is timed mostly on the padding that
    // fills its chunk: no figure for it.
    summary.realTimeFactor =
        elapsed > 0.0 && inputFrames >= chunk ? (static_cast<double>(inputFrames) / rate) / elapsed : 0.0;
    summary.clippedSamples = output->clippedSamples();
    summary.nonFiniteSamples = input.nonFiniteSamples();
    summary.firstNonFiniteFrame = input.firstNonFiniteFrame();
    summary.firstNonFiniteChannel = input.firstNonFiniteChannel();
    if (options.pass == 1 && summary.nonFiniteSamples > 0)
        std::fprintf(stderr, "limiter: warning: %s: %s\n", options.input.c_str(), NonFiniteInput(summary).c_str());
    std::string warning;
    if (IsLossy(outputFormat.format)) {
        summary.afterDecodedFrom = EncodingName(outputFormat.format);
        summary.after = MeasureDecoded(output->temporaryPath(), options.output);
        warning = EncodingWarning(options.output, summary.afterDecodedFrom, summary.after,
                                  settings[limiter_core::Setting::Threshold], options.truePeak);
    }
    return PendingRender(summary, std::move(output), std::move(plotFile), warning);
}

RenderSummary Render(const RenderOptions& options) {
    PendingRender render = RenderUncommitted(options);
    render.Commit();
    return render.summary();
}

} // namespace limiter_tool
