/*
 * Loads an LV2 plug-in through lilv and brings it to the point where it can run. Lv2World supplies
 * the bundles and the URI mapping; Lv2Instance::start looks the plug-in up, instantiates it,
 * connects its ports one by one and activates it last. The destructor undoes however much of that
 * was reached.
 */
#include "bench/lv2_bench_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {
namespace {

// Bytes for any port that is neither audio nor control (atom, CV): zeroed.
constexpr size_t OtherPortBytes = 1 << 16;

// Called at instantiation, never while measuring.
LV2_URID MapUri(LV2_URID_Map_Handle handle, const char* uri) {
    auto& uris = *static_cast<std::vector<std::string>*>(handle);
    const auto found = std::find(uris.begin(), uris.end(), uri);
    // Index plus one, because LV2 reserves URID 0 for no mapping: the first URI gets 1, and asking
    // for it again gives 1 again.
    if (found != uris.end()) return static_cast<LV2_URID>(found - uris.begin() + 1);
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}

} // namespace

// The features point into this object: features_ to mapFeature_, that to map_, and that to uris_.
// A copied or moved world would still point at the old one.
Lv2World::Lv2World()
    : world_(lilv_world_new()), map_{&uris_, MapUri}, mapFeature_{LV2_URID__map, &map_},
      features_{&mapFeature_, nullptr} {
    lilv_world_load_all(world_);
}

Lv2World::~Lv2World() { lilv_world_free(world_); }

Lv2Instance::~Lv2Instance() {
    // Null when start() never got an instance; an instance without active_ means a requested
    // control was missing, so it is freed without being deactivated.
    if (lv2_ == nullptr) return;
    if (active_) lilv_instance_deactivate(lv2_);
    lilv_instance_free(lv2_);
}

bool Lv2Instance::start(const Lv2World& world, const char* uri, double sampleRate, float* in, float* out,
                        uint32_t frames, const std::vector<ControlValue>& controls, const char* program) {
    LilvWorld* lilv = world.world();
    LilvNode* uriNode = lilv_new_uri(lilv, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(lilv), uriNode);
    lilv_node_free(uriNode);
    if (plugin == nullptr) return std::fprintf(stderr, "%s: no plug-in %s on LV2_PATH\n", program, uri), false;
    lv2_ = lilv_plugin_instantiate(plugin, sampleRate, world.features());
    if (lv2_ == nullptr) return std::fprintf(stderr, "%s: %s did not start\n", program, uri), false;
    LilvNode* audio = lilv_new_uri(lilv, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri(lilv, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(lilv, LV2_CORE__InputPort);
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(ports), maximum(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    // Both vectors get their full size before the loop, since the plug-in keeps the addresses of
    // their elements; growing them later would leave ports connected to freed memory.
    controls_.assign(ports, 0.0f);
    others_.assign(ports, std::vector<uint8_t>(std::max<size_t>(OtherPortBytes, frames * sizeof(float))));
    // A working copy: each entry is struck off as its port is found, so what remains after the
    // loop matched nothing. A symbol listed twice leaves its second entry and fails too.
    std::vector<ControlValue> wanted = controls;
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        if (lilv_port_is_a(plugin, port, control)) {
            float& value = controls_[i];
            // lilv reports NaN for a port that states no default.
            value = std::isnan(defaults[i]) ? 0.0f : defaults[i];
            const auto set =
                std::find_if(wanted.begin(), wanted.end(), [&](const ControlValue& c) { return symbol == c.symbol; });
            if (set != wanted.end()) {
                value = set->value;
                char shown[32];
                std::snprintf(shown, sizeof shown, "=%g", static_cast<double>(value));
                settings_ += " " + symbol + shown;
                wanted.erase(set);
            }
            lilv_instance_connect_port(lv2_, i, &value);
        } else if (lilv_port_is_a(plugin, port, audio)) {
            lilv_instance_connect_port(lv2_, i, lilv_port_is_a(plugin, port, input) ? in : out);
        } else {
            lilv_instance_connect_port(lv2_, i, others_[i].data());
        }
    }
    lilv_node_free(audio);
    lilv_node_free(control);
    lilv_node_free(input);
    if (!wanted.empty())
        return std::fprintf(stderr, "%s: %s has no control %s\n", program, uri, wanted.front().symbol), false;
    if (settings_.empty()) settings_ = " defaults";
    lilv_instance_activate(lv2_);
    active_ = true;
    return true;
}

} // namespace bench
