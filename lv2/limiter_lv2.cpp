// The limiter as two LV2 plug-ins, mono and stereo, over the host-agnostic
// core. Stereo links its channels: one gain for both, so the image holds
// still while limiting. The ports are port_list.h's; the Turtle is written
// from the same list and the settings table.
//
// Audio is float with full scale 1.0; the core computes in double. Each
// float sample is widened into the core's staging block and its result
// rounded back to float, so the output equals the core's double path
// rounded to float, with no buffer of our own.
#include <lv2/core/lv2.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <new>

#include "core/limiter.h"
#include "core/staged_frames.h"
#include "lv2/port_list.h"

namespace {

using limiter_lv2::Port;
using limiter_lv2::PortRole;

// Float audio: a sample of 1.0 is 0 dBFS.
constexpr double FloatFullScale = 1.0;

// A control input and the value the core last took from it. A port the
// host has not connected reads that value itself, so it never differs and
// the core keeps its own setting.
struct ControlPort {
    limiter_core::Setting setting = limiter_core::Setting::Threshold;
    const float* value = &applied;
    float applied = 0.0f;

    bool connected() const { return value != &applied; }
    // Compared by bits: a NaN left on a port matches itself and is skipped.
    bool moved() const { return std::bit_cast<uint32_t>(*value) != std::bit_cast<uint32_t>(applied); }
};

// How many controls restart the queue where they move: a move of any other
// is read by the next block step as it is, whichever sample of the block it
// came at.
constexpr uint32_t RestartingControlCount() {
    uint32_t count = 0;
    for (uint32_t index = 0; index < limiter_lv2::PortCount(1); ++index) {
        const Port port = limiter_lv2::PortAt(index, 1);
        if (port.role == PortRole::Control && limiter_core::settingInfo(port.setting).restartsQueue) ++count;
    }
    return count;
}

struct Limiter {
    // The controls that restart the queue take the first slots, so that a
    // call within the block compares those alone.
    explicit Limiter(int32_t channelCount) : channels(channelCount) {
        uint32_t restarting = 0;
        uint32_t other = RestartingControlCount();
        for (uint32_t index = 0; index < limiter_lv2::PortCount(channels); ++index) {
            const Port port = limiter_lv2::PortAt(index, channels);
            if (port.role != PortRole::Control) continue;
            const uint32_t slot = limiter_core::settingInfo(port.setting).restartsQueue ? restarting++ : other++;
            controlSlot[index] = slot;
            controls[slot].setting = port.setting;
        }
    }

    limiter_core::Limiter core;
    int32_t channels;
    ControlPort controls[limiter_lv2::ControlCount];
    // Every connected control goes to the core at the next run, not only
    // those that moved: set at instantiation.
    bool applyAll = true;
    // The last run() took every control and left the core ready, every
    // port connected: the next one may take Run's short path.
    bool streaming = false;
    // Per port index, its place in controls (control ports only).
    uint32_t controlSlot[limiter_lv2::PortCount(limiter_lv2::MaxChannels)] = {};
    float* latency = nullptr;
    float* gainReduction = nullptr;
    // The meters' readings, worked out again only when what they show moved.
    float latencyReading = 0.0f;
    double reportedGain = 1.0;
    float gainReductionReading = 0.0f;
    const float* input[limiter_lv2::MaxChannels] = {};
    float* output[limiter_lv2::MaxChannels] = {};
};

// Host's instantiation thread (never the audio thread): every array is
// built here, for the largest lookahead and release the ports allow, so no
// later control change allocates.
template <int32_t Channels>
LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) {
    if (!(rate >= limiter_lv2::MinimumSampleRate && rate <= limiter_lv2::MaximumSampleRate)) return nullptr;
    Limiter* self = new (std::nothrow) Limiter(Channels);
    if (self == nullptr) return nullptr;
    try {
        self->core.setFullScale(FloatFullScale);
        // The port's default; its arrays are built here, so that a later
        // change of mode on the audio thread only restarts the queue.
        self->core.setGainLaw(limiter_core::GainLaw::Transparent);
        self->core.prepare(static_cast<int32_t>(std::lround(rate)), limiter_core::FullReservation(Channels));
        self->latencyReading = static_cast<float>(self->core.latencySamples());
    } catch (const std::bad_alloc&) {
        delete self;
        return nullptr;
    }
    return self;
}

