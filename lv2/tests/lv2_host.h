// A minimal LV2 host on lilv, loading the plug-ins the way a real host does:
// the built bundle read from its Turtle, the library through lilv, every
// port found by symbol and connected before run().
#pragma once

#include <lilv/lilv.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lv2_tests {

inline constexpr const char* MonoUri = "urn:lookahead-limiter:mono";
inline constexpr const char* StereoUri = "urn:lookahead-limiter:stereo";

// The world with the built bundle loaded, shared by the binary's tests.
LilvWorld* World();
const LilvPlugin* Plugin(const char* uri);

// One instance with a value for every control port and the audio ports
// connected by the caller.
class Instance {
public:
    // Instantiates and connects every control port to its default (the
    // value the host would show); nullptr when the plug-in refuses.
    static std::unique_ptr<Instance> Create(const char* uri, double rate);
    ~Instance();

    // The storage of a control port, input or output.
    float& control(const char* symbol);
    void connect(const char* symbol, void* buffer);
    void activate();
    void run(uint32_t frames);
    LilvInstance* lilv() { return instance_; }

    // Audio port symbols in index order.
    const std::vector<std::string>& inputs() const { return inputs_; }
    const std::vector<std::string>& outputs() const { return outputs_; }

private:
    Instance() = default;
    uint32_t index(const char* symbol) const;

    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    bool active_ = false;
    std::vector<float> controls_; // one per port, used for the control ports
    std::vector<std::string> inputs_;
    std::vector<std::string> outputs_;
};

using Channels = std::vector<std::vector<float>>;

// Runs the input through an activated instance in host cycles of the given
// sizes, repeated; separate output buffers, or the input's own (in place).
Channels RunCycles(Instance& instance, const Channels& input, const std::vector<uint32_t>& cycles,
                   bool inPlace = false);

} // namespace lv2_tests
