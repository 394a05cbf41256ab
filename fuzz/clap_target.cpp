// The libFuzzer target for the CLAP plug-ins: one input is one session of
// a host that reaches the library through clap_entry, as any CLAP host
// does, and drives one instance of the mono or the stereo plug-in.
//
// The host activates at any rate and block maximum, sends parameter events
// (any id, any value: within the ranges, past them, NaN or infinite; at
// any offset, in order or not) through process and flush, processes any
// frame count up to the maximum in float or double, in place or not,
// resets, restarts, saves the state and loads it back or damaged. What must
// hold:
//  - activation fails only for a rate outside what the plug-in supports,
//    and process() allocates nothing;
//  - every parameter shows a finite value within its range;
//  - a saved state loads back whole; a damaged one loads whole or not at
//    all, and leaves values within their ranges;
//  - the output is finite for finite input within float's range; with
//    brickwall on and the plug-in not bypassed, every output sample is at
//    or under the threshold once the audio judged before the last change
//    has left.
#include <clap/clap.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "clap_plugin/parameters.h"
#include "clap_plugin/tests/host_record.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/heap_watch.h"
#include "fuzz/host_choices.h"

namespace {

using clap_limiter::Parameter;
using clap_limiter::Parameters;
using clap_limiter::Setting;

// Bounds that keep one execution short.
constexpr uint32_t LongestBlock = 1 << 13;
constexpr int MaxEvents = 12;

struct Host {
    explicit Host(FuzzedDataProvider& d) : data(d) {}

    FuzzedDataProvider& data;
    clap_host_t host{};
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_state_t* state = nullptr;
    int channels = 0;
    bool active = false;
    uint32_t maxFrames = 0;
    int64_t position = 0; // frames processed since activation
    int64_t ceilingFrom = 0;
    bool finiteInput = true;
    int64_t samples = 0;
    int restarts = 0;
};

// Parameter changes, now and then of an id the plug-in does not have or
// of an event type it does not take.
std::vector<clap_event_param_value_t> Events(Host& h, uint32_t frames) {
    FuzzedDataProvider& data = h.data;
    std::vector<clap_event_param_value_t> events(data.ConsumeIntegralInRange<size_t>(0, MaxEvents));
    for (clap_event_param_value_t& e : events) {
        const Parameter& p = Parameters[data.ConsumeIntegralInRange<size_t>(0, Parameters.size() - 1)];
        e.header.size = sizeof e;
        e.header.time = frames > 0 ? data.ConsumeIntegralInRange<uint32_t>(0, frames - 1) : 0;
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.header.type = data.ConsumeIntegralInRange<int>(0, 15) == 0 ? CLAP_EVENT_PARAM_MOD : CLAP_EVENT_PARAM_VALUE;
        e.param_id = data.ConsumeIntegralInRange<int>(0, 15) == 0 ? data.ConsumeIntegral<clap_id>() : IdOf(p);
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = host_choices::ControlValue(data, p.minimum(), p.maximum());
        if (data.ConsumeIntegralInRange<int>(0, 15) == 0) e.header.time = data.ConsumeIntegral<uint32_t>();
    }
    // Hosts send events in time order; a broken one may not.
    if (data.ConsumeIntegralInRange<int>(0, 7) != 0)
        std::stable_sort(events.begin(), events.end(),
                         [](const auto& a, const auto& b) { return a.header.time < b.header.time; });
    return events;
}

struct EventList {
    explicit EventList(const std::vector<clap_event_param_value_t>& e) : events(e) {
        list.ctx = this;
        list.size = [](const clap_input_events_t* l) {
            return static_cast<uint32_t>(static_cast<const EventList*>(l->ctx)->events.size());
        };
        list.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
            const auto& events = static_cast<const EventList*>(l->ctx)->events;
            return i < events.size() ? &events[i].header : nullptr;
        };
        out.ctx = nullptr;
        out.try_push = [](const clap_output_events_t*, const clap_event_header_t* e) {
            FUZZ_CHECK(e->type != CLAP_EVENT_PARAM_VALUE ||
                           std::isfinite(reinterpret_cast<const clap_event_param_value_t*>(e)->value),
                       "the values the plug-in sends are finite");
            return true;
        };
    }
    const std::vector<clap_event_param_value_t>& events;
    clap_input_events_t list{};
    clap_output_events_t out{};
};

double Value(const Host& h, clap_id id) {
    double v = NAN;
    FUZZ_CHECK(h.params->get_value(h.plugin, id, &v), "every parameter has a value");
    return v;
}

void CheckValues(const Host& h) {
    for (const Parameter& p : Parameters) {
        const double v = Value(h, IdOf(p));
        FUZZ_CHECK(std::isfinite(v) && v >= p.minimum() && v <= p.maximum(), "a value within its range");
        char text[CLAP_NAME_SIZE];
        FUZZ_CHECK(h.params->value_to_text(h.plugin, IdOf(p), v, text, sizeof text), "every value has a text");
        double back = NAN;
        FUZZ_CHECK(h.params->text_to_value(h.plugin, IdOf(p), text, &back), "its text reads back");
    }
}