// Any thread but the audio one, or the audio thread between run() calls:
// the host tells where each port's value or buffer lives. Audio buffers
// may be the same for an input and an output (in-place).
void ConnectPort(LV2_Handle instance, uint32_t index, void* data) {
    Limiter* self = static_cast<Limiter*>(instance);
    if (index >= limiter_lv2::PortCount(self->channels)) return;
    const Port port = limiter_lv2::PortAt(index, self->channels);
    switch (port.role) {
    case PortRole::Control: {
        ControlPort& control = self->controls[self->controlSlot[index]];
        control.value = data != nullptr ? static_cast<const float*>(data) : &control.applied;
        self->applyAll = true;
        self->streaming = false;
        break;
    }
    case PortRole::Latency: self->latency = static_cast<float*>(data); break;
    case PortRole::GainReduction: self->gainReduction = static_cast<float*>(data); break;
    case PortRole::AudioIn: self->input[port.channel] = static_cast<const float*>(data); break;
    case PortRole::AudioOut: self->output[port.channel] = static_cast<float*>(data); break;
    }
    // Hosts may connect the audio anew before every run(): only a port
    // left without a buffer sends run() the whole way.
    if (port.role != PortRole::Control && data == nullptr) self->streaming = false;
}

// Host's instantiation thread, before processing starts or after it has
// stopped: the audio restarts from silence, as after a transport jump.
void Activate(LV2_Handle instance) {
    Limiter& self = *static_cast<Limiter*>(instance);
    self.core.reset();
    // The reset moved the gain the meter reads.
    self.streaming = false;
}

// The audio thread, before each run(): only the controls whose value
// moved since the core last took them go to it. The core filters, clamps
// and skips what changes nothing, so a control moving beyond its bound
// restarts nothing. The reservation covers every value the ports allow and
// both laws' arrays were built at instantiation, so no change here
// allocates or throws. After instantiation, a port connected anew, or
// while the core is not ready (a sizing it could not build is retried by
// its value), every connected control goes to it.
void ApplyControls(Limiter& self) {
    const bool all = self.applyAll || !self.core.ready();
    bool changed = false;
    for (ControlPort& control : self.controls) {
        if (all ? !control.connected() : !control.moved()) continue;
        const float value = *control.value;
        self.core.set(control.setting, value);
        control.applied = value;
        changed = true;
    }
    self.applyAll = false;
    if (changed) self.latencyReading = static_cast<float>(self.core.latencySamples());
}

// The gain-reduction port's reading: the dB worked out again only when the
// core's gain moved, which it does at most once a block.
float GainReductionReading(Limiter& self) {
    const double gain = self.core.lastOutputGain();
    if (gain != self.reportedGain) {
        const double reduction = self.core.gainReductionDb();
        self.gainReductionReading = static_cast<float>(
            reduction < limiter_lv2::GainReductionMaximumDb ? reduction : limiter_lv2::GainReductionMaximumDb);
        self.reportedGain = gain;
    }
    return self.gainReductionReading;
}

// Whether a control that restarts the queue moved since the core last took
// it: a compare of bits per control, ahead of any conversion. The others
// wait for the call that reaches the block step, which takes every control
// that moved before the step reads them, as it would have taken them at
// their own sample.
bool RestartingControlsMoved(const Limiter& self) {
    for (uint32_t slot = 0; slot < RestartingControlCount(); ++slot)
        if (self.controls[slot].moved()) return true;
    return false;
}

