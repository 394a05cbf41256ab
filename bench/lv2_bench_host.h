// The LV2 host the benches share: lilv loads a plug-in from LV2_PATH with
// a urid:map (LSP's plug-ins require one) and every port is connected, so
// that run() may be called at once.
#pragma once

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The lilv world (every bundle on LV2_PATH) and the features a plug-in is
// offered. Outlives the instances made in it.
class Lv2World {
public:
    Lv2World();
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* world() const { return world_; }
    const LV2_Feature* const* features() const { return features_; }

private:
    LilvWorld* world_;
    std::vector<std::string> uris_; // urid:map: each URI its index plus one
    LV2_URID_Map map_;
    LV2_Feature mapFeature_;
    const LV2_Feature* features_[2];
};

// A control input set away from its default, by port symbol.
struct ControlValue {
    const char* symbol;
    float value;
};

// One plug-in instance, activated once start() has succeeded; deactivated
// and freed with the object.
class Lv2Instance {
public:
    Lv2Instance() = default;
    ~Lv2Instance();
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    // Instantiates `uri` at `sampleRate`: every audio input reads `in`,
    // every audio output writes `out` (`frames` samples each), each control
    // input holds its default unless `controls` names it, and any other
    // port (atom, CV) gets a zeroed buffer of its own. A failure, or a
    // control named that the plug-in lacks, is said on stderr after
    // `program` and returns false.
    bool start(const Lv2World& world, const char* uri, double sampleRate, float* in, float* out, uint32_t frames,
               const std::vector<ControlValue>& controls, const char* program);

    LilvInstance* get() const { return lv2_; }
    // The controls set away from their defaults, as " symbol=value" each,
    // or " defaults".
    const std::string& settings() const { return settings_; }

private:
    LilvInstance* lv2_ = nullptr;
    bool active_ = false;
    std::vector<float> controls_;
    std::vector<std::vector<uint8_t>> others_;
    std::string settings_;
};

} // namespace bench
