/*
 * Loads a CLAP library and plays the host for its plug-ins. Library holds the loaded file and its
 * started entry; Instance creates a plug-in from the factory, answers its callbacks and passes on
 * parameters, state and audio. InputEvents and OutputEvents wrap vectors as CLAP event lists,
 * which ProcessCall ties to the audio buffers of one call. Render drives an active instance block
 * by block. A Library must outlive the instances made from it, since their code lies in the loaded
 * file.
 */
#include "clap_plugin/tests/clap_host.h"

#include "clap_plugin/tests/host_record.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace test_host {
namespace {

// What the read callback needs between calls: the borrowed bytes, the position reached and the
// most to hand out per read.
struct ReadStream {
    const std::vector<uint8_t>* bytes;
    uint64_t at = 0;
    uint64_t chunk;
    clap_istream_t stream{};
};

} // namespace

// Keeps the changes in the order given and does not sort them, so the caller must pass them by
// rising time. The -1 in note, port, channel and key is CLAP's wildcard: the value is meant for
// the whole plug-in.
InputEvents::InputEvents(const std::vector<Change>& changes) {
    events_.reserve(changes.size());
    for (const Change& c : changes) {
        clap_event_param_value_t e{};
        e.header.size = sizeof e;
        e.header.time = c.time;
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.header.type = CLAP_EVENT_PARAM_VALUE;
        e.param_id = c.id;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = c.value;
        events_.push_back(e);
    }
    // The callbacks find their events through this pointer, so the object must stay where it is
    // while the list is in use.
    list_.ctx = this;
    list_.size = [](const clap_input_events_t* l) {
        return static_cast<uint32_t>(static_cast<const InputEvents*>(l->ctx)->events_.size());
    };
    list_.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
        const auto& events = static_cast<const InputEvents*>(l->ctx)->events_;
        return i < events.size() ? &events[i].header : nullptr;
    };
}

// Reserves Room places beyond what *sent already holds; try_push then appends without growing the
// vector.
OutputEvents::OutputEvents(std::vector<Change>* sent) : sent_(sent) {
    if (sent_ != nullptr) sent_->reserve(sent_->size() + Room);
    list_.ctx = this;
    list_.try_push = [](const clap_output_events_t* l, const clap_event_header_t* e) {
        auto* self = static_cast<OutputEvents*>(l->ctx);
        // Other kinds of event are accepted and dropped, as is everything when there is no vector
        // to fill.
        if (e->space_id != CLAP_CORE_EVENT_SPACE_ID || e->type != CLAP_EVENT_PARAM_VALUE) return true;
        if (self->sent_ == nullptr) return true;
        // When the reserved room is used up the event is refused, because push_back would allocate
        // here.
        if (self->sent_->size() == self->sent_->capacity()) return false;
        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
        self->sent_->push_back(Change{e->time, v->param_id, v->value});
        return true;
    };
}

// Each early return destroys the half-built Library, whose destructor undoes just the steps
// already taken.
std::unique_ptr<Library> Library::Open(const std::string& path, std::string* error) {
    std::unique_ptr<Library> library(new Library());
#ifdef _WIN32
    HMODULE handle = LoadLibraryA(path.c_str());
    if (handle == nullptr) {
        *error = path + ": LoadLibrary fails with error " + std::to_string(GetLastError());
        return nullptr;
    }
    library->handle_ = handle;
    library->entry_ = reinterpret_cast<const clap_plugin_entry_t*>(GetProcAddress(handle, "clap_entry"));
#else
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        *error = dlerror();
        return nullptr;
    }
    library->handle_ = handle;
    library->entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