// The audio thread: the whole of a run() (see Run); apart, so that Run's
// short path saves no registers.
[[gnu::noinline]] void RunInFull(Limiter& self, uint32_t sampleCount) {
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
            const uint32_t at = done + static_cast<uint32_t>(offset);
            if (count == 1)
                return limiter_core::StageFrame(self.core, self.channels, position, self.input, self.output, at);
            limiter_core::StageFrames(self.core, self.channels, position, self.input, self.output, at, count);
        });
        done += piece;
    }
    if (self.latency != nullptr) *self.latency = self.latencyReading;
    if (self.gainReduction != nullptr) *self.gainReduction = GainReductionReading(self);
    self.streaming = audioConnected && self.latency != nullptr && self.gainReduction != nullptr && self.core.ready();
}

// The audio thread: a run of `sampleCount` samples through the block
// being filled, from its position on, and the meters as before, or the
// whole path where the run reaches the block's end; apart from Run, so
// that a run of one sample sets up none of these loops and saves no
// registers for them.
template <int32_t Channels>
[[gnu::noinline]] void RunWithinBlock(Limiter& self, uint32_t sampleCount) {
    const bool staged = self.core.stageWithinBlock(
        static_cast<int32_t>(sampleCount), [&](int32_t, int32_t position, int32_t count) {
            limiter_core::StageFrames(self.core, Channels, position, self.input, self.output, 0, count);
        });
    if (!staged) return RunInFull(self, sampleCount);
    *self.latency = self.latencyReading;
    *self.gainReduction = self.gainReductionReading;
}

// The audio thread: the run of one sample that fills the block, found by
// Run with every port connected and no control moved that restarts the
// queue. The controls that wait for the block step go to the core, the
// step runs and the meters are read again: the whole path without its
// second look at the ports.
template <int32_t Channels>
[[gnu::noinline]] void RunToBlockEnd(Limiter& self) {
    ApplyControls(self);
    self.core.processStaged(1, [&](int32_t, int32_t position, int32_t) {
        limiter_core::StageFrame(self.core, Channels, position, self.input, self.output, 0);
    });
    *self.latency = self.latencyReading;
    *self.gainReduction = GainReductionReading(self);
    self.streaming = self.core.ready();
}

// The audio thread, once per cycle: real-time safe, so nothing here
// allocates, locks, prints or throws. A run of 0 samples still takes the
// controls and reports the latency, which is how hosts ask for it.
//
// A host buffer of one sample (or a few) mostly lands inside the block
// being filled, with no control moved that restarts the queue: then
// nothing but the samples changes, the block step does not run and both
// meters read as before, so such a call stages its samples and repeats the
// readings. A run of one sample is staged here, calling nothing, so that
// it saves no registers; the one that fills the block goes to
// RunToBlockEnd, and every other call takes the whole path.
template <int32_t Channels>
void Run(LV2_Handle instance, uint32_t sampleCount) {
    Limiter& self = *static_cast<Limiter*>(instance);
    if (!self.streaming || RestartingControlsMoved(self)) return RunInFull(self, sampleCount);
    if (sampleCount != 1) return RunWithinBlock<Channels>(self, sampleCount);
    const bool staged = self.core.stageWithinBlock(1, [&](int32_t, int32_t position, int32_t) {
        limiter_core::StageFrame(self.core, Channels, position, self.input, self.output, 0);
    });
    if (!staged) return RunToBlockEnd<Channels>(self);
    *self.latency = self.latencyReading;
    *self.gainReduction = self.gainReductionReading;
}

// Host's instantiation thread, after processing stops: nothing to undo.
void Deactivate(LV2_Handle) {}

// Host's instantiation thread, last call on the instance: frees it.
void Cleanup(LV2_Handle instance) { delete static_cast<Limiter*>(instance); }

// Any thread: the plug-in offers no extensions.
const void* ExtensionData(const char*) { return nullptr; }

constexpr LV2_Descriptor Descriptors[] = {
    {limiter_lv2::MonoUri.data(), Instantiate<1>, ConnectPort, Activate, Run<1>, Deactivate, Cleanup, ExtensionData},
    {limiter_lv2::StereoUri.data(), Instantiate<2>, ConnectPort, Activate, Run<2>, Deactivate, Cleanup, ExtensionData},
};

} // namespace

// Host's discovery thread: the plug-ins of this library, by index.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < sizeof(Descriptors) / sizeof(Descriptors[0]) ? &Descriptors[index] : nullptr;
}
