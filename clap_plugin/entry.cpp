// The library's entry: the two plug-ins it holds, mono and stereo, and the
// factory that makes them.
#include <clap/clap.h>

#include <cstring>

#include "clap_plugin/plugin.h"

#ifndef LIMITER_VERSION
#error "LIMITER_VERSION: the build passes the project's version"
#endif

namespace clap_limiter {
namespace {

constexpr const char* Vendor = "Lookahead Limiter project";
constexpr const char* Description = "A lookahead peak limiter: peaks are seen ahead and held under the threshold.";

// CLAP feature lists carry no length: the host reads up to the closing nullptr, which must stay
// last.
constexpr const char* MonoFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_LIMITER,
                                        CLAP_PLUGIN_FEATURE_MONO, nullptr};
constexpr const char* StereoFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_LIMITER,
                                          CLAP_PLUGIN_FEATURE_STEREO, nullptr};

// Ties the descriptor the host sees to the channel count it doesn't, so Create can pass both on
// from one row.
struct Kind {
    clap_plugin_descriptor_t descriptor;
    int32_t channels;
};

// Static storage, because Descriptor and Create hand out pointers into these rows. The ids are
// what Create matches, so each must be unique.
const Kind Kinds[] = {
    {{CLAP_VERSION_INIT, "org.lookahead-limiter.mono", "Lookahead Limiter (mono)", Vendor, "", "", "", LIMITER_VERSION,
      Description, MonoFeatures},
     1},
    {{CLAP_VERSION_INIT, "org.lookahead-limiter.stereo", "Lookahead Limiter (stereo)", Vendor, "", "", "",
      LIMITER_VERSION, Description, StereoFeatures},
     2},
};
constexpr uint32_t KindCount = sizeof Kinds / sizeof Kinds[0];

// Any thread.
uint32_t PluginCount(const clap_plugin_factory_t*) { return KindCount; }

// Any thread.
const clap_plugin_descriptor_t* Descriptor(const clap_plugin_factory_t*, uint32_t index) {
    // Valid indexes are 0 and 1; from 2 on the host gets nullptr. The index is unsigned, so one
    // comparison covers the range.
    return index < KindCount ? &Kinds[index].descriptor : nullptr;
}

// Main thread.
const clap_plugin_t* Create(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    if (host == nullptr || id == nullptr || !clap_version_is_compatible(host->clap_version)) return nullptr;
    // Passes on the table's own descriptor, not the host's id string, which is used only for the
    // comparison. An unknown id falls through to nullptr.
    for (const Kind& kind : Kinds)
        if (std::strcmp(id, kind.descriptor.id) == 0) return CreatePlugin(host, &kind.descriptor, kind.channels);
    return nullptr;
}

const clap_plugin_factory_t Factory{PluginCount, Descriptor, Create};

// Nothing to set up or tear down: init and deinit may come any number of
// times, in pairs.
bool EntryInit(const char*) { return true; }
void EntryDeinit() {}

// Any thread.
const void* GetFactory(const char* id) {
    // CLAP hosts may ask for other kinds of factory by id; nullptr tells them this library has
    // none.
    return id != nullptr && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &Factory : nullptr;
}

} // namespace
} // namespace clap_limiter

// The symbol a CLAP host looks up by name after loading the library. The extern "C" also gives
// this const object external linkage, which a const at namespace scope would otherwise lack.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry{CLAP_VERSION_INIT, clap_limiter::EntryInit,
                                                            clap_limiter::EntryDeinit, clap_limiter::GetFactory};
