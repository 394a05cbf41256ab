// The plug-in's parameters: the core's settings table (core/settings.h),
// row for row, as CLAP wants them. Two rows differ from the table's:
// - Enabled is offered as the host's bypass, which CLAP defines the other
//   way round (1 bypasses), so its value is 1 - enabled and its symbol
//   "bypass";
// - the block time, a debugging aid whose change beyond the reserved block
//   would allocate on the audio thread, is not offered.
// Values reach the core only through Limiter::set, which gates them (NaN
// ignored, out of range clamped); nothing here clamps.
#pragma once

#include <clap/clap.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/limiter.h"
#include "core/settings.h"

namespace clap_limiter {

using limiter_core::Setting;
using limiter_core::SettingInfo;

struct Parameter {
    Setting setting;
    // Stable: the parameter's id is worked out from it (IdForSymbol), and
    // hosts keep sessions and automation by id.
    std::string_view symbol;
    std::string_view label;
    bool inverted; // the value is 1 - the setting's
    bool bypass;   // the host's bypass (CLAP_PARAM_IS_BYPASS)

    const SettingInfo& info() const { return limiter_core::settingInfo(setting); }
    double toSetting(double value) const { return inverted ? 1.0 - value : value; }
    double fromSetting(double value) const { return inverted ? 1.0 - value : value; }
    double minimum() const { return info().minimum; }
    double maximum() const { return info().maximum; }
    double defaultValue() const { return fromSetting(info().defaultValue); }
};

namespace detail {
constexpr bool Offered(Setting s) { return s != Setting::BlockTime; }
constexpr int32_t OfferedCount() {
    int32_t n = 0;
    for (const SettingInfo& info : limiter_core::Settings) n += Offered(info.setting);
    return n;
}
} // namespace detail

inline constexpr int32_t ParameterCount = detail::OfferedCount();

inline constexpr std::array<Parameter, ParameterCount> Parameters = [] {
    std::array<Parameter, ParameterCount> list{};
    int32_t n = 0;
    for (const SettingInfo& info : limiter_core::Settings) {
        if (!detail::Offered(info.setting)) continue;
        if (info.setting == Setting::Enabled)
            list[n++] = {info.setting, "bypass", "Bypass", true, true};
        else
            list[n++] = {info.setting, info.symbol, info.label, false, false};
    }
    return list;
}();

// FNV-1a of the symbol, 32 bits: ids stay when the table is reordered or
// grows, and a new setting needs no id written down.
constexpr clap_id IdForSymbol(std::string_view symbol) {
    uint32_t hash = 2166136261u;
    for (const char c : symbol) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// The read-only gain reduction meter.
inline constexpr clap_id GainReductionId = IdForSymbol("gain_reduction");

constexpr bool IdsAreDistinct() {
    for (size_t a = 0; a < Parameters.size(); ++a) {
        const clap_id id = IdForSymbol(Parameters[a].symbol);
        if (id == CLAP_INVALID_ID || id == GainReductionId) return false;
        for (size_t b = a + 1; b < Parameters.size(); ++b)
            if (id == IdForSymbol(Parameters[b].symbol)) return false;
    }
    return true;
}
static_assert(IdsAreDistinct(), "two symbols give one parameter id: rename one");

constexpr clap_id IdOf(const Parameter& p) { return IdForSymbol(p.symbol); }

// The parameter's position in Parameters, by its id.
constexpr std::optional<int32_t> IndexOf(clap_id id) {
    for (int32_t i = 0; i < ParameterCount; ++i)
        if (IdOf(Parameters[static_cast<size_t>(i)]) == id) return i;
    return std::nullopt;
}

// The parameter that offers a setting (the tests name them so).
constexpr clap_id IdOf(Setting setting) {
    for (const Parameter& p : Parameters)
        if (p.setting == setting) return IdOf(p);
    return CLAP_INVALID_ID;
}

// A value for the parameter through the core's gate; whether the core's
// setting moved.
inline bool Set(limiter_core::Limiter& core, const Parameter& p, double value) {
    return core.set(p.setting, p.toSetting(value));
}
inline double Get(const limiter_core::Limiter& core, const Parameter& p) { return p.fromSetting(core.get(p.setting)); }

} // namespace clap_limiter
