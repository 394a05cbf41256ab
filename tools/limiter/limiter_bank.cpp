#include "tools/limiter/limiter_bank.h"

#include <algorithm>
#include <new>

#include "core/limiter.h"
#include "refhost/host_instance.h"
#include "refhost/module.h"
#include "simd/instruction_set.h"
#include "tools/limiter/host_pins.h"
#include "tools/limiter/host_setup.h"
#include "tools/limiter/latency.h"
#include "tools/limiter/stereo_split.h"
#include "tools/limiter/tool_error.h"
#include "tools/limiter/work_lane.h"

namespace limiter_tool {
namespace {

// Full scale of a file sample: the core limits file values as they are.
constexpr double FileFullScale = 1.0;

// Frames per core call: what processStaged counts in.
constexpr int64_t CoreCallFrames = int64_t{1} << 20;

// `channels` interleaved channels, `stride` apart, straight into the core's
// staged block and back out of it: one copy each way, where splitting into
// planar buffers for process() would add a second. A mono stream is such
// a buffer already and goes to process() itself; stereo, the other common
// case, gets loops the compiler can see through.
void StageInterleaved(limiter_core::Limiter& limiter, const double* in, double* out, int64_t frames, int channels,
                      int stride) {
    for (int64_t start = 0; start < frames; start += CoreCallFrames) {
        const auto n = static_cast<int32_t>(std::min(frames - start, CoreCallFrames));
        const double* from = in + start * stride;
        double* to = out + start * stride;
        // One contiguous channel is already the buffer process() takes: the
        // core reads its whole blocks there and writes them back, no copy.
        if (channels == 1 && stride == 1) {
            limiter.process(&from, &to, n);
            continue;
        }
        limiter.processStaged(n, [&](int32_t offset, int32_t position, int32_t count) {
            const double* source = from + static_cast<int64_t>(offset) * stride;
            double* target = to + static_cast<int64_t>(offset) * stride;
            if (channels == 2 && stride == 2) {
                double* left = limiter.stagedInput(0) + position;
                double* right = limiter.stagedInput(1) + position;
                const double* leftOut = limiter.stagedOutput(0) + position;
                const double* rightOut = limiter.stagedOutput(1) + position;
#if defined(LIMITER_X86_FORMS)
                if (simd::Widest() == simd::Form::Avx2) {
                    SplitStereoAvx2(source, left, right, count);
                    JoinStereoAvx2(leftOut, rightOut, target, count);
                    return;
                }
#endif
                for (int32_t i = 0; i < count; ++i) {
                    left[i] = source[2 * i];
                    right[i] = source[2 * i + 1];
                }
                for (int32_t i = 0; i < count; ++i) {
                    target[2 * i] = leftOut[i];
                    target[2 * i + 1] = rightOut[i];
                }
            } else {
                for (int c = 0; c < channels; ++c) {
                    double* staged = limiter.stagedInput(c) + position;
                    for (int32_t i = 0; i < count; ++i) staged[i] = source[static_cast<int64_t>(i) * stride + c];
                }
                for (int c = 0; c < channels; ++c) {
                    const double* produced = limiter.stagedOutput(c) + position;
                    for (int32_t i = 0; i < count; ++i) target[static_cast<int64_t>(i) * stride + c] = produced[i];
                }
            }
        });
    }
}

void ApplyToCore(limiter_core::Limiter& l, const EffectOptions& options, std::vector<std::string>* notes) {
    std::vector<std::string> applied = ApplySettings(
        options, [&](limiter_core::Setting s, double v) { l.set(s, v); },
        [&](limiter_core::Setting s) { return l.get(s); });
    if (notes != nullptr) *notes = std::move(applied);
}

EffectSettings SettingsOf(const limiter_core::Limiter& l) {
    EffectSettings s;
    for (const limiter_core::SettingInfo& info : limiter_core::Settings) s[info.setting] = l.get(info.setting);
    return s;
}

// Linked: one limiter holds every channel. Unlinked: one limiter per
// channel, each judging its own peaks, as the module's host runs them.
class CoreBank final : public LimiterBank {
public:
    CoreBank(const RenderOptions& options, int channels, int sampleRate) : channels_(channels) {
        const int limiters = options.unlinked ? channels : 1;
        const int perLimiter = options.unlinked ? 1 : channels;
        try {
            for (int k = 0; k < limiters; ++k) {
                auto l = std::make_unique<limiter_core::Limiter>();
                l->setSampleRate(sampleRate);
                l->setFullScale(FileFullScale);
                ApplyToCore(*l, options.effect, k == 0 ? &notes_ : nullptr);
                l->setGainLaw(options.gainLaw.value_or(limiter_core::GainLaw::Transparent));
                l->setTruePeak(options.truePeak);
                l->prepare(sampleRate, limiter_core::Reservation{perLimiter});
                limiters_.push_back(std::move(l));
            }
        } catch (const std::bad_alloc&) {
            throw ToolError("not enough memory for the limiter at these settings");
        }
        settings_ = SettingsOf(*limiters_[0]);
        latency_ = limiters_[0]->latencySamples();
        const limiter_core::Limiter& first = *limiters_[0];
        if (first.truePeak() && first.ready()) {
            plan_.channels = channels;
            plan_.channelsPerGroup = perLimiter;
            plan_.blockLength = first.blockLength();
            plan_.factor = first.workingRangeFactor();
            plan_.keepInRange = first.silenceNonFinite();
            plan_.sampleRate = sampleRate;
            hasPlan_ = true;
        }
    }