#endif
    if (library->entry_ == nullptr) {
        *error = path + ": no clap_entry";
        return nullptr;
    }
    // An entry that is incompatible or fails init must not get deinit. Clearing entry_ makes the
    // destructor skip it and only unload the file. If the factory is missing further down, init
    // has succeeded, so entry_ stays set and deinit does run.
    if (!clap_version_is_compatible(library->entry_->clap_version) || !library->entry_->init(path.c_str())) {
        library->entry_ = nullptr;
        *error = path + ": the entry refuses to start";
        return nullptr;
    }
    library->factory_ = static_cast<const clap_plugin_factory_t*>(library->entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (library->factory_ == nullptr) {
        *error = path + ": no plug-in factory";
        return nullptr;
    }
    return library;
}

// deinit comes first, as its code is gone once the file is unloaded.
Library::~Library() {
    if (entry_ != nullptr) entry_->deinit();
#ifdef _WIN32
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
#else
    if (handle_ != nullptr) dlclose(handle_);
#endif
}

// The host record and its extension structs live inside the Instance, and the plug-in receives
// their addresses. They are therefore filled before create_plugin, which may already call back,
// and the Instance stays at one heap address throughout.
std::unique_ptr<Instance> Instance::Create(const Library& library, const std::string& id) {
    std::unique_ptr<Instance> self(new Instance());
    self->host_ = HostRecord("limiter test host", self.get(), GetExtension, RequestRestart);
    self->hostParams_ = {Rescan, Clear, RequestFlush};
    self->hostLatency_ = {LatencyChanged};
    self->plugin_ = library.factory().create_plugin(&library.factory(), &self->host_, id.c_str());
    if (self->plugin_ == nullptr) return nullptr;
    // After a failed init the plug-in is destroyed here and the pointer cleared, so that the
    // destructor does not destroy it again.
    if (!self->plugin_->init(self->plugin_)) {
        self->plugin_->destroy(self->plugin_);
        self->plugin_ = nullptr;
        return nullptr;
    }
    auto extension = [&](const char* name) { return self->plugin_->get_extension(self->plugin_, name); };
    self->params_ = static_cast<const clap_plugin_params_t*>(extension(CLAP_EXT_PARAMS));
    self->ports_ = static_cast<const clap_plugin_audio_ports_t*>(extension(CLAP_EXT_AUDIO_PORTS));
    self->latency_ = static_cast<const clap_plugin_latency_t*>(extension(CLAP_EXT_LATENCY));
    self->tail_ = static_cast<const clap_plugin_tail_t*>(extension(CLAP_EXT_TAIL));
    self->state_ = static_cast<const clap_plugin_state_t*>(extension(CLAP_EXT_STATE));
    // The first input port gives the channel count that process uses for both directions. It stays
    // 0 if the plug-in has no such port.
    clap_audio_port_info_t port{};
    if (self->ports_ != nullptr && self->ports_->get(self->plugin_, 0, true, &port))
        self->channels_ = static_cast<int32_t>(port.channel_count);
    return self;
}

Instance::~Instance() {
    if (plugin_ == nullptr) return;
    deactivate();
    plugin_->destroy(plugin_);
}

// Blocks may be from 1 to maxFrames long. If start_processing fails the activation is taken back,
// so active_ is true only when both steps succeeded.
bool Instance::activate(double sampleRate, uint32_t maxFrames) {
    if (!plugin_->activate(plugin_, sampleRate, 1, maxFrames)) return false;
    active_ = plugin_->start_processing(plugin_);
    if (!active_) plugin_->deactivate(plugin_);
    return active_;
}

// Does nothing when inactive, so a second call, or the destructor after an explicit call, is
// harmless.
void Instance::deactivate() {
    if (!active_) return;
    plugin_->stop_processing(plugin_);
    plugin_->deactivate(plugin_);
    active_ = false;
}

clap_id Instance::idOf(const std::string& name) const {
    for (uint32_t i = 0; i < params_->count(plugin_); ++i) {
        clap_param_info_t info{};
        if (params_->get_info(plugin_, i, &info) && name == info.name) return info.id;
    }
    return CLAP_INVALID_ID;
}

