#include "clap_plugin/instance.h"

namespace clap_limiter {

Instance::Instance(const clap_host_t* hostIn, const clap_plugin_descriptor_t* descriptor, int32_t channelCount)
    : plugin{}, host(hostIn), channels(channelCount) {
    plugin.desc = descriptor;
    plugin.plugin_data = this;
    // A fresh core holds the classic law, the module's; the plug-in starts
    // from the table's defaults.
    for (int32_t p = 0; p < ParameterCount; ++p) {
        Set(core, Parameters[p], Parameters[p].defaultValue());
        shown[p].store(Get(core, Parameters[p]));
        incoming[p].store(Get(core, Parameters[p]));
    }
}

void ApplyValue(Instance& self, int32_t index, double value) {
    if (!Set(self.core, Parameters[index], value)) return;
    // The change may have moved the block, its length or the meter.
    self.allowShortPath(false);
    self.shown[index].store(Get(self.core, Parameters[index]), std::memory_order_relaxed);
    const uint32_t latency = static_cast<uint32_t>(self.core.latencySamples());
    if (latency == self.latency.load(std::memory_order_relaxed)) return;
    self.latency.store(latency, std::memory_order_relaxed);
    // The host may read the latency only once it has reactivated us.
    if (self.active) self.host->request_restart(self.host);
}

void ApplyEvent(Instance& self, const clap_event_header_t& event) {
    if (event.space_id != CLAP_CORE_EVENT_SPACE_ID || event.type != CLAP_EVENT_PARAM_VALUE) return;
    if (event.size < sizeof(clap_event_param_value_t)) return;
    const auto& change = reinterpret_cast<const clap_event_param_value_t&>(event);
    if (const std::optional<int32_t> index = IndexOf(change.param_id)) ApplyValue(self, *index, change.value);
}

void TakeIncoming(Instance& self) {
    const uint32_t generation = self.incomingGeneration.load(std::memory_order_acquire);
    if (generation == self.takenGeneration) return;
    double values[ParameterCount];
    for (int32_t p = 0; p < ParameterCount; ++p) values[p] = self.incoming[p].load(std::memory_order_relaxed);
    // A load in progress on the main thread: take it at the next call.
    if (self.incomingGeneration.load(std::memory_order_acquire) != generation) return;
    self.takenGeneration = generation;
    for (int32_t p = 0; p < ParameterCount; ++p) ApplyValue(self, p, values[p]);
}

} // namespace clap_limiter
