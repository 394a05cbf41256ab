// Two LV2 limiters' run() per sample, side by side on the same mono
// program material (the instruction counts' material, scaled to +-1):
//
//   lv2_side_by_side URI_A URI_B [ROUNDS] [BLOCK]
//
// Both plug-ins are loaded by lilv from LV2_PATH and set to do the same
// job: a -1 dB ceiling, 8 ms lookahead, the release as alike as their
// ranges allow, no automatic level regulation and no boost (LSP's limiter
// otherwise raises and lowers the level on its own, a different job), and
// a urid:map given, which LSP requires. Each side's settings are printed
// beside its figures. Each round runs three
// passes of the material through A, a pass of the host's own copying
// alone, and three through B, and subtracts the copying from both sides;
// the ratio reported is the median of the rounds' ratios, so a clock that
// drifts or a neighbour on the core affects both sides alike. The bare
// nanoseconds are context only.
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/program_material.h"

namespace {

constexpr int32_t SampleRate = 48000;
constexpr double MaterialSeconds = 4.0;
constexpr int PassesPerSide = 3;
constexpr double ThresholdDb = -1.0; // our default threshold
constexpr float LookaheadMs = 8.0f;  // our default lookahead
// Our release's shortest value, and LSP's longest: the nearest the two
// ranges come to each other.
constexpr float OurReleaseMs = 40.0f;
constexpr float LspReleaseMs = 20.0f;
constexpr float Off = 0.0f;
// Bytes for any port that is neither audio nor control (atom, CV): zeroed.
constexpr size_t OtherPortBytes = 1 << 16;

struct Instance {
    LilvInstance* lv2 = nullptr;
    std::vector<float> controls;
    std::vector<std::vector<uint8_t>> others;
    std::string settings; // the controls set here, as "symbol=value"
};

// A control input set away from its default, by port symbol.
struct Control {
    const char* symbol;
    float value;
};

// The settings that make each plug-in do the same job; a plug-in not
// listed keeps its defaults.
std::vector<Control> ControlsFor(const std::string& uri) {
    if (uri.rfind("urn:lookahead-limiter:", 0) == 0)
        return {{"threshold", static_cast<float>(ThresholdDb)}, {"lookahead", LookaheadMs}, {"release", OurReleaseMs}};
    if (uri.rfind("http://lsp-plug.in/plugins/lv2/limiter", 0) == 0)
        return {{"th", static_cast<float>(std::pow(10.0, ThresholdDb / 20.0))},
                {"lk", LookaheadMs},
                {"rt", LspReleaseMs},
                {"alr", Off},
                {"boost", Off}};
    return {};
}

// urid:map for the plug-ins that ask for it: each URI its index plus one.
// Called at instantiation, not while timing.
LV2_URID MapUri(LV2_URID_Map_Handle handle, const char* uri) {
    auto& uris = *static_cast<std::vector<std::string>*>(handle);
    const auto found = std::find(uris.begin(), uris.end(), uri);
    if (found != uris.end()) return static_cast<LV2_URID>(found - uris.begin() + 1);
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}

bool Connect(LilvWorld* world, const char* uriText, const LV2_Feature* const* features, float* in, float* out,
             uint32_t block, Instance& instance) {
    LilvNode* uri = lilv_new_uri(world, uriText);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    if (plugin == nullptr) return std::fprintf(stderr, "lv2_side_by_side: no plug-in %s on LV2_PATH\n", uriText), false;
    instance.lv2 = lilv_plugin_instantiate(plugin, SampleRate, features);
    if (instance.lv2 == nullptr) return std::fprintf(stderr, "lv2_side_by_side: %s did not start\n", uriText), false;
    LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(ports), maximum(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    instance.controls.assign(ports, 0.0f);
    instance.others.assign(ports, std::vector<uint8_t>(std::max<size_t>(OtherPortBytes, block * sizeof(float))));
    std::vector<Control> wanted = ControlsFor(uriText);
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        if (lilv_port_is_a(plugin, port, control)) {
            float& value = instance.controls[i];
            value = std::isnan(defaults[i]) ? 0.0f : defaults[i];
            const auto set = std::find_if(wanted.begin(), wanted.end(), [&](const Control& c) { return symbol == c.symbol; });
            if (set != wanted.end()) {
                value = set->value;
                char shown[32];
                std::snprintf(shown, sizeof shown, "=%g", static_cast<double>(value));
                instance.settings += " " + symbol + shown;
                wanted.erase(set);
            }
            lilv_instance_connect_port(instance.lv2, i, &value);
        } else if (lilv_port_is_a(plugin, port, audio)) {
            lilv_instance_connect_port(instance.lv2, i, lilv_port_is_a(plugin, port, input) ? in : out);
        } else {
            lilv_instance_connect_port(instance.lv2, i, instance.others[i].data());
        }
    }
    lilv_node_free(audio);
    lilv_node_free(control);
    lilv_node_free(input);
    if (!wanted.empty())
        return std::fprintf(stderr, "lv2_side_by_side: %s has no control %s\n", uriText, wanted.front().symbol), false;
    if (instance.settings.empty()) instance.settings = " defaults";
    lilv_instance_activate(instance.lv2);
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: lv2_side_by_side URI_A URI_B [ROUNDS] [BLOCK]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 15;
    const uint32_t block = argc > 4 ? static_cast<uint32_t>(std::atoi(argv[4])) : 512;
    if (rounds < 1 || block < 1) return 2;

    const std::vector<double> program = bench::ProgramMaterial(SampleRate, MaterialSeconds);
    const size_t n = program.size() / block * block;
    std::vector<float> material(n), in(block), out(block);
    for (size_t i = 0; i < n; ++i) material[i] = static_cast<float>(program[i] / bench::HostFullScale16Bit);

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    std::vector<std::string> uris;
    LV2_URID_Map map{&uris, MapUri};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature* const features[] = {&mapFeature, nullptr};
    Instance side[2];
    for (int k = 0; k < 2; ++k)
        if (!Connect(world, argv[1 + k], features, in.data(), out.data(), block, side[k])) return 1;

    using Clock = std::chrono::steady_clock;
    auto pass = [&](LilvInstance* instance) {
        const auto start = Clock::now();
        for (size_t offset = 0; offset < n; offset += block) {
            std::memcpy(in.data(), material.data() + offset, block * sizeof(float));
            if (instance != nullptr) lilv_instance_run(instance, block);
            asm volatile("" ::: "memory");
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    pass(side[0].lv2);
    pass(side[1].lv2);
    std::vector<double> a, b, ratio;
    for (int r = 0; r < rounds; ++r) {
        double ta = 0.0, tb = 0.0, copying = 0.0;
        for (int p = 0; p < PassesPerSide; ++p) {
            ta += pass(side[0].lv2);
            copying += pass(nullptr);
            tb += pass(side[1].lv2);
        }
        ta -= copying;
        tb -= copying;
        const double samples = static_cast<double>(PassesPerSide) * static_cast<double>(n);
        a.push_back(ta / samples * 1e9);
        b.push_back(tb / samples * 1e9);
        ratio.push_back(ta / tb);
    }
    std::printf("A %s: %.2f ns/sample;%s\nB %s: %.2f ns/sample;%s\n"
                "A/B, median of %d interleaved rounds, block %u: %.3f\n",
                argv[1], Median(a), side[0].settings.c_str(), argv[2], Median(b), side[1].settings.c_str(), rounds,
                block, Median(ratio));
    for (Instance& instance : side) {
        lilv_instance_deactivate(instance.lv2);
        lilv_instance_free(instance.lv2);
    }
    lilv_world_free(world);
    return 0;
}
