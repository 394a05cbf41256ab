// The nine parameters: registration with the host, setting and reading.
//
// Setters run on the host's thread, never while Process runs. Each accepted
// change is clamped to inclusive bounds, stored, turned into the values that
// depend on it, and confirmed with MsgParameterChanged. Lookahead, release
// and block time rebuild arrays at once while running; an allocation that
// fails there leaves the value stored and sends no confirmation.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "effect/host_boundary.h"
#include "effect_module/parameters.h"
#include "effect_module/plug_in.h"

namespace {

// The a of MsgRegisterParameter: 1 for the limiter's own controls, 0 for
// "Bypass" and "Pin Type".
constexpr int32_t RegisterLimiterControl = 1;
constexpr int32_t RegisterPlainControl = 0;

// The host shows these names; the ranges are the settings'.
struct Registration {
    ParameterIndex index;
    const char* name;
    ParameterKind kind;
    int32_t a;
};

// In the order the host receives them.
constexpr Registration Registrations[ParameterCount] = {
    {ParamRatio, "Ratio X:1", ParamKindContinuous, RegisterLimiterControl},
    {ParamBrickwall, "Brickwall Limiter", ParamKindSwitch, RegisterLimiterControl},
    {ParamRelease, "Release [ms]", ParamKindContinuous, RegisterLimiterControl},
    {ParamLookahead, "Lookahead Time [ms]", ParamKindContinuous, RegisterLimiterControl},
    {ParamThreshold, "Threshold [dB]", ParamKindContinuous, RegisterLimiterControl},
    {ParamInputGain, "Input Gain [dB]", ParamKindContinuous, RegisterLimiterControl},
    {ParamBlockTime, "Block Time [ms] (debug)", ParamKindContinuous, RegisterLimiterControl},
    {ParamBypass, "Bypass", ParamKindSwitch, RegisterPlainControl},
    {ParamPinType, "Pin Type", ParamKindPinType, RegisterPlainControl},
};

int32_t ValueSizeOf(ParameterKind kind) {
    switch (kind) {
    case ParamKindContinuous: return sizeof(double);
    case ParamKindSwitch: return sizeof(int32_t);
    case ParamKindPinType: return sizeof(PinInfo);
    }
    return 0;
}

// The ratio control is live only when brickwall limiting is off.
uint8_t RatioEnabled(int32_t brickwall) { return brickwall == 0 ? 1 : 0; }

// The host's value may sit at any address; read and write it bytewise.
double ReadDouble(const void* value) {
    double v;
    std::memcpy(&v, value, sizeof v);
    return v;
}
int32_t ReadInt(const void* value) {
    int32_t v;
    std::memcpy(&v, value, sizeof v);
    return v;
}
template <typename T>
void WriteValue(void* place, const T& v) {
    std::memcpy(place, &v, sizeof v);
}

} // namespace

// Table entry 25: one MsgRegisterParameter per parameter, each with a
// zero-filled descriptor and its zero-filled range or choice list, which
// live for that one call.
void PlugIn::RegisterParameters() {
    for (const Registration& r : Registrations) {
        ParameterDescriptor descriptor;
        ParameterRange range;
        ChoiceList choices;
        std::memset(&descriptor, 0, sizeof descriptor);
        std::memset(&range, 0, sizeof range);
        std::memset(&choices, 0, sizeof choices);
        std::snprintf(descriptor.name, sizeof descriptor.name, "%s", r.name);
        descriptor.enabled = r.index == ParamRatio ? RatioEnabled(brickwall) : 1;
        descriptor.kind = r.kind;
        descriptor.valueSize = ValueSizeOf(r.kind);
        descriptor.index = r.index;
        if (r.kind == ParamKindContinuous) {
            range.infoKind = ParameterRangeKind;
            range.infoSize = sizeof range;
            range.rangeFlag = 1;
            const limiter_core::SettingInfo& setting = limiter_core::settingInfo(*SettingOf(r.index));
            range.maximum = setting.maximum;
            range.minimum = setting.minimum;
            descriptor.info = &range;
        } else if (r.kind == ParamKindSwitch) {
            choices.infoKind = ChoiceListKind;
            choices.infoSize = sizeof choices;
            std::snprintf(choices.labels[0], sizeof choices.labels[0], "%s", "ON");
            std::snprintf(choices.labels[1], sizeof choices.labels[1], "%s", "OFF");
            descriptor.info = &choices;
        }
        CallHost(MsgRegisterParameter, r.a, reinterpret_cast<intptr_t>(&descriptor));
    }
}

// Table entry 10, from the host.
void PlugIn::SetParameter(int32_t index, void* value, HostWord) {
    if (value == nullptr) return;
    AtHostBoundary([&] { SetParameterOrThrow(index, value); });
}

void PlugIn::SetParameterOrThrow(int32_t index, void* value) {
    ForgetShortCalls();
    switch (index) {
    case ParamBypass:
        bypass = ReadInt(value); // stored and confirmed on every call
        core_.set(limiter_core::Setting::Enabled, bypass != 0 ? 0.0 : 1.0);
        break;
    case ParamPinType:
        ApplyPinType(*static_cast<PinInfo*>(value)); // confirms by itself
        return;
    case ParamBrickwall: {
        brickwall = ReadInt(value);
        core_.set(limiter_core::Setting::Brickwall, brickwall != 0 ? 1.0 : 0.0);
        CallHost(MsgParameterChanged, ParamBrickwall, 0);
        ParameterDescriptor update;
        std::memset(&update, 0, sizeof update);
        update.enabled = RatioEnabled(brickwall);
        update.index = ParamRatio;
        CallHost(MsgUpdateParameter, UpdateParameterEnabled, reinterpret_cast<intptr_t>(&update));
        return;
    }
    default: {
        const std::optional<limiter_core::Setting> setting = SettingOf(index);
        if (!setting) return; // not a parameter of this effect
        // The host's rule: a value equal to the stored one as passed, before
        // clamping, is ignored without a message, so a value that clamps to
        // the stored bound is confirmed again. A NaN is refused without a
        // message. The limiter clamps; a lookahead, release or block time
        // change rebuilds its arrays while running, and may throw there.
        const double v = ReadDouble(value);
        if (v == core_.get(*setting) || std::isnan(v)) return;
        core_.set(*setting, v);
        break;
    }
    }
    CallHost(MsgParameterChanged, index, 0);
}

// Table entry 11, from the host: the stored, clamped values; always 0.
int32_t PlugIn::GetParameter(int32_t index, void* value) {
    if (value == nullptr) return 0;
    switch (index) {
    case ParamBypass: WriteValue(value, bypass); break;
    case ParamBrickwall: WriteValue(value, brickwall); break;
    case ParamPinType: {
        // Zero-filled so that a host which writes less than the whole record
        // never receives this thread's stale stack bytes.
        PinInfo record;
        std::memset(&record, 0, sizeof record);
        CallHost(MsgGetPinInfo, 0, reinterpret_cast<intptr_t>(&record));
        std::memcpy(value, &record, sizeof record);
        break;
    }
    default:
        if (const std::optional<limiter_core::Setting> setting = SettingOf(index))
            WriteValue(value, core_.get(*setting));
        break;
    }
    return 0;
}