template <typename Sample>
void Process(Host& h) {
    FuzzedDataProvider& data = h.data;
    const uint32_t frames = host_choices::BufferLength(data, h.maxFrames);
    h.samples += int64_t{frames} * h.channels;
    const std::vector<clap_event_param_value_t> events = Events(h, frames);
    EventList lists(events);
    // Each buffer a heap block of exactly `frames` samples, so any access
    // past it is caught.
    std::vector<std::vector<Sample>> inputs(static_cast<size_t>(h.channels), std::vector<Sample>(frames));
    std::vector<std::vector<Sample>> outputs = inputs;
    const bool inPlace = data.ConsumeBool();
    std::vector<Sample*> in(static_cast<size_t>(h.channels)), out(static_cast<size_t>(h.channels));
    for (int c = 0; c < h.channels; ++c) {
        host_choices::Fill(data, inputs[c].data(), frames, h.finiteInput);
        in[c] = inputs[c].data();
        out[c] = inPlace ? inputs[c].data() : outputs[c].data();
    }
    clap_audio_buffer_t input{}, output{};
    if constexpr (sizeof(Sample) == sizeof(float)) {
        input.data32 = in.data();
        output.data32 = out.data();
    } else {
        input.data64 = in.data();
        output.data64 = out.data();
    }
    input.channel_count = output.channel_count = static_cast<uint32_t>(h.channels);
    clap_process_t process{};
    process.steady_time = -1;
    process.frames_count = frames;
    process.audio_inputs = &input;
    process.audio_outputs = &output;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = &lists.list;
    process.out_events = &lists.out;

    const int64_t heap = heap_watch::ThisThreadAllocations();
    const clap_process_status status = h.plugin->process(h.plugin, &process);
    FUZZ_CHECK(heap_watch::ThisThreadAllocations() == heap, "process() allocates nothing");
    FUZZ_CHECK(status == CLAP_PROCESS_CONTINUE, "a whole block is processed");

    const int64_t latency = h.latency->get(h.plugin);
    // Audio judged under the old values leaves within the latency and its
    // frame, at most the latency again (the new latency may differ); the
    // delay line restarts from silence, which is under any ceiling.
    if (!events.empty()) h.ceilingFrom = h.position + frames + 2 * latency;
    const bool brickwall = Value(h, clap_limiter::IdOf(Setting::Brickwall)) > 0.0;
    const bool bypassed = Value(h, clap_limiter::IdOf(Setting::Enabled)) >= 1.0;
    const bool ceilingHolds = brickwall && !bypassed && h.finiteInput;
    const double ceiling = fuzzed_audio::Amplitude(Value(h, clap_limiter::IdOf(Setting::Threshold))) *
                           (1.0 + host_choices::CeilingSlack);
    for (int c = 0; c < h.channels; ++c)
        for (uint32_t i = 0; i < frames; ++i) {
            const double v = static_cast<double>(out[c][i]);
            if (h.finiteInput) FUZZ_CHECK(std::isfinite(v), "the output is finite");
            if (ceilingHolds && h.position + i >= h.ceilingFrom)
                FUZZ_CHECK(std::fabs(v) <= ceiling, "the output holds the ceiling");
        }
    h.position += frames;
}

void Activate(Host& h) {
    FuzzedDataProvider& data = h.data;
    const double rate = host_choices::SampleRate(data);
    h.maxFrames = data.ConsumeIntegralInRange<uint32_t>(1, LongestBlock);
    const bool activated = h.plugin->activate(h.plugin, rate, 1, h.maxFrames);
    FUZZ_CHECK(activated == (rate >= host_choices::LowestRate && rate <= host_choices::HighestRate),
               "activation for every supported rate, and only those");
    if (!activated) return;
    FUZZ_CHECK(h.plugin->start_processing(h.plugin), "processing starts");
    h.active = true;
    h.position = 0;
    // The delay line starts silent: the ceiling holds from the first sample.
    h.ceilingFrom = 0;
}

void Deactivate(Host& h) {
    if (!h.active) return;
    h.plugin->stop_processing(h.plugin);
    h.plugin->deactivate(h.plugin);
    h.active = false;
}

void Flush(Host& h) {
    const std::vector<clap_event_param_value_t> events = Events(h, 1);
    EventList lists(events);
    h.params->flush(h.plugin, &lists.list, &lists.out);
    // Flushed values take effect before the next block's first sample.
    if (!events.empty()) h.ceilingFrom = h.position + 2 * int64_t{h.latency->get(h.plugin)};
}

struct Bytes {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    size_t chunk = SIZE_MAX;
};

