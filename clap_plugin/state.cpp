// The state extension: every setting saved with a version (state_format.h);
// a state that does not decode whole is refused and changes nothing.
#include <cstdint>

#include "clap_plugin/extensions.h"
#include "clap_plugin/instance.h"
#include "clap_plugin/state_format.h"

namespace clap_limiter {
namespace {

// Main thread: the values the host sees, which are the core's or, while a
// loaded state waits for the audio thread, the state's.
bool Save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    const Instance& self = From(plugin);
    StateValues state;
    for (int32_t p = 0; p < ParameterCount; ++p) state.values[p] = self.shown[p].load(std::memory_order_relaxed);
    const std::vector<uint8_t> bytes = EncodeState(state);
    uint64_t written = 0;
    while (written < bytes.size()) {
        const int64_t n = stream->write(stream, bytes.data() + written, bytes.size() - written);
        if (n <= 0) return false;
        written += static_cast<uint64_t>(n);
    }
    return true;
}

// Main thread. The whole stream is read before anything changes.
bool Load(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    Instance& self = From(plugin);
    uint8_t bytes[LargestState + 1];
    uint64_t size = 0;
    while (size < sizeof bytes) {
        const int64_t n = stream->read(stream, bytes + size, sizeof bytes - size);
        if (n < 0) return false;
        if (n == 0) break;
        size += static_cast<uint64_t>(n);
    }
    const std::optional<StateValues> state = DecodeState(bytes, size);
    if (!state) return false;
    if (self.active) {
        // What the core's gate makes of the values, shown at once; the
        // audio thread applies them at its next call.
        limiter_core::Limiter gate;
        for (int32_t p = 0; p < ParameterCount; ++p) {
            Set(gate, Parameters[p], state->values[p]);
            self.incoming[p].store(state->values[p], std::memory_order_relaxed);
            self.shown[p].store(Get(gate, Parameters[p]), std::memory_order_relaxed);
        }
        self.incomingGeneration.fetch_add(Instance::GenerationStep, std::memory_order_release);
    } else {
        for (int32_t p = 0; p < ParameterCount; ++p) ApplyValue(self, p, state->values[p]);
    }
    if (self.hostParams != nullptr) self.hostParams->rescan(self.host, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

} // namespace

const clap_plugin_state_t State{Save, Load};

} // namespace clap_limiter
