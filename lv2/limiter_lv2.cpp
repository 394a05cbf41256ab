// The limiter as two LV2 plug-ins, mono and stereo, over the host-agnostic
// core. Stereo links its channels: one gain for both, so the image holds
// still while limiting.
//
// Ports (the same indexes in both; limiter.ttl describes them):
//   0..6  control inputs: threshold, ratio, brickwall, release, lookahead,
//         input gain, enabled (lv2:enabled, the host's bypass)
//   7..8  control outputs: latency in samples, gain reduction in dB
//   9..   audio: the inputs, then the outputs
//   then  control inputs: the gain law (0 transparent, 1 classic), the
//         true-peak detector (toggled), after the audio so that the ports
//         before them keep their indexes
//
// Audio is float with full scale 1.0; the core computes in double. Each
// float sample is widened into the core's staging block and its result
// rounded back to float, so the output equals the core's double path
// rounded to float, with no buffer of our own.
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <new>

#include "core/limiter.h"

namespace {

constexpr const char* MonoUri = "urn:lookahead-limiter:mono";
constexpr const char* StereoUri = "urn:lookahead-limiter:stereo";

enum Port : uint32_t {
    ThresholdPort,
    RatioPort,
    BrickwallPort,
    ReleasePort,
    LookaheadPort,
    InputGainPort,
    EnabledPort,
    LatencyPort,
    GainReductionPort,
    FirstAudioPort,
};
constexpr uint32_t ControlInputCount = LatencyPort;
constexpr int32_t MaxChannels = 2;

uint32_t ModePort(int32_t channels) { return FirstAudioPort + 2 * static_cast<uint32_t>(channels); }
// The mode port's values (lv2:enumeration).
constexpr float ClassicMode = 1.0f;
uint32_t TruePeakPort(int32_t channels) { return ModePort(channels) + 1; }

// The rates the plug-in is built and tested for: a block of the default
// block time holds enough samples at the lowest, and the reserved arrays
// stay small at the highest.
constexpr double MinimumSampleRate = 8000.0;
constexpr double MaximumSampleRate = 768000.0;

// Float audio: a sample of 1.0 is 0 dBFS.
constexpr double FloatFullScale = 1.0;

// lv2:toggled and lv2:enabled: above zero is on.
bool IsOn(float value) { return value > 0.0f; }

struct Limiter {
    explicit Limiter(int32_t channelCount) : channels(channelCount) {}

    limiter_core::Limiter core;
    int32_t channels;
    const float* controls[ControlInputCount] = {};
    // The setting applied last, per control: a setter runs only when it
    // changes (a lookahead change restarts the queue). NaN at first, which
    // equals nothing, so the first value is applied.
    double applied[ControlInputCount];
    const float* mode = nullptr;
    double appliedMode = NAN;
    const float* truePeak = nullptr;
    double appliedTruePeak = NAN;
    float* latency = nullptr;
    float* gainReduction = nullptr;
    const float* input[MaxChannels] = {};
    float* output[MaxChannels] = {};
};

// Host's instantiation thread (never the audio thread): every array is
// built here, for the largest lookahead and release the ports allow, so no
// later control change allocates.
template <int32_t Channels>
LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) {
    if (!(rate >= MinimumSampleRate && rate <= MaximumSampleRate)) return nullptr;
    Limiter* self = new (std::nothrow) Limiter(Channels);
    if (self == nullptr) return nullptr;
    for (double& setting : self->applied) setting = NAN;
    try {
        self->core.setFullScale(FloatFullScale);
        // The port's default; its arrays are built here, so that a later
        // change of mode on the audio thread only restarts the queue.
        self->core.setGainLaw(limiter_core::GainLaw::Transparent);
        self->core.prepare(static_cast<int32_t>(std::lround(rate)), limiter_core::FullReservation(Channels));
    } catch (const std::bad_alloc&) {
        delete self;
        return nullptr;
    }
    return self;
}

// Any thread but the audio one, or the audio thread between run() calls:
// the host tells where each port's value or buffer lives. Audio buffers
// may be the same for an input and an output (in-place).
void ConnectPort(LV2_Handle instance, uint32_t port, void* data) {
    Limiter* self = static_cast<Limiter*>(instance);
    if (port < ControlInputCount) {
        self->controls[port] = static_cast<const float*>(data);
    } else if (port == LatencyPort) {
        self->latency = static_cast<float*>(data);
    } else if (port == GainReductionPort) {
        self->gainReduction = static_cast<float*>(data);
    } else if (port < FirstAudioPort + static_cast<uint32_t>(self->channels)) {
        self->input[port - FirstAudioPort] = static_cast<const float*>(data);
    } else if (port < FirstAudioPort + 2 * static_cast<uint32_t>(self->channels)) {
        self->output[port - FirstAudioPort - self->channels] = static_cast<float*>(data);
    } else if (port == ModePort(self->channels)) {
        self->mode = static_cast<const float*>(data);
    } else if (port == TruePeakPort(self->channels)) {
        self->truePeak = static_cast<const float*>(data);
    }
}

// Host's instantiation thread, before processing starts or after it has
// stopped: the audio restarts from silence, as after a transport jump.
void Activate(LV2_Handle instance) { static_cast<Limiter*>(instance)->core.reset(); }