// An id the plug-in refuses gives -1e300, a marker in place of an error.
double Instance::value(clap_id id) const {
    double v = 0.0;
    if (!params_->get_value(plugin_, id, &v)) return -1e300;
    return v;
}

// Values the plug-in sends back during the flush are accepted and discarded.
void Instance::flush(const std::vector<Change>& changes) {
    const InputEvents in(changes);
    OutputEvents out(nullptr);
    params_->flush(plugin_, in.list(), out.list());
}

// The write callback takes all it is offered in one go. A save the plug-in reports as failed gives
// an empty vector, even if some bytes had arrived.
std::vector<uint8_t> Instance::save() const {
    std::vector<uint8_t> bytes;
    clap_ostream_t stream{};
    stream.ctx = &bytes;
    stream.write = [](const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
        auto* to = static_cast<std::vector<uint8_t>*>(s->ctx);
        const auto* from = static_cast<const uint8_t*>(data);
        to->insert(to->end(), from, from + size);
        return static_cast<int64_t>(size);
    };
    if (!state_->save(plugin_, &stream)) return {};
    return bytes;
}

// Each read gives the least of the space offered, the chunk and what is left. With 128 bytes and a
// chunk of 50 and a large enough buffer, the reads return 50, 50, 28 and then 0, which marks the
// end. The stream lives on this stack frame and is valid only during the call.
bool Instance::load(const std::vector<uint8_t>& bytes, uint64_t chunk) {
    ReadStream r{&bytes, 0, chunk};
    r.stream.ctx = &r;
    r.stream.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
        auto* self = static_cast<ReadStream*>(s->ctx);
        const uint64_t n = std::min({size, self->chunk, self->bytes->size() - self->at});
        if (n > 0) std::memcpy(buffer, self->bytes->data() + self->at, n);
        self->at += n;
        return static_cast<int64_t>(n);
    };
    return state_->load(plugin_, &r.stream);
}

template <typename Sample>
clap_process_status Instance::process(Sample* const* in, Sample* const* out, uint32_t frames,
                                      const std::vector<Change>& changes, std::vector<Change>* sent) {
    const InputEvents events(changes);
    OutputEvents back(sent);
    return process(in, out, frames, events, back);
}

template <typename Sample>
clap_process_status Instance::process(Sample* const* in, Sample* const* out, uint32_t frames, const InputEvents& events,
                                      OutputEvents& back) {
    clap_audio_buffer_t input{}, output{};
    // Sample decides which pointer is set; the other stays null, which tells the plug-in the
    // precision of the buffers. The casts are needed because CLAP's fields are not const.
    if constexpr (std::is_same_v<Sample, float>) {
        input.data32 = const_cast<float**>(in);
        output.data32 = const_cast<float**>(out);
    } else {
        input.data64 = const_cast<double**>(in);
        output.data64 = const_cast<double**>(out);
    }
    input.channel_count = output.channel_count = static_cast<uint32_t>(channels_);
    const clap_process_t p = ProcessCall(input, output, frames, events, back);
    return plugin_->process(plugin_, &p);
}

clap_process_t ProcessCall(const clap_audio_buffer_t& input, clap_audio_buffer_t& output, uint32_t frames,
                           const InputEvents& events, OutputEvents& back) {
    clap_process_t p{};
    // In CLAP, -1 means that the host offers no steady time. The call only points to the buffers
    // and lists, so they must outlive it.
    p.steady_time = -1;
    p.frames_count = frames;
    p.audio_inputs = &input;
    p.audio_outputs = &output;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = events.list();
    p.out_events = back.list();
    return p;
}

// The template bodies are in this file, so the float and double forms that other files link to are
// instantiated here.
template clap_process_status Instance::process<float>(float* const*, float* const*, uint32_t,
                                                      const std::vector<Change>&, std::vector<Change>*);
