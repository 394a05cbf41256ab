// What one run() call of an LV2 plug-in costs beyond its samples: the
// plug-in is run CALLS times on FRAMES-sample buffers (1 unless given) of
// the program material, every control at its default.
//
//   lv2_call_cost URI CALLS [FRAMES]
//
// Under `valgrind --tool=callgrind`, the difference of two runs' totals
// over the difference of their calls is the instructions per call, free of
// loading and start-up (the last line printed is the calls made).
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/program_material.h"

namespace {

constexpr int32_t SampleRate = 48000;
constexpr double MaterialSeconds = 1.0;
// Bytes for any port that is neither audio nor control (atom, CV): zeroed.
constexpr size_t OtherPortBytes = 1 << 16;

// urid:map for the plug-ins that ask for it: each URI its index plus one.
LV2_URID MapUri(LV2_URID_Map_Handle handle, const char* uri) {
    auto& uris = *static_cast<std::vector<std::string>*>(handle);
    const auto found = std::find(uris.begin(), uris.end(), uri);
    if (found != uris.end()) return static_cast<LV2_URID>(found - uris.begin() + 1);
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: lv2_call_cost URI CALLS [FRAMES]\n");
        return 2;
    }
    const long calls = std::atol(argv[2]);
    const uint32_t frames = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 1;
    if (calls < 0 || frames < 1) return 2;

    const std::vector<double> program = bench::ProgramMaterial(SampleRate, MaterialSeconds);
    const size_t n = program.size() / frames * frames;
    std::vector<float> material(n), in(frames), out(frames);
    for (size_t i = 0; i < n; ++i) material[i] = static_cast<float>(program[i] / bench::HostFullScale16Bit);

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uri = lilv_new_uri(world, argv[1]);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    if (plugin == nullptr) return std::fprintf(stderr, "lv2_call_cost: no plug-in %s on LV2_PATH\n", argv[1]), 1;
    std::vector<std::string> uris;
    LV2_URID_Map map{&uris, MapUri};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature* const features[] = {&mapFeature, nullptr};
    LilvInstance* instance = lilv_plugin_instantiate(plugin, SampleRate, features);
    if (instance == nullptr) return std::fprintf(stderr, "lv2_call_cost: %s did not start\n", argv[1]), 1;

    LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(ports), maximum(ports), defaults(ports), controls(ports, 0.0f);
    std::vector<std::vector<uint8_t>> others(ports, std::vector<uint8_t>(OtherPortBytes));
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        if (lilv_port_is_a(plugin, port, control)) {
            controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
            lilv_instance_connect_port(instance, i, &controls[i]);
        } else if (lilv_port_is_a(plugin, port, audio)) {
            lilv_instance_connect_port(instance, i, lilv_port_is_a(plugin, port, input) ? in.data() : out.data());
        } else {
            lilv_instance_connect_port(instance, i, others[i].data());
        }
    }
    lilv_node_free(audio);
    lilv_node_free(control);
    lilv_node_free(input);

    lilv_instance_activate(instance);
    size_t offset = 0;
    for (long call = 0; call < calls; ++call) {
        // A host fills a one-sample buffer by a store, not a call to the C
        // library's copy: the loop counts what a host would spend.
        if (frames == 1)
            in[0] = material[offset];
        else
            std::copy_n(material.data() + offset, frames, in.data());
        lilv_instance_run(instance, frames);
        offset = offset + frames < n ? offset + frames : 0;
    }
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    lilv_world_free(world);
    std::printf("%ld calls\n", calls);
    return 0;
}