void SaveAndLoad(Host& h) {
    FuzzedDataProvider& data = h.data;
    Bytes saved;
    clap_ostream_t out{};
    out.ctx = &saved;
    out.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
        auto* b = static_cast<Bytes*>(s->ctx);
        b->bytes.insert(b->bytes.end(), static_cast<const uint8_t*>(buffer),
                        static_cast<const uint8_t*>(buffer) + size);
        return static_cast<int64_t>(size);
    };
    FUZZ_CHECK(h.state->save(h.plugin, &out), "the state saves");
    std::vector<double> before;
    for (const Parameter& p : Parameters) before.push_back(Value(h, IdOf(p)));

    const bool damaged = data.ConsumeBool();
    if (damaged) {
        const int edits = data.ConsumeIntegralInRange<int>(1, 4);
        for (int k = 0; k < edits; ++k) {
            switch (data.ConsumeIntegralInRange<int>(0, 2)) {
            case 0:
                if (!saved.bytes.empty())
                    saved.bytes[data.ConsumeIntegralInRange<size_t>(0, saved.bytes.size() - 1)] ^=
                        data.ConsumeIntegralInRange<uint8_t>(1, 255);
                break;
            case 1: saved.bytes.resize(data.ConsumeIntegralInRange<size_t>(0, saved.bytes.size())); break;
            default: {
                const std::vector<uint8_t> more =
                    data.ConsumeBytes<uint8_t>(data.ConsumeIntegralInRange<size_t>(0, 64));
                saved.bytes.insert(saved.bytes.end(), more.begin(), more.end());
            }
            }
        }
    }
    saved.chunk = data.ConsumeIntegralInRange<size_t>(1, 64);
    clap_istream_t in{};
    in.ctx = &saved;
    in.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
        auto* b = static_cast<Bytes*>(s->ctx);
        const size_t n = std::min({static_cast<size_t>(size), b->chunk, b->bytes.size() - b->at});
        if (n > 0) std::memcpy(buffer, b->bytes.data() + b->at, n);
        b->at += n;
        return static_cast<int64_t>(n);
    };
    const bool loaded = h.state->load(h.plugin, &in);
    if (!damaged) FUZZ_CHECK(loaded, "a saved state loads back");
    std::vector<double> after;
    for (const Parameter& p : Parameters) after.push_back(Value(h, IdOf(p)));
    if (!loaded || !damaged) FUZZ_CHECK(after == before, "a refused or unchanged state changes nothing");
    if (loaded && damaged) h.ceilingFrom = h.position + 2 * int64_t{h.latency->get(h.plugin)} + LongestBlock;
    CheckValues(h);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    heap_watch::Install();
    FuzzedDataProvider data(bytes, size);
    FUZZ_CHECK(clap_entry.init("/nowhere/lookahead-limiter.clap"), "the entry starts");
    const auto* factory = static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    FUZZ_CHECK(factory != nullptr && factory->get_plugin_count(factory) == 2, "two plug-ins in the library");
    Host h(data);
    h.host = test_host::HostRecord("fuzz host", &h, test_host::NoExtension,
                                   [](const clap_host_t* host) { ++static_cast<Host*>(host->host_data)->restarts; });
    const uint32_t index = data.ConsumeIntegralInRange<uint32_t>(0, 1);
    const clap_plugin_descriptor_t* descriptor = factory->get_plugin_descriptor(factory, index);
    h.plugin = factory->create_plugin(factory, &h.host, descriptor->id);
    FUZZ_CHECK(h.plugin != nullptr && h.plugin->init(h.plugin), "an instance of each plug-in");
    h.channels = static_cast<int>(index) + 1;
    h.params = static_cast<const clap_plugin_params_t*>(h.plugin->get_extension(h.plugin, CLAP_EXT_PARAMS));
    h.latency = static_cast<const clap_plugin_latency_t*>(h.plugin->get_extension(h.plugin, CLAP_EXT_LATENCY));
    h.state = static_cast<const clap_plugin_state_t*>(h.plugin->get_extension(h.plugin, CLAP_EXT_STATE));
    FUZZ_CHECK(h.params != nullptr && h.latency != nullptr && h.state != nullptr, "the extensions are there");

    for (int step = 0; step < host_choices::MaxSteps && data.remaining_bytes() > 0 && h.samples < host_choices::SampleBudget;
         ++step) {
        switch (data.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
        case 1:
        case 2:
        case 3:
            // A host processes an active instance only.
            if (!h.active) Activate(h);
            if (!h.active) break;
            if (data.ConsumeBool())
                Process<float>(h);
            else
                Process<double>(h);
            break;
        case 4: Flush(h); break;
        case 5: SaveAndLoad(h); break;
        case 6:
            if (h.active) {
                h.plugin->reset(h.plugin);
                h.ceilingFrom = h.position;
            }
            break;
        case 7: Deactivate(h); break;
        case 8:
            // The restart a latency change asked for.
            Deactivate(h);
            Activate(h);
            break;
        default: CheckValues(h); break;
        }
    }
    Deactivate(h);
    h.plugin->destroy(h.plugin);
    clap_entry.deinit();
    return 0;
}