// The setting a control port's value stands for: clamped to the setting's
// bounds, or 0/1 for a switch. Equal settings are not applied again, so an
// out-of-range value moving beyond the bound restarts nothing.
double SettingFor(uint32_t port, float value) {
    const auto clamp = [value](ParameterBounds bounds) {
        const double v = value;
        return v < bounds.minimum ? bounds.minimum : v > bounds.maximum ? bounds.maximum : v;
    };
    switch (port) {
    case ThresholdPort: return clamp(ThresholdBounds);
    case RatioPort: return clamp(RatioBounds);
    case ReleasePort: return clamp(ReleaseBounds);
    case LookaheadPort: return clamp(LookaheadBounds);
    case InputGainPort: return clamp(InputGainBounds);
    default: return IsOn(value) ? 1.0 : 0.0; // brickwall, enabled
    }
}

// The audio thread, before each run(). The reservation covers every value
// the ports allow, so the sizing setters reuse the reserved arrays and
// never allocate or throw here.
void ApplyControls(Limiter& self) {
    for (uint32_t port = 0; port < ControlInputCount; ++port) {
        if (self.controls[port] == nullptr || std::isnan(*self.controls[port])) continue;
        const double setting = SettingFor(port, *self.controls[port]);
        if (setting == self.applied[port]) continue;
        self.applied[port] = setting;
        switch (port) {
        case ThresholdPort: self.core.setThresholdDb(setting); break;
        case RatioPort: self.core.setRatio(setting); break;
        case BrickwallPort: self.core.setBrickwall(setting != 0.0); break;
        case ReleasePort: self.core.setReleaseMs(setting); break;
        case LookaheadPort: self.core.setLookaheadMs(setting); break;
        case InputGainPort: self.core.setInputGainDb(setting); break;
        case EnabledPort: self.core.setBypass(setting == 0.0); break;
        default: break;
        }
    }
    // Both laws' arrays were built at instantiation: the change only
    // restarts the queue, and cannot throw.
    if (self.mode != nullptr && !std::isnan(*self.mode)) {
        const double classic = *self.mode >= ClassicMode ? 1.0 : 0.0;
        if (classic != self.appliedMode) {
            self.appliedMode = classic;
            self.core.setGainLaw(classic != 0.0 ? limiter_core::GainLaw::Classic : limiter_core::GainLaw::Transparent);
        }
    }
    // The detector was built by prepare(): switching it restarts the queue
    // and moves the latency, which run() reports.
    if (self.truePeak != nullptr && !std::isnan(*self.truePeak)) {
        const double on = IsOn(*self.truePeak) ? 1.0 : 0.0;
        if (on != self.appliedTruePeak) {
            self.appliedTruePeak = on;
            self.core.setTruePeak(on != 0.0);
        }
    }
}

// The audio thread, once per cycle: real-time safe, so nothing here
// allocates, locks, prints or throws. A run of 0 samples still takes the
// controls and reports the latency, which is how hosts ask for it.
void Run(LV2_Handle instance, uint32_t sampleCount) {
    Limiter& self = *static_cast<Limiter*>(instance);
    ApplyControls(self);
    bool audioConnected = true;
    for (int32_t c = 0; c < self.channels; ++c)
        audioConnected = audioConnected && self.input[c] != nullptr && self.output[c] != nullptr;
    // The core counts in int32: a larger count goes in pieces.
    constexpr uint32_t LargestPiece = INT32_MAX;
    uint32_t done = 0;
    while (audioConnected && done < sampleCount) {
        const uint32_t piece = sampleCount - done < LargestPiece ? sampleCount - done : LargestPiece;
        // The core reads every channel's input of a run before it writes
        // any output of it, so in-place buffers are safe.
        self.core.processStaged(static_cast<int32_t>(piece), [&](int32_t offset, int32_t position, int32_t count) {
            for (int32_t c = 0; c < self.channels; ++c) {
                const float* from = self.input[c] + done + offset;
                double* to = self.core.stagedInput(c) + position;
                for (int32_t i = 0; i < count; ++i) to[i] = from[i];
            }
            for (int32_t c = 0; c < self.channels; ++c) {
                const double* from = self.core.stagedOutput(c) + position;
                float* to = self.output[c] + done + offset;
                for (int32_t i = 0; i < count; ++i) to[i] = static_cast<float>(from[i]);
            }
        });
        done += piece;
    }
    if (self.latency != nullptr) *self.latency = static_cast<float>(self.core.latencySamples());
    if (self.gainReduction != nullptr) *self.gainReduction = static_cast<float>(self.core.gainReductionDb());
}

// Host's instantiation thread, after processing stops: nothing to undo.
void Deactivate(LV2_Handle) {}

// Host's instantiation thread, last call on the instance: frees it.
void Cleanup(LV2_Handle instance) { delete static_cast<Limiter*>(instance); }

// Any thread: the plug-in offers no extensions.
const void* ExtensionData(const char*) { return nullptr; }

constexpr LV2_Descriptor Descriptors[] = {
    {MonoUri, Instantiate<1>, ConnectPort, Activate, Run, Deactivate, Cleanup, ExtensionData},
    {StereoUri, Instantiate<2>, ConnectPort, Activate, Run, Deactivate, Cleanup, ExtensionData},
};

} // namespace

// Host's discovery thread: the plug-ins of this library, by index.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < sizeof(Descriptors) / sizeof(Descriptors[0]) ? &Descriptors[index] : nullptr;
}
