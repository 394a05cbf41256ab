// The libFuzzer target for the LV2 plug-ins: one input is one session of
// a host that loads the library through lv2_descriptor, as any LV2 host
// does, and drives one instance of the mono or the stereo plug-in.
//
// The host instantiates at any rate, connects every port (or leaves some
// unconnected, or connects indexes the plug-in does not have), activates
// and deactivates, and calls run() with any sample count, audio in place or
// in separate buffers, and control values anywhere: within the declared
// ranges, past them, NaN or infinite, moving between runs. What must hold:
//  - an instance is refused only for a rate outside what the plug-in
//    supports, and run() allocates nothing;
//  - the latency port reports the delay: after activate() the first
//    `latency` output samples are silence;
//  - the output is finite, the gain reduction finite and not negative;
//  - with brickwall on and the plug-in enabled, every output sample is at
//    or under the threshold once the audio judged before the last control
//    change has left.
#include <fuzzer/FuzzedDataProvider.h>
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/settings.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/heap_watch.h"
#include "fuzz/host_choices.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

// The ports as the plug-ins' Turtle declares them, the same in both.
enum Port : uint32_t {
    ThresholdPort,
    RatioPort,
    BrickwallPort,
    ReleasePort,
    LookaheadPort,
    InputGainPort,
    EnabledPort,
    LatencyPort,
    GainReductionPort,
    FirstAudioPort,
};
constexpr uint32_t ControlInputCount = LatencyPort;
// After the audio ports: the gain law and the true-peak detector.
constexpr uint32_t TrailingControlCount = 2;

// The longest run, which keeps one execution short.
constexpr uint32_t LongestRun = 1 << 13;

uint32_t PortCount(int channels) { return FirstAudioPort + 2 * static_cast<uint32_t>(channels) + TrailingControlCount; }

// The declared range of a control input, by port.
ParameterBounds Range(uint32_t port) {
    switch (port) {
    case ThresholdPort: return BoundsOf(limiter_core::Setting::Threshold);
    case RatioPort: return BoundsOf(limiter_core::Setting::Ratio);
    case ReleasePort: return BoundsOf(limiter_core::Setting::Release);
    case LookaheadPort: return BoundsOf(limiter_core::Setting::Lookahead);
    case InputGainPort: return BoundsOf(limiter_core::Setting::InputGain);
    default: return {0.0, 1.0};
    }
}

float ControlValue(FuzzedDataProvider& data, uint32_t port) {
    const ParameterBounds r = Range(port);
    return static_cast<float>(host_choices::ControlValue(data, r.minimum, r.maximum));
}

// The settings in force, as the plug-in applies its controls: a NaN leaves
// a setting as it was; a toggle is on above zero.
struct Applied {
    double thresholdDb = DefaultOf(limiter_core::Setting::Threshold);
    bool brickwall = DefaultOf(limiter_core::Setting::Brickwall) != 0.0;
    bool enabled = true;
};

struct Host {
    explicit Host(FuzzedDataProvider& data) : data(data) {}

    FuzzedDataProvider& data;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle instance = nullptr;
    int channels = 0;
    // One value per port; control ports point into it.
    std::vector<float> controls;
    std::vector<bool> connected;
    float latency = -1.0f;
    float gainReduction = -1.0f;
    Applied applied;
    // Samples run since activate(), and the output checks' positions.
    int64_t position = 0;
    int64_t ceilingFrom = 0;
    int64_t silentUntil = -1; // -1: not known yet (before the first run)
    bool silenceHolds = false;
    bool activated = false;
    int32_t lastLatency = 0;
    bool finiteInput = true;
    int64_t samples = 0;
};

void Connect(Host& h, uint32_t port, void* where) {
    h.descriptor->connect_port(h.instance, port, where);
    if (port < h.connected.size()) h.connected[port] = where != nullptr;
}

void ConnectControls(Host& h) {
    for (uint32_t port = 0; port < ControlInputCount; ++port) Connect(h, port, &h.controls[port]);
    Connect(h, LatencyPort, &h.latency);
    Connect(h, GainReductionPort, &h.gainReduction);
    for (uint32_t k = 0; k < TrailingControlCount; ++k) {
        const uint32_t port = FirstAudioPort + 2 * static_cast<uint32_t>(h.channels) + k;
        Connect(h, port, &h.controls[port]);
    }
}