template clap_process_status Instance::process<double>(double* const*, double* const*, uint32_t,
                                                       const std::vector<Change>&, std::vector<Change>*);
template clap_process_status Instance::process<float>(float* const*, float* const*, uint32_t, const InputEvents&,
                                                      OutputEvents&);
template clap_process_status Instance::process<double>(double* const*, double* const*, uint32_t, const InputEvents&,
                                                       OutputEvents&);

// Offers the params and latency extensions; for any other id the plug-in gets null and must do
// without.
const void* Instance::GetExtension(const clap_host_t* host, const char* id) {
    auto* self = static_cast<Instance*>(host->host_data);
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self->hostParams_;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &self->hostLatency_;
    return nullptr;
}

// Requests are only counted, for tests to read through requests(). The restart itself is left to
// the caller.
void Instance::RequestRestart(const clap_host_t* host) { ++static_cast<Instance*>(host->host_data)->requests_.restart; }
void Instance::Rescan(const clap_host_t* host, clap_param_rescan_flags) {
    ++static_cast<Instance*>(host->host_data)->requests_.rescan;
}
void Instance::Clear(const clap_host_t*, clap_id, clap_param_clear_flags) {}
void Instance::RequestFlush(const clap_host_t*) {}
void Instance::LatencyChanged(const clap_host_t* host) {
    ++static_cast<Instance*>(host->host_data)->requests_.latencyChanged;
}

namespace {

// The input needs as many channels as the instance, none longer than the first, which sets the
// length. The blocks list must hold a length above 0, or the loop below does not end, and no block
// may exceed the activated maximum.
template <typename Sample>
Channels RenderAs(Instance& instance, const Channels& input, const RenderOptions& options) {
    const size_t channels = input.size();
    const size_t frames = input.empty() ? 0 : input[0].size();
    const size_t latency = instance.latency()->get(&instance.plugin());
    const size_t total = frames + latency;
    std::vector<std::vector<Sample>> in(channels, std::vector<Sample>(total, 0));
    std::vector<std::vector<Sample>> out(channels, std::vector<Sample>(total, 0));
    for (size_t c = 0; c < channels; ++c) std::copy(input[c].begin(), input[c].end(), in[c].begin());
    std::vector<Sample*> inPointers(channels), outPointers(channels);
    size_t at = 0, block = 0, next = 0;
    while (at < total) {
        // Block lengths repeat in turn and the last is cut short: with blocks of 512, a total of
        // 1000 runs as 512 and 488.
        const size_t length = std::min<size_t>(options.blocks[block++ % options.blocks.size()], total - at);
        std::vector<Change> changes;
        // next only moves forward, so the automation must be in time order. A change at sample 600
        // falls in the block that starts at 512 and gets offset 88; one at or beyond the total is
        // not sent.
        while (next < options.automation.size() && options.automation[next].time < at + length) {
            Change c = options.automation[next++];
            c.time = c.time > at ? static_cast<uint32_t>(c.time - at) : 0;
            changes.push_back(c);
        }
        for (size_t c = 0; c < channels; ++c) {
            inPointers[c] = in[c].data() + at;
            outPointers[c] = options.inPlace ? in[c].data() + at : out[c].data() + at;
        }
        instance.process<Sample>(inPointers.data(), outPointers.data(), static_cast<uint32_t>(length), changes);
        at += length;
    }
    // In place, the plug-in has written its output over the input buffers.
    const auto& result = options.inPlace ? in : out;
    Channels rendered(channels);
    for (size_t c = 0; c < channels; ++c)
        for (size_t i = latency; i < total; ++i) rendered[c].push_back(static_cast<float>(result[c][i]));
    return rendered;
}

} // namespace

Channels Render(Instance& instance, const Channels& input, const RenderOptions& options) {
    return options.doublePrecision ? RenderAs<double>(instance, input, options)
                                   : RenderAs<float>(instance, input, options);
}

} // namespace test_host
