// What one process() call of a CLAP plug-in costs beyond its samples: the
// plug-in is run CALLS times on FRAMES-sample buffers (1 unless given) of
// the program material, with no events in, every parameter at its default.
//
//   clap_call_cost PLUGIN.clap PLUGIN_ID CALLS [FRAMES]
//
// Under `valgrind --tool=callgrind`, the difference of two runs' totals
// over the difference of their calls is the instructions per call, free of
// loading and start-up (the last line printed is the calls made). The
// figure includes the host's own loop (copying the input in, the call)
// and its empty event list's size(): about 12 instructions a call on
// one-sample buffers (14 in stereo), callgrind's count for main and the
// list.
#include <clap/clap.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/program_material.h"
#include "clap_plugin/tests/host_record.h"

namespace {

constexpr double SampleRate = 48000.0;
constexpr double MaterialSeconds = 1.0;
constexpr uint32_t MaxChannels = 2;

const clap_host_t Host = test_host::HostRecord("clap_call_cost", nullptr);

uint32_t NoEvents(const clap_input_events_t*) { return 0; }
const clap_event_header_t* NoEvent(const clap_input_events_t*, uint32_t) { return nullptr; }
// The meter's events are taken and dropped, as a host that shows them would
// take them.
bool TakeEvent(const clap_output_events_t*, const clap_event_header_t*) { return true; }

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: clap_call_cost PLUGIN.clap PLUGIN_ID CALLS [FRAMES]\n");
        return 2;
    }
    const long calls = std::atol(argv[3]);
    const uint32_t frames = argc > 4 ? static_cast<uint32_t>(std::atoi(argv[4])) : 1;
    if (calls < 0 || frames < 1) return 2;

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::fprintf(stderr, "clap_call_cost: %s\n", dlerror()), 1;
    const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
    if (entry == nullptr || !entry->init(argv[1])) return std::fprintf(stderr, "clap_call_cost: no entry\n"), 1;
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin_t* plugin = factory != nullptr ? factory->create_plugin(factory, &Host, argv[2]) : nullptr;
    if (plugin == nullptr || !plugin->init(plugin) || !plugin->activate(plugin, SampleRate, 1, frames) ||
        !plugin->start_processing(plugin))
        return std::fprintf(stderr, "clap_call_cost: %s did not start\n", argv[2]), 1;
    const uint32_t channels = std::strstr(argv[2], "stereo") != nullptr ? MaxChannels : 1;

    const std::vector<double> program = bench::ProgramMaterial(static_cast<int32_t>(SampleRate), MaterialSeconds);
    const size_t n = program.size() / frames * frames;
    std::vector<float> material(n);
    for (size_t i = 0; i < n; ++i) material[i] = static_cast<float>(program[i] / bench::HostFullScale16Bit);
    std::vector<float> in(frames * channels), out(frames * channels);
    float* inputs[MaxChannels] = {in.data(), in.data() + (channels - 1) * frames};
    float* outputs[MaxChannels] = {out.data(), out.data() + (channels - 1) * frames};
    clap_audio_buffer_t inputBuffer{inputs, nullptr, channels, 0, 0};
    clap_audio_buffer_t outputBuffer{outputs, nullptr, channels, 0, 0};
    const clap_input_events_t inEvents{nullptr, NoEvents, NoEvent};
    const clap_output_events_t outEvents{nullptr, TakeEvent};
    clap_process_t process{};
    process.steady_time = -1;
    process.frames_count = frames;
    process.audio_inputs = &inputBuffer;
    process.audio_outputs = &outputBuffer;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = &inEvents;
    process.out_events = &outEvents;

    // The host's side of each call: the next samples copied into every
    // channel, then the call; the material replays from its start when it
    // runs out. A one-sample buffer is filled by a store a channel, not a
    // call to the C library's copy, as a host would fill it.
    const float* const source = material.data();
    float* const first = inputs[0];
    float* const second = inputs[MaxChannels - 1];
    for (long done = 0; done < calls;) {
        const size_t pass = std::min(n / frames, static_cast<size_t>(calls - done));
        if (frames == 1 && channels == 1)
            for (size_t i = 0; i < pass; ++i) {
                first[0] = source[i];
                plugin->process(plugin, &process);
            }
        else if (frames == 1)
            for (size_t i = 0; i < pass; ++i) {
                first[0] = second[0] = source[i];
                plugin->process(plugin, &process);
            }
        else
            for (size_t i = 0; i < pass; ++i) {
                for (uint32_t c = 0; c < channels; ++c) std::copy_n(source + i * frames, frames, inputs[c]);
                plugin->process(plugin, &process);
            }
        done += static_cast<long>(pass);
    }
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    entry->deinit();
    dlclose(library);
    std::printf("%ld calls\n", calls);
    return 0;
}
