// The module's three exports: the only symbols it makes visible.
#include <cstring>

#include "effect/host_boundary.h"
#include "effect_module/parameters.h"
#include "effect_module/plug_in.h"

namespace {

// The ints of EffectDefaults that the description sets to 1; the others
// keep what the host passed.
constexpr int DefaultsSetToOne[] = {0, 1, 4};
// The effect's number for the host.
constexpr int32_t EffectNumber = 75;

} // namespace

// Creates one instance. The host's callback must answer from the first
// moment: the instance asks it three questions while it is built.
QO_EXPORT QoEffect* QO_EXPORT_CALL LoadEffect(HostCallback callback, intptr_t hostValueA, intptr_t hostValueB) {
    QoEffect* effect = nullptr;
    // new releases the memory itself if construction throws.
    AtHostBoundary([&] { effect = new PlugIn(callback, hostValueA, hostValueB); });
    return effect;
}

// Destroys an instance through entry 0, running or not. Null is allowed.
QO_EXPORT int32_t QO_EXPORT_CALL UnLoadEffect(QoEffect* effect) {
    if (effect != nullptr) effect->Destroy(DestroyReleasesMemory);
    return 1;
}

// Describes the effect before any instance exists; stateless.
QO_EXPORT void QO_EXPORT_CALL QoORVSDefProps(char* name, int32_t* number, EffectDefaults* defaults) {
    if (name != nullptr) std::strncpy(name, EffectName, EffectNameBytes);
    if (number != nullptr) *number = EffectNumber;
    if (defaults != nullptr)
        for (int i : DefaultsSetToOne) defaults->values[i] = 1;
}
