// One plug-in instance: the core, the values the host sees, and how a
// parameter change reaches the core.
//
// Who owns the core: the main thread while the instance is inactive, the
// audio thread (process, flush, reset) while it is active. The host may
// read values and save the state on the main thread at any time, so the
// values it sees live in atomics, written by whichever thread changed
// them. A state loaded on the main thread while active waits in `incoming`
// until the audio thread takes it at its next process or flush.
#pragma once

#include <clap/clap.h>

#include <atomic>
#include <cstdint>

#include "clap_plugin/parameters.h"
#include "core/limiter.h"

namespace clap_limiter {

// The rates the plug-in is built and tested for, as the LV2 plug-in: a
// block of the default block time holds enough samples at the lowest, and
// the reserved arrays stay small at the highest.
inline constexpr double MinimumSampleRate = 8000.0;
inline constexpr double MaximumSampleRate = 768000.0;

struct Instance {
    Instance(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor, int32_t channels);

    clap_plugin_t plugin;
    const clap_host_t* host;
    int32_t channels;
    limiter_core::Limiter core;
    bool active = false;

    std::atomic<double> shown[ParameterCount]; // by position in Parameters
    std::atomic<uint32_t> latency{0};
    // The gain reduction of the last block out, in dB, for the host's meter.
    std::atomic<double> gainReductionDb{0.0};
    double reportedReductionDb = 0.0; // audio thread: the meter value last sent
    // Audio thread: the core's gain the meter was last worked out from, and
    // its reduction in dB, so the dB is worked out only when the gain moved.
    double meteredGain = 1.0;
    double meteredReductionDb = 0.0;

    // A state loaded while active: the values, then the generation moved
    // (release) by GenerationStep, so that it stays even; the audio thread
    // reads the generation (acquire), the values, and the generation
    // again, and takes them only if it held.
    static constexpr uint32_t GenerationStep = 2;
    std::atomic<double> incoming[ParameterCount];
    std::atomic<uint32_t> incomingGeneration{0};
    uint32_t takenGeneration = 0;

    // Audio thread: the incoming generation that lets the next process()
    // take Process's short path, one compare for both of its conditions:
    // the last process() left the core ready and the meter sent (then the
    // generation taken, which a state loaded since moves past), or it did
    // not (then an odd number, which the incoming generation never is).
    uint32_t shortPathGeneration = 1;
    // Audio thread: while the short path is allowed, a frame staged there
    // must lie short of this block position, the block's last; else 0.
    int32_t shortFrameLimit = 0;
    void allowShortPath(bool allowed) {
        shortPathGeneration = takenGeneration + (allowed ? 0 : 1);
        shortFrameLimit = allowed ? core.blockLength() - 1 : 0;
    }

    // Audio thread: the record of the process() call under way, while the
    // host's event list is asked.
    const clap_process_t* heldProcess = nullptr;

    const clap_host_params_t* hostParams = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;
};

inline Instance& From(const clap_plugin_t* plugin) { return *static_cast<Instance*>(plugin->plugin_data); }

// Applies one value to the parameter at `index` of Parameters through the
// core's gate and shows what the core made of it. A change of the delay
// while active asks the host to restart the instance, so that it reads
// the new latency.
void ApplyValue(Instance& self, int32_t index, double value);
// A parameter event from the host; anything else is ignored.
void ApplyEvent(Instance& self, const clap_event_header_t& event);
// Takes a state loaded while active, if one is waiting.
void TakeIncoming(Instance& self);

} // namespace clap_limiter
