// A CLAP host of our own, written from the headers: it loads a .clap file
// through clap_entry (dlopen or LoadLibrary), makes instances through the
// plug-in factory and drives them as a host does: parameters by id, state
// through streams, audio in blocks with parameter events at sample offsets.
#pragma once

#include <clap/clap.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace test_host {

using Channels = std::vector<std::vector<float>>;

class Library {
public:
    // Null, with the reason in *error, when the file does not load or
    // holds no CLAP entry or factory.
    static std::unique_ptr<Library> Open(const std::string& path, std::string* error);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const clap_plugin_entry_t& entry() const { return *entry_; }
    const clap_plugin_factory_t& factory() const { return *factory_; }

private:
    Library() = default;
    void* handle_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    const clap_plugin_factory_t* factory_ = nullptr;
};

// A parameter change at a sample offset of a block (or of a whole render).
struct Change {
    uint32_t time;
    clap_id id;
    double value;
};

// A process call's input events: parameter changes at their offsets, in
// time order.
class InputEvents {
public:
    explicit InputEvents(const std::vector<Change>& changes);
    InputEvents(const InputEvents&) = delete;
    InputEvents& operator=(const InputEvents&) = delete;
    const clap_input_events_t* list() const { return &list_; }

private:
    std::vector<clap_event_param_value_t> events_;
    clap_input_events_t list_{};
};

// Output events: the parameter values the plug-in sends go to *sent (if
// given), into room kept beforehand, so that the host's side allocates
// nothing while the plug-in processes.
class OutputEvents {
public:
    static constexpr size_t Room = 64;
    explicit OutputEvents(std::vector<Change>* sent);
    OutputEvents(const OutputEvents&) = delete;
    OutputEvents& operator=(const OutputEvents&) = delete;
    const clap_output_events_t* list() const { return &list_; }

private:
    std::vector<Change>* sent_;
    clap_output_events_t list_{};
};

// A process call as a host hands it over, on ports and event lists the
// caller keeps: one port each way, `frames` frames. Made apart from the
// call, so that a test may spoil it first.
clap_process_t ProcessCall(const clap_audio_buffer_t& input, clap_audio_buffer_t& output, uint32_t frames,
                           const InputEvents& events, OutputEvents& back);

// What the plug-in asked of its host.
struct Requests {
    int restart = 0;
    int rescan = 0;
    int latencyChanged = 0;
};

class Instance {
public:
    // Null when the factory makes nothing for the id or init fails.
    static std::unique_ptr<Instance> Create(const Library& library, const std::string& id);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const clap_plugin_t& plugin() const { return *plugin_; }
    const clap_plugin_params_t* params() const { return params_; }
    const clap_plugin_audio_ports_t* ports() const { return ports_; }
    const clap_plugin_latency_t* latency() const { return latency_; }
    const clap_plugin_tail_t* tail() const { return tail_; }
    const clap_plugin_state_t* state() const { return state_; }
    const Requests& requests() const { return requests_; }

    // activate and start_processing; deactivate stops first.
    bool activate(double sampleRate, uint32_t maxFrames);
    void deactivate();
    bool active() const { return active_; }

    // The parameter's id by its name as the host shows it; CLAP_INVALID_ID if none.
    clap_id idOf(const std::string& name) const;
    double value(clap_id id) const;
    // Changes sent through params.flush.
    void flush(const std::vector<Change>& changes);

    std::vector<uint8_t> save() const;
    // The stream hands out at most `chunk` bytes a read, as hosts may.
    bool load(const std::vector<uint8_t>& bytes, uint64_t chunk = UINT64_MAX);

    // One process call. in and out hold channels() pointers of `frames`
    // samples (out may be in). Events are at offsets within the block;
    // parameter values the plug-in sends back go to *sent if given.
    template <typename Sample>
    clap_process_status process(Sample* const* in, Sample* const* out, uint32_t frames,
                                const std::vector<Change>& changes, std::vector<Change>* sent = nullptr);
    // The same with event lists made beforehand: the call itself is the
    // plug-in's alone.
    template <typename Sample>
    clap_process_status process(Sample* const* in, Sample* const* out, uint32_t frames, const InputEvents& events,
                                OutputEvents& back);

    int32_t channels() const { return channels_; }

private:
    Instance() = default;
    static const void* GetExtension(const clap_host_t* host, const char* id);
    static void RequestRestart(const clap_host_t* host);
    static void Rescan(const clap_host_t* host, clap_param_rescan_flags flags);
    static void Clear(const clap_host_t* host, clap_id id, clap_param_clear_flags flags);
    static void RequestFlush(const clap_host_t* host);
    static void LatencyChanged(const clap_host_t* host);

    clap_host_t host_{};
    clap_host_params_t hostParams_{};
    clap_host_latency_t hostLatency_{};
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_audio_ports_t* ports_ = nullptr;
    const clap_plugin_latency_t* latency_ = nullptr;
    const clap_plugin_tail_t* tail_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    int32_t channels_ = 0;
    bool active_ = false;
    Requests requests_;
};

// A whole signal through an active instance: blocks of the lengths in
// `blocks` (repeated), each automation change at its absolute sample, in
// float or double, in place or not. The input is followed by the latency
// of silence and the first latency samples are cut, so output sample i
// belongs to input sample i (the latency is read once, before the render).
struct RenderOptions {
    std::vector<uint32_t> blocks{512};
    std::vector<Change> automation;
    bool doublePrecision = false;
    bool inPlace = false;
};
Channels Render(Instance& instance, const Channels& input, const RenderOptions& options);

} // namespace test_host