// What the plug-in will apply at the next run(), mirrored for the checks.
void NoteControls(Host& h) {
    const auto on = [](float v) { return v > 0.0f; };
    const auto live = [&](uint32_t port) { return h.connected[port] && !std::isnan(h.controls[port]); };
    if (live(ThresholdPort)) {
        const double v = h.controls[ThresholdPort];
        h.applied.thresholdDb = v < BoundsOf(limiter_core::Setting::Threshold).minimum
                                    ? BoundsOf(limiter_core::Setting::Threshold).minimum
                                : v > BoundsOf(limiter_core::Setting::Threshold).maximum
                                    ? BoundsOf(limiter_core::Setting::Threshold).maximum
                                    : v;
    }
    if (live(BrickwallPort)) h.applied.brickwall = on(h.controls[BrickwallPort]);
    if (live(EnabledPort)) h.applied.enabled = on(h.controls[EnabledPort]);
}

void ChangeControls(Host& h) {
    FuzzedDataProvider& data = h.data;
    const int changes = data.ConsumeIntegralInRange<int>(1, 4);
    for (int k = 0; k < changes; ++k) {
        uint32_t port = data.ConsumeIntegralInRange<uint32_t>(0, ControlInputCount + TrailingControlCount - 1);
        if (port >= ControlInputCount)
            port = FirstAudioPort + 2 * static_cast<uint32_t>(h.channels) + port - ControlInputCount;
        h.controls[port] = ControlValue(data, port);
        // Sometimes the host disconnects a control, or connects it again.
        if (data.ConsumeIntegralInRange<int>(0, 15) == 0)
            Connect(h, port, h.connected[port] ? nullptr : &h.controls[port]);
    }
    // Audio judged under the old settings leaves within the latency and
    // its frame, at most the latency again (the new latency may differ).
    h.ceilingFrom = h.position + 2 * int64_t{h.lastLatency};
    h.silenceHolds = false;
}

void Run(Host& h) {
    FuzzedDataProvider& data = h.data;
    const uint32_t count = host_choices::BufferLength(data, LongestRun);
    h.samples += int64_t{count} * h.channels;
    // Each buffer a heap block of exactly `count` samples, so any access
    // past it is caught.
    std::vector<std::vector<float>> inputs(static_cast<size_t>(h.channels), std::vector<float>(count));
    std::vector<std::vector<float>> outputs = inputs;
    const bool inPlace = data.ConsumeBool();
    for (int c = 0; c < h.channels; ++c) {
        host_choices::Fill(data, inputs[c].data(), count, h.finiteInput);
        const uint32_t in = FirstAudioPort + static_cast<uint32_t>(c);
        Connect(h, in, inputs[c].data());
        Connect(h, in + static_cast<uint32_t>(h.channels), inPlace ? inputs[c].data() : outputs[c].data());
    }
    NoteControls(h);

    const int64_t heap = heap_watch::ThisThreadAllocations();
    h.descriptor->run(h.instance, count);
    FUZZ_CHECK(heap_watch::ThisThreadAllocations() == heap, "run() allocates nothing");

    FUZZ_CHECK(h.latency >= 0.0f && h.latency == std::floor(h.latency), "the latency is a whole number of samples");
    const int32_t latency = static_cast<int32_t>(h.latency);
    if (h.silentUntil < 0) {
        // The first run since activate(): its controls set the latency
        // that the silence at the start of the output must span.
        h.silentUntil = latency;
        h.silenceHolds = true;
    }
    if (latency != h.lastLatency) h.silenceHolds = false;
    h.lastLatency = latency;
    if (h.finiteInput) {
        FUZZ_CHECK(std::isfinite(h.gainReduction) && h.gainReduction >= 0.0f, "the gain reduction is a level");
    }

    const bool ceilingHolds = h.applied.brickwall && h.applied.enabled && h.finiteInput;
    const double ceiling = fuzzed_audio::Amplitude(h.applied.thresholdDb) * (1.0 + host_choices::CeilingSlack);
    for (int c = 0; c < h.channels; ++c) {
        const float* out = inPlace ? inputs[c].data() : outputs[c].data();
        for (uint32_t i = 0; i < count; ++i) {
            const int64_t at = h.position + i;
            if (h.finiteInput) FUZZ_CHECK(std::isfinite(out[i]), "the output is finite");
            if (h.silenceHolds && at < h.silentUntil)
                FUZZ_CHECK(out[i] == 0.0f, "the latency's first samples are silence");
            if (ceilingHolds && at >= h.ceilingFrom)
                FUZZ_CHECK(std::fabs(out[i]) <= ceiling, "the output holds the ceiling");
        }
    }
    h.position += count;
    // The buffers go with this call: a host may move them before the next.
    for (int c = 0; c < h.channels; ++c) {
        Connect(h, FirstAudioPort + static_cast<uint32_t>(c), nullptr);
        Connect(h, FirstAudioPort + static_cast<uint32_t>(c + h.channels), nullptr);
    }
}

