#include "clap_plugin/instance.h"

#include "clap_plugin/param_ids.h"

namespace clap_limiter {

Instance::Instance(const clap_host_t* hostIn, const clap_plugin_descriptor_t* descriptor, int32_t channelCount)
    : plugin{}, host(hostIn), channels(channelCount) {
    plugin.desc = descriptor;
    plugin.plugin_data = this;
    for (const SettingRow& row : SettingRows) {
        Set(core, row.setting, row.defaultValue);
        shown[static_cast<int32_t>(row.setting)].store(Get(core, row.setting));
        incoming[static_cast<int32_t>(row.setting)].store(Get(core, row.setting));
    }
}

void ApplyValue(Instance& self, Setting setting, double value) {
    if (!Set(self.core, setting, value)) return;
    self.shown[static_cast<int32_t>(setting)].store(Get(self.core, setting), std::memory_order_relaxed);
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
    if (const std::optional<Setting> setting = SettingFor(change.param_id)) ApplyValue(self, *setting, change.value);
}

void TakeIncoming(Instance& self) {
    const uint32_t generation = self.incomingGeneration.load(std::memory_order_acquire);
    if (generation == self.takenGeneration) return;
    double values[SettingCount];
    for (int32_t s = 0; s < SettingCount; ++s) values[s] = self.incoming[s].load(std::memory_order_relaxed);
    // A load in progress on the main thread: take it at the next call.
    if (self.incomingGeneration.load(std::memory_order_acquire) != generation) return;
    self.takenGeneration = generation;
    for (int32_t s = 0; s < SettingCount; ++s) ApplyValue(self, SettingRows[s].setting, values[s]);
}

} // namespace clap_limiter