    // Each limiter straight from the interleaved frames and back: linked,
    // one limiter stages every channel; unlinked, each its own channel.
    void Limit(const double* in, double* out, int64_t frames) override {
        const int limiters = static_cast<int>(limiters_.size());
        const int perLimiter = limiters == 1 ? channels_ : 1;
        for (int k = 0; k < limiters; ++k) {
            limiter_core::Limiter& limiter = *limiters_[static_cast<size_t>(k)];
            if (limiter.ready()) {
                StageInterleaved(limiter, in + k, out + k, frames, perLimiter, channels_);
            } else {
                // What process() writes for a limiter without its arrays.
                for (int64_t f = 0; f < frames; ++f)
                    for (int c = 0; c < perLimiter; ++c) out[f * channels_ + k + c] = 0.0;
            }
        }
    }
    int64_t granularity() const override { return 1; }

    const TruePeakPlan* truePeakPlan() const override { return hasPlan_ ? &plan_ : nullptr; }
    void LimitWithPoints(const double* in, double* out, int64_t frames, const double* points,
                         int64_t blocks) override {
        for (size_t k = 0; k < limiters_.size(); ++k)
            limiters_[k]->supplyTruePeakPoints(points + static_cast<int64_t>(k) * blocks, blocks);
        Limit(in, out, frames);
    }

private:
    int channels_;
    std::vector<std::unique_ptr<limiter_core::Limiter>> limiters_;
    TruePeakPlan plan_;
    bool hasPlan_ = false;
};

refhost::Module LoadModule(const std::string& path) {
    try {
        return refhost::Module(path);
    } catch (const refhost::ModuleError& e) {
        throw ToolError(e.what());
    }
}

// One instance per channel, created, configured and started as a host does.
class ModuleBank final : public LimiterBank {
public:
    ModuleBank(const RenderOptions& options, int channels, int sampleRate)
        : module_(LoadModule(options.modulePath)), answers_(HostAnswersFor(options.stream, sampleRate)),
          hostBlock_(options.stream.hostBlock), hostRange_(HostRangeFor(options.stream.resolutionBits)) {
        for (int c = 0; c < channels; ++c) {
            Channel ch;
            ch.host = std::make_unique<refhost::HostInstance>(module_, answers_);
            if (ch.host->instance() == nullptr) throw ToolError(module_.path() + ": LoadEffect returned no instance");
            ch.host->RegisterParameters();
            auto channelNotes = ApplyOptions(*ch.host, options.effect);
            if (c == 0) notes_ = channelNotes; // every channel gets the same values
            ch.pins = std::make_unique<HostPins>(options.stream.pinFormat, options.stream.hostBlock);
            ch.host->Start();
            if (c > 0) ch.lane = std::make_unique<WorkLane>(AvailableProcessors() > 1);
            bank_.push_back(std::move(ch));
        }
        settings_ = ReadSettings(*bank_[0].host);
        latency_ = MeasureLatency(module_, answers_, options.effect);
    }

    // Host block by host block: file samples into the host range and the
    // pin format, and back. The instances share nothing: each channel but
    // the first is limited on a lane of its own, the first on the caller's
    // thread, so the route takes as long as one channel.
    void Limit(const double* in, double* out, int64_t frames) override {
        for (size_t c = 1; c < bank_.size(); ++c)
            bank_[c].ticket = bank_[c].lane->Submit([this, c, in, out, frames] { LimitChannel(c, in, out, frames); });
        LimitChannel(0, in, out, frames);
        for (size_t c = 1; c < bank_.size(); ++c) bank_[c].lane->WaitFor(bank_[c].ticket);
    }
    int64_t granularity() const override { return hostBlock_; }
    void Finish() override {
        for (Channel& ch : bank_) ch.host->Stop();
    }

private:
    struct Channel {
        std::unique_ptr<refhost::HostInstance> host;
        std::unique_ptr<HostPins> pins;
        std::unique_ptr<WorkLane> lane; // all but the first channel's
        uint64_t ticket = 0;
    };

    void LimitChannel(size_t c, const double* in, double* out, int64_t frames) {
        const auto channels = static_cast<int64_t>(bank_.size());
        HostPins& pins = *bank_[c].pins;
        for (int64_t block = 0; block < frames; block += hostBlock_) {
            pins.SetInputs(in + block * channels + static_cast<int64_t>(c), bank_.size(), hostRange_);
            pins.Process(*bank_[c].host);
            pins.ReadOutputs(out + block * channels + static_cast<int64_t>(c), bank_.size(), hostRange_);
        }
    }
    // Loaded in place and never moved: the instances point into it.
    const refhost::Module module_;
    refhost::HostAnswers answers_;
    int64_t hostBlock_;
    double hostRange_;
    std::vector<Channel> bank_; // after the module: released before it
};

} // namespace

std::unique_ptr<LimiterBank> MakeCoreBank(const RenderOptions& options, int channels, int sampleRate) {
    return std::make_unique<CoreBank>(options, channels, sampleRate);
}

std::unique_ptr<LimiterBank> MakeModuleBank(const RenderOptions& options, int channels, int sampleRate) {
    return std::make_unique<ModuleBank>(options, channels, sampleRate);
}

} // namespace limiter_tool