void Activate(Host& h) {
    h.descriptor->activate(h.instance);
    h.activated = true;
    h.position = 0;
    h.silentUntil = -1;
    h.silenceHolds = false;
    h.ceilingFrom = 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    heap_watch::Install();
    FuzzedDataProvider data(bytes, size);
    Host h(data);
    const uint32_t index = data.ConsumeIntegralInRange<uint32_t>(0, 2);
    h.descriptor = lv2_descriptor(index);
    if (index >= 2) {
        FUZZ_CHECK(h.descriptor == nullptr, "two plug-ins in the library");
        return 0;
    }
    FUZZ_CHECK(h.descriptor != nullptr && h.descriptor->URI != nullptr, "each plug-in has a descriptor");
    h.channels = index + 1;

    const double rate = host_choices::SampleRate(data);
    const LV2_Feature* const noFeatures[] = {nullptr};
    h.instance = h.descriptor->instantiate(h.descriptor, rate, "/nowhere/", noFeatures);
    const bool supported = rate >= host_choices::LowestRate && rate <= host_choices::HighestRate;
    FUZZ_CHECK((h.instance != nullptr) == supported, "an instance for every supported rate, and only those");
    if (h.instance == nullptr) return 0;

    h.controls.assign(PortCount(h.channels), 0.0f);
    h.connected.assign(PortCount(h.channels), false);
    // The declared defaults, then whatever the session sets.
    h.controls[ThresholdPort] = static_cast<float>(DefaultOf(limiter_core::Setting::Threshold));
    h.controls[RatioPort] = static_cast<float>(DefaultOf(limiter_core::Setting::Ratio));
    h.controls[BrickwallPort] = static_cast<float>(DefaultOf(limiter_core::Setting::Brickwall));
    h.controls[ReleasePort] = static_cast<float>(DefaultOf(limiter_core::Setting::Release));
    h.controls[LookaheadPort] = static_cast<float>(DefaultOf(limiter_core::Setting::Lookahead));
    h.controls[InputGainPort] = static_cast<float>(DefaultOf(limiter_core::Setting::InputGain));
    h.controls[EnabledPort] = 1.0f;
    ConnectControls(h);
    // Ports the plug-in does not have are ignored.
    float stray = 0.0f;
    Connect(h, PortCount(h.channels) + data.ConsumeIntegralInRange<uint32_t>(0, 3), &stray);
    if (data.ConsumeBool()) Connect(h, std::numeric_limits<uint32_t>::max(), &stray);

    for (int step = 0; step < host_choices::MaxSteps && data.remaining_bytes() > 0 && h.samples < host_choices::SampleBudget;
         ++step) {
        switch (data.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
        case 1:
        case 2:
        case 3:
            // A host runs an active instance only.
            if (!h.activated) Activate(h);
            Run(h);
            break;
        case 4:
        case 5: ChangeControls(h); break;
        case 6: Activate(h); break;
        default:
            if (h.activated) h.descriptor->deactivate(h.instance);
            h.activated = false;
            break;
        }
    }
    if (h.activated) h.descriptor->deactivate(h.instance);
    h.descriptor->cleanup(h.instance);
    return 0;
}
