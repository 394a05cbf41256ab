/*
 * Carries settings between the command's options, the limiter's settings table and a hosted
 * module's parameters. ApplySettings is the shared loop: it sets a requested value, reads it back
 * and reports a difference, knowing the limiter only through two callbacks. ApplyOptions supplies
 * callbacks that translate each setting to a parameter index, while ReadSettings walks the indexes
 * the other way.
 */
#include "tools/limiter/effect_settings.h"

#include <optional>

#include "effect_module/parameters.h" // the indexes the module registers its parameters under
#include "tools/limiter/setting_options.h"

namespace limiter_tool {
namespace {

using limiter_core::Setting;
using limiter_core::settingInfo;
using limiter_core::SettingKind;

constexpr int32_t SwitchOn = 1;
constexpr int32_t SwitchOff = 0;

// The module stores its switches as ints: bypass is Enabled turned over.
int32_t SwitchFor(Setting setting, double value) {
    // Enabled 1.0 gives on = true, which is turned over to SwitchOff, so bypass is off. Other
    // switches keep their sense, and zero or a negative value means off.
    const bool on = value > 0.0;
    return (setting == Setting::Enabled ? !on : on) ? SwitchOn : SwitchOff;
}
double SettingFor(Setting setting, int32_t value) {
    const bool on = value != 0;
    return (setting == Setting::Enabled ? !on : on) ? 1.0 : 0.0;
}

} // namespace

std::vector<std::string> ApplySettings(const EffectOptions& options, const std::function<void(Setting, double)>& set,
                                       const std::function<double(Setting)>& get) {
    std::vector<std::string> notes;
    for (const limiter_core::SettingInfo& info : limiter_core::Settings) {
        const std::optional<double> requested = options[info.setting];
        // A setting without a request is never sent, so the limiter keeps what it holds.
        if (!requested) continue;
        set(info.setting, *requested);
        const double stored = get(info.setting);
        // The comparison is exact, so even a slight change by the limiter earns a note. Switches
        // are left out.
        if (info.kind == SettingKind::Continuous && stored != *requested)
            notes.push_back(OptionFor(info.setting) + " " + SettingNumber(*requested) + " is outside " +
                            RangeOf(info.setting) +
                            (info.setting == Setting::BlockTime ? " or under two samples a block" : "") +
                            "; the limiter uses " + SettingNumber(stored));
    }
    return notes;
}

EffectSettings ReadSettings(refhost::HostInstance& host) {
    EffectSettings s;
    // The module has the classic law and judges sample peaks.
    s[Setting::Mode] = limiter_core::ClassicMode;
    s[Setting::TruePeak] = 0.0;
    for (int32_t index = 0; index < ParameterCount; ++index) {
        const std::optional<Setting> setting = SettingOf(index);
        if (!setting) continue;
        s[*setting] = settingInfo(*setting).kind == SettingKind::Continuous ? host.GetDouble(index)
                                                                            : SettingFor(*setting, host.GetInt(index));
    }
    return s;
}

std::vector<std::string> ApplyOptions(refhost::HostInstance& host, const EffectOptions& options) {
    int32_t indexOf[limiter_core::SettingCount];
    // -1 marks a setting that no parameter index maps to; both callbacks test for it before
    // touching the host.
    for (int32_t& index : indexOf) index = -1;
    for (int32_t index = 0; index < ParameterCount; ++index)
        if (const std::optional<Setting> setting = SettingOf(index)) indexOf[static_cast<size_t>(*setting)] = index;
    const auto set = [&](Setting setting, double v) {
        const int32_t index = indexOf[static_cast<size_t>(setting)];
        if (index < 0) return; // not a parameter of the module
        if (settingInfo(setting).kind == SettingKind::Continuous)
            host.SetDouble(index, v);
        else
            host.SetInt(index, SwitchFor(setting, v));
    };
    const auto get = [&](Setting setting) {
        const int32_t index = indexOf[static_cast<size_t>(setting)];
        // Switches read as 0.0 here, which is harmless because ApplySettings compares continuous
        // settings only.
        return index >= 0 && settingInfo(setting).kind == SettingKind::Continuous ? host.GetDouble(index) : 0.0;
    };
    return ApplySettings(options, set, get);
}

} // namespace limiter_tool
