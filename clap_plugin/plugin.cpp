// The limiter as a CLAP plug-in: one main audio port in and one out, mono or
// stereo with the channels linked (one gain for both, so the image holds
// still while limiting). The life cycle, the audio path and the small
// extensions (audio ports, latency, tail); parameters and state have their
// own files.
//
// Audio is float or double with full scale 1.0; the core computes in
// double. Each sample is widened into the core's staging block and its
// result rounded back to the host's format, so float output equals the
// core's double path rounded to float, with no buffer of our own.
#include "clap_plugin/plugin.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "clap_plugin/extensions.h"
#include "clap_plugin/instance.h"
#include "core/staged_frames.h"

namespace clap_limiter {
namespace {

// Float audio: a sample of 1.0 is 0 dBFS.
constexpr double FloatFullScale = 1.0;
constexpr clap_id MainPortId = 0;

// Main thread: the host's extensions are reachable from here on.
bool Init(const clap_plugin_t* plugin) {
    Instance& self = From(plugin);
    self.hostParams = static_cast<const clap_host_params_t*>(self.host->get_extension(self.host, CLAP_EXT_PARAMS));
    self.hostLatency = static_cast<const clap_host_latency_t*>(self.host->get_extension(self.host, CLAP_EXT_LATENCY));
    self.core.setFullScale(FloatFullScale);
    return true;
}

// Main thread, inactive: the last call on the instance.
void Destroy(const clap_plugin_t* plugin) { delete &From(plugin); }

// Main thread, inactive: every array is built here, for the largest
// lookahead and release the parameters allow and for both gain laws, so
// that no parameter change while active allocates.
bool Activate(const clap_plugin_t* plugin, double sampleRate, uint32_t, uint32_t) {
    Instance& self = From(plugin);
    if (!(sampleRate >= MinimumSampleRate && sampleRate <= MaximumSampleRate)) return false;
    const limiter_core::GainLaw law = self.core.gainLaw();
    const uint32_t reported = self.latency.load();
    try {
        // The transparent law's arrays are built only while it is chosen.
        self.core.setGainLaw(limiter_core::GainLaw::Transparent);
        self.core.prepare(static_cast<int32_t>(std::lround(sampleRate)), limiter_core::FullReservation(self.channels));
        self.core.setGainLaw(law);
    } catch (const std::bad_alloc&) {
        self.core.release();
        self.core.setGainLaw(law);
        return false;
    }
    self.latency.store(static_cast<uint32_t>(self.core.latencySamples()));
    self.gainReductionDb.store(0.0);
    self.reportedReductionDb = 0.0;
    self.allowShortPath(false);
    self.active = true;
    if (self.hostLatency != nullptr && self.latency.load() != reported) self.hostLatency->changed(self.host);
    return true;
}

// Main thread, active: the arrays go; a waiting state is taken first, as
// the audio thread no longer will.
void Deactivate(const clap_plugin_t* plugin) {
    Instance& self = From(plugin);
    TakeIncoming(self);
    self.active = false;
    self.allowShortPath(false);
    self.core.release();
    self.gainReductionDb.store(0.0);
}

// Audio thread: nothing to start or stop; the queue keeps its audio.
bool StartProcessing(const clap_plugin_t*) { return true; }
void StopProcessing(const clap_plugin_t*) {}

// Audio thread, active: silence in every queue, as after a transport jump.
void Reset(const clap_plugin_t* plugin) {
    Instance& self = From(plugin);
    self.core.reset();
    // The reset moved the gain the meter reads.
    self.allowShortPath(false);
    self.gainReductionDb.store(0.0, std::memory_order_relaxed);
}

// Frames [from, to) of the port through the core, from and to the host's
// sample formats.
template <typename In, typename Out>
void Stream(Instance& self, In* const* in, Out* const* out, uint32_t from, uint32_t to) {
    // The core counts in int32: a longer run goes in pieces.
    constexpr uint32_t LargestPiece = INT32_MAX;
    while (from < to) {
        const uint32_t piece = to - from < LargestPiece ? to - from : LargestPiece;
        // The core reads every channel's input of a run before it writes
        // any output of it, so in-place buffers are safe.
        self.core.processStaged(static_cast<int32_t>(piece), [&](int32_t offset, int32_t position, int32_t count) {
            const size_t at = static_cast<size_t>(from) + static_cast<size_t>(offset);
            if (count == 1) return limiter_core::StageFrame(self.core, self.channels, position, in, out, at);
            limiter_core::StageFrames(self.core, self.channels, position, in, out, at, count);
        });
        from += piece;
    }
}

void StreamPort(Instance& self, const clap_audio_buffer_t& in, const clap_audio_buffer_t& out, uint32_t from,
                uint32_t to) {
    if (in.data32 != nullptr && out.data32 != nullptr)
        Stream(self, in.data32, out.data32, from, to);
    else if (in.data64 != nullptr && out.data64 != nullptr)
        Stream(self, in.data64, out.data64, from, to);
    else if (in.data32 != nullptr)
        Stream(self, in.data32, out.data64, from, to);
    else
        Stream(self, in.data64, out.data32, from, to);
}

bool PortIsWhole(const clap_audio_buffer_t* buffers, uint32_t count, int32_t channels) {
    if (count < 1 || buffers == nullptr || buffers[0].channel_count != static_cast<uint32_t>(channels)) return false;
    const clap_audio_buffer_t& port = buffers[0];
    if (port.data32 == nullptr && port.data64 == nullptr) return false;
    for (int32_t c = 0; c < channels; ++c)
        if (port.data32 != nullptr ? port.data32[c] == nullptr : port.data64[c] == nullptr) return false;
    return true;
}

// The meter parameter follows the last block out, once a call, when it
// moved; its dB is worked out again only when the core's gain moved.
void ReportGainReduction(Instance& self, const clap_process_t& process) {
    const double gain = self.core.lastOutputGain();
    if (gain != self.meteredGain) {
        self.meteredReductionDb = self.core.gainReductionDb();
        self.meteredGain = gain;
    }
    const double reduction = self.meteredReductionDb;
    self.gainReductionDb.store(reduction, std::memory_order_relaxed);
    if (reduction == self.reportedReductionDb || process.out_events == nullptr || process.frames_count == 0) return;
    clap_event_param_value_t event{};
    event.header.size = sizeof event;
    event.header.time = process.frames_count - 1;
    event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    event.header.type = CLAP_EVENT_PARAM_VALUE;
    event.header.flags = CLAP_EVENT_DONT_RECORD;
    event.param_id = GainReductionId;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = reduction < GainReductionMaximumDb ? reduction : GainReductionMaximumDb;
    if (process.out_events->try_push(process.out_events, &event.header)) self.reportedReductionDb = reduction;
}

// Audio thread, active and processing: real-time safe, so nothing here
// allocates, locks or throws. Each parameter event takes effect at its
// sample: the block is streamed in runs between events. Apart from
// Process, so that its short path saves no registers.
[[gnu::noinline]] clap_process_status ProcessInFull(Instance& self, const clap_process_t* process) {
    // A host that processes an instance it has not activated (or has
    // deactivated) finds no arrays to stream through: refused, untouched.
    if (!self.core.ready()) return CLAP_PROCESS_ERROR;
    TakeIncoming(self);
    const bool audio = PortIsWhole(process->audio_inputs, process->audio_inputs_count, self.channels) &&
                       PortIsWhole(process->audio_outputs, process->audio_outputs_count, self.channels);
    const uint32_t frames = process->frames_count;
    const uint32_t events = process->in_events != nullptr ? process->in_events->size(process->in_events) : 0;
    uint32_t done = 0;
    for (uint32_t e = 0; e < events; ++e) {
        const clap_event_header_t* event = process->in_events->get(process->in_events, e);
        if (event == nullptr) continue;
        // Events come in time order; one out of order, or past the end,
        // takes effect where streaming stands.
        const uint32_t at = event->time < frames ? event->time : frames;
        if (at > done && audio) StreamPort(self, process->audio_inputs[0], process->audio_outputs[0], done, at);
        if (at > done) done = at;
        ApplyEvent(self, *event);
    }
    if (!audio) return frames == 0 ? CLAP_PROCESS_CONTINUE : CLAP_PROCESS_ERROR;
    if (frames > done) StreamPort(self, process->audio_inputs[0], process->audio_outputs[0], done, frames);
    ReportGainReduction(self, *process);
    // The meter is up to date with the core and the host has its value.
    self.allowShortPath(self.core.ready() && self.reportedReductionDb == self.meteredReductionDb);
    return CLAP_PROCESS_CONTINUE;
}

// Both ports whole and in float, for Process's short path: their channels'
// buffers, or null.
struct FloatPorts {
    float* const* in;
    float* const* out;
};
template <int32_t Channels>
FloatPorts FloatPortsOf(const clap_process_t& process) {
    // Exactly the one port each way that the plug-in declares; the whole
    // path takes any count from one.
    if (process.audio_inputs_count != 1 || process.audio_outputs_count != 1 || process.audio_inputs == nullptr ||
        process.audio_outputs == nullptr)
        return {};
    const clap_audio_buffer_t& in = process.audio_inputs[0];
    const clap_audio_buffer_t& out = process.audio_outputs[0];
    if (in.channel_count != Channels || out.channel_count != Channels || in.data32 == nullptr || out.data32 == nullptr)
        return {};
    for (int32_t c = 0; c < Channels; ++c)
        if (in.data32[c] == nullptr || out.data32[c] == nullptr) return {};
    return {in.data32, out.data32};
}

// Frames [offset, offset + count) of float ports through the block being
// filled, from its position on; apart, so that a call of one frame sets
// up none of these loops and saves no registers for them.
template <int32_t Channels>
[[gnu::noinline]] void StageFloatRun(limiter_core::Limiter& core, FloatPorts ports, int32_t offset, int32_t position,
                                     int32_t count) {
    limiter_core::StageFrames(core, Channels, position, ports.in, ports.out, static_cast<size_t>(offset), count);
}

// Audio thread: a call that Process found with whole float ports, no event
// and no state waiting, but which is not one frame inside the block: its
// frames through the core, the block step wherever they reach a block's
// end, and the meter after. What the whole path would do, without asking
// again what Process has asked.
template <int32_t Channels>
[[gnu::noinline]] clap_process_status ProcessFloat(Instance& self, const clap_process_t* process, FloatPorts ports) {
    // The core counts in int32: a longer call goes the whole path, in
    // pieces, as does any call while the core is not ready.
    if (process->frames_count > static_cast<uint32_t>(INT32_MAX) || !self.core.ready())
        return ProcessInFull(self, process);
    self.core.processStaged(static_cast<int32_t>(process->frames_count),
                            [&](int32_t offset, int32_t position, int32_t count) {
                                if (count != 1) return StageFloatRun<Channels>(self.core, ports, offset, position, count);
                                limiter_core::StageFrame(self.core, Channels, position, ports.in, ports.out,
                                                         static_cast<size_t>(offset));
                            });
    ReportGainReduction(self, *process);
    self.allowShortPath(self.core.ready() && self.reportedReductionDb == self.meteredReductionDb);
    return CLAP_PROCESS_CONTINUE;
}

// A host buffer of one sample (or a few) mostly lands inside the block
// being filled, with no event and no state waiting: then the block step
// does not run, the meter reads as before and the host already has its
// value, so such a call only stages its samples. Any other call with
// whole float ports, no event and no state waiting goes to ProcessFloat,
// and every other call the whole path. The host's event list is asked
// before the ports, while the least is held across its call; a call of
// one frame is staged here, calling nothing more.
template <int32_t Channels>
clap_process_status Process(const clap_plugin_t* plugin, const clap_process_t* call) {
    Instance& self = From(plugin);
    if (self.incomingGeneration.load(std::memory_order_acquire) != self.shortPathGeneration) return ProcessInFull(self, call);
    // The call's record waits in the instance across the host's call, so
    // that only the instance is held in a register there.
    self.heldProcess = call;
    if (call->in_events != nullptr && call->in_events->size(call->in_events) != 0)
        return ProcessInFull(self, self.heldProcess);
    const clap_process_t* const process = self.heldProcess;
    const FloatPorts ports = FloatPortsOf<Channels>(*process);
    if (ports.in == nullptr) return ProcessInFull(self, process);
    if (process->frames_count != 1 || self.core.nextFramePosition() >= self.shortFrameLimit)
        return ProcessFloat<Channels>(self, process, ports);
    const int32_t position = self.core.takeFramePosition();
    limiter_core::StageFrame(self.core, Channels, position, ports.in, ports.out, 0);
    return CLAP_PROCESS_CONTINUE;
}

// Any thread.
const void* GetExtension(const clap_plugin_t*, const char* id) {
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &AudioPorts;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &Params;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &Latency;
    if (std::strcmp(id, CLAP_EXT_TAIL) == 0) return &Tail;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &State;
    return nullptr;
}

// Main thread: the plug-in asks for no callbacks.
void OnMainThread(const clap_plugin_t*) {}

// Main thread.
uint32_t PortCount(const clap_plugin_t*, bool) { return 1; }

// Main thread: one main port each way, which may share its buffers.
bool PortInfo(const clap_plugin_t* plugin, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
    if (index != 0) return false;
    const Instance& self = From(plugin);
    info->id = MainPortId;
    std::snprintf(info->name, sizeof info->name, "%s", isInput ? "Input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS;
    info->channel_count = static_cast<uint32_t>(self.channels);
    info->port_type = self.channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    info->in_place_pair = MainPortId;
    return true;
}

// Main thread, active or being activated: the delay in force. Before the
// first activation, the delay the current values would give.
uint32_t GetLatency(const clap_plugin_t* plugin) { return From(plugin).latency.load(); }

// Main thread or audio thread: after the input falls silent, the delayed
// input still comes out for the length of the delay.
uint32_t GetTail(const clap_plugin_t* plugin) { return From(plugin).latency.load(); }

} // namespace

const clap_plugin_audio_ports_t AudioPorts{PortCount, PortInfo};
const clap_plugin_latency_t Latency{GetLatency};
const clap_plugin_tail_t Tail{GetTail};

const clap_plugin_t* CreatePlugin(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor,
                                  int32_t channels) {
    Instance* self = new (std::nothrow) Instance(host, descriptor, channels);
    if (self == nullptr) return nullptr;
    self->plugin.init = Init;
    self->plugin.destroy = Destroy;
    self->plugin.activate = Activate;
    self->plugin.deactivate = Deactivate;
    self->plugin.start_processing = StartProcessing;
    self->plugin.stop_processing = StopProcessing;
    self->plugin.reset = Reset;
    self->plugin.process = channels == 1 ? Process<1> : Process<2>;
    self->plugin.get_extension = GetExtension;
    self->plugin.on_main_thread = OnMainThread;
    return &self->plugin;
}

} // namespace clap_limiter
