// Creation, destruction, name and pin counts of a limiter instance.
#include "effect_module/plug_in.h"

#include <cstring>

#include "effect_module/parameters.h"

namespace {

// 2^31 - 256, not 2^31: the largest 32-bit sample value that survives a
// round trip through a float, and the host's full scale for 32-bit samples.
constexpr double FullScale32Bit = 2147483392.0;
constexpr double FullScale16Bit = 32768.0;

// samplesPerCall when the host reports a block size of 0.
constexpr int32_t DefaultSamplesPerCall = 4096;

} // namespace

const char EffectName[] = "Limiter";

// Called by LoadEffect on the host's thread. The three host questions
// already pass this instance; the answers are taken as they come.
PlugIn::PlugIn(HostCallback callback, intptr_t valueA, intptr_t valueB) : QoEffect(callback, valueA, valueB) {
    blockSize = CallHost(MsgGetStreamSetting, StreamSettingBlockSize, StreamSettingSelector);
    sampleRate = CallHost(MsgGetStreamSetting, StreamSettingSampleRate, StreamSettingSelector);
    samplesPerCall = blockSize != 0 ? blockSize : DefaultSamplesPerCall;
    brickwall = static_cast<int32_t>(limiter_core::settingInfo(limiter_core::Setting::Brickwall).defaultValue);
    // The module's one gain law.
    core_.set(limiter_core::Setting::Mode, limiter_core::ClassicMode);
    core_.setSampleRate(sampleRate);
    // Every sample, NaN and infinities too, takes the block arithmetic's
    // own course here: what the host gets for them is part of what it sees.
    core_.setSilenceNonFinite(false);
    const int32_t resolution = CallHost(MsgGetSampleResolution, SampleResolutionQuery, 0);
    core_.setFullScale(resolution == SampleResolution32Bit ? FullScale32Bit : FullScale16Bit);
}

// Destruction (entry 0) releases whatever arrays are still present,
// running or not, and sends nothing.
QoEffect* PlugIn::Destroy(uint32_t flags) {
    this->~PlugIn();
    if (flags & DestroyReleasesMemory) ::operator delete(this);
    return this;
}

// A bounded copy of exactly 12 bytes: the name, then zeros.
void PlugIn::GetName(char* name) {
    if (name != nullptr) std::strncpy(name, EffectName, EffectNameBytes);
}

// The limiter's pin counts always come from messages 129 and 130.
int32_t PlugIn::QueryInputCount(int32_t, intptr_t) { return GetInputCount(); }
int32_t PlugIn::QueryOutputCount(int32_t, intptr_t) { return GetOutputCount(); }
