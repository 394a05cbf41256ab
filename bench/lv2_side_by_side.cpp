// Two LV2 limiters' run() per sample, side by side on the same mono
// program material (the instruction counts' material, scaled to +-1):
//
//   lv2_side_by_side URI_A URI_B [ROUNDS] [BLOCK]
//
// Both plug-ins are loaded by lilv from LV2_PATH and left at their
// defaults, except LSP's limiter, whose threshold port is a gain: it gets
// the same -1 dB as ours, and no automatic boost. Each round runs three
// passes of the material through A, a pass of the host's own copying
// alone, and three through B, and subtracts the copying from both sides;
// the ratio reported is the median of the rounds' ratios, so a clock that
// drifts or a neighbour on the core affects both sides alike. The bare
// nanoseconds are context only.
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>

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
constexpr double LspThresholdDb = -1.0; // our default threshold
// Bytes for any port that is neither audio nor control (atom, CV): zeroed.
constexpr size_t OtherPortBytes = 1 << 16;

struct Instance {
    LilvInstance* lv2 = nullptr;
    std::vector<float> controls;
    std::vector<std::vector<uint8_t>> others;
};

bool Connect(LilvWorld* world, const char* uriText, float* in, float* out, uint32_t block, Instance& instance) {
    LilvNode* uri = lilv_new_uri(world, uriText);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    if (plugin == nullptr) return std::fprintf(stderr, "lv2_side_by_side: no plug-in %s on LV2_PATH\n", uriText), false;
    instance.lv2 = lilv_plugin_instantiate(plugin, SampleRate, nullptr);
    if (instance.lv2 == nullptr) return std::fprintf(stderr, "lv2_side_by_side: %s did not start\n", uriText), false;
    LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(ports), maximum(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    instance.controls.assign(ports, 0.0f);
    instance.others.assign(ports, std::vector<uint8_t>(std::max<size_t>(OtherPortBytes, block * sizeof(float))));
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        if (lilv_port_is_a(plugin, port, control)) {
            float& value = instance.controls[i];
            value = std::isnan(defaults[i]) ? 0.0f : defaults[i];
            if (symbol == "th") value = static_cast<float>(std::pow(10.0, LspThresholdDb / 20.0));
            if (symbol == "boost") value = 0.0f;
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
    Instance side[2];
    for (int k = 0; k < 2; ++k)
        if (!Connect(world, argv[1 + k], in.data(), out.data(), block, side[k])) return 1;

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
    std::printf("A %s: %.2f ns/sample\nB %s: %.2f ns/sample\nA/B, median of %d interleaved rounds, block %u: %.3f\n",
                argv[1], Median(a), argv[2], Median(b), rounds, block, Median(ratio));
    for (Instance& instance : side) {
        lilv_instance_deactivate(instance.lv2);
        lilv_instance_free(instance.lv2);
    }
    lilv_world_free(world);
    return 0;
}
