/*
 * Drives the plug-ins through lilv for the tests. Create looks a plug-in up in the shared world,
 * instantiates it and binds each control port to a float the instance owns, so a test sets a value
 * through control() without reconnecting. Audio ports are only listed by symbol there; the caller,
 * or RunCycles, connects their buffers before run().
 */
#include "lv2/tests/lv2_host.h"

#include <algorithm>
#include <stdexcept>

namespace lv2_tests {

LilvWorld* World() {
    static LilvWorld* world = [] {
        LilvWorld* w = lilv_world_new();
        // lilv takes a bundle as a directory URI, which must end in a slash.
        LilvNode* bundle = lilv_new_file_uri(w, nullptr, LIMITER_LV2_BUNDLE_DIR "/");
        lilv_world_load_bundle(w, bundle);
        lilv_node_free(bundle);
        return w;
    }();
    return world;
}

const LilvPlugin* Plugin(const char* uri) {
    LilvNode* node = lilv_new_uri(World(), uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(World()), node);
    lilv_node_free(node);
    if (plugin == nullptr) throw std::runtime_error(std::string("plug-in not in the bundle: ") + uri);
    return plugin;
}

std::unique_ptr<Instance> Instance::Create(const char* uri, double rate) {
    std::unique_ptr<Instance> self(new Instance);
    self->plugin_ = Plugin(uri);
    self->instance_ = lilv_plugin_instantiate(self->plugin_, rate, nullptr);
    // The destructor skips lilv when there is no instance, so self can be dropped here.
    if (self->instance_ == nullptr) return nullptr;
    const uint32_t ports = lilv_plugin_get_num_ports(self->plugin_);
    // Sized once, before any address is handed out: the ports keep pointers into this vector, so
    // growing it later would leave them dangling.
    self->controls_.assign(ports, 0.0f);
    std::vector<float> defaults(ports);
    lilv_plugin_get_port_ranges_float(self->plugin_, nullptr, nullptr, defaults.data());
    LilvNode* control = lilv_new_uri(World(), LILV_URI_CONTROL_PORT);
    LilvNode* audio = lilv_new_uri(World(), LILV_URI_AUDIO_PORT);
    LilvNode* input = lilv_new_uri(World(), LILV_URI_INPUT_PORT);
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(self->plugin_, i);
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(self->plugin_, port));
        if (lilv_port_is_a(self->plugin_, port, control)) {
            // lilv gives NaN for a port that declares no default; NaN is unequal to itself, so
            // such a port starts at 0.
            self->controls_[i] = defaults[i] == defaults[i] ? defaults[i] : 0.0f;
            lilv_instance_connect_port(self->instance_, i, &self->controls_[i]);
        } else if (lilv_port_is_a(self->plugin_, port, audio)) {
            (lilv_port_is_a(self->plugin_, port, input) ? self->inputs_ : self->outputs_).push_back(symbol);
        }
    }
    lilv_node_free(control);
    lilv_node_free(audio);
    lilv_node_free(input);
    return self;
}

Instance::~Instance() {
    if (instance_ == nullptr) return;
    if (active_) lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
}

uint32_t Instance::index(const char* symbol) const {
    LilvNode* node = lilv_new_string(World(), symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin_, node);
    lilv_node_free(node);
    if (port == nullptr) throw std::runtime_error(std::string("no port ") + symbol);
    return lilv_port_get_index(plugin_, port);
}

float& Instance::control(const char* symbol) { return controls_[index(symbol)]; }
void Instance::connect(const char* symbol, void* buffer) { lilv_instance_connect_port(instance_, index(symbol), buffer); }

void Instance::activate() {
    lilv_instance_activate(instance_);
    active_ = true;
}

void Instance::run(uint32_t frames) { lilv_instance_run(instance_, frames); }

Channels RunCycles(Instance& instance, const Channels& input, const std::vector<uint32_t>& cycles, bool inPlace) {
    // In place, these buffers are also what the plug-in reads, so they start as a copy of the
    // input.
    Channels output = input;
    Channels source = input;
    const size_t frames = input.empty() ? 0 : input[0].size();
    size_t done = 0;
    // The sizes repeat and the last is cut to what remains: 1000 frames with {256, 300} run as
    // 256, 300, 256, 188. A size of 0 calls run(0) and advances nothing, so the loop ends only if
    // some size is nonzero.
    for (size_t k = 0; done < frames; ++k) {
        const uint32_t cycle = static_cast<uint32_t>(std::min<size_t>(cycles[k % cycles.size()], frames - done));
        for (size_t c = 0; c < input.size(); ++c) {
            instance.connect(instance.inputs()[c].c_str(), (inPlace ? output[c] : source[c]).data() + done);
            instance.connect(instance.outputs()[c].c_str(), output[c].data() + done);
        }
        instance.run(cycle);
        done += cycle;
    }
    return output;
}

} // namespace lv2_tests
