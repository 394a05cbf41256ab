/*
 * Looks up a settings entry by its symbol, raising a TypeError that lists every known symbol on a
 * miss, and lowercases choice labels for Python.
 */
#include "python/src/setting_table.h"

#include <pybind11/pybind11.h>

#include <cctype>

namespace lookahead_limiter {

const limiter_core::SettingInfo& SettingNamed(const std::string& symbol) {
    if (const auto setting = limiter_core::FindSetting(symbol)) return limiter_core::settingInfo(*setting);
    std::string known;
    for (const limiter_core::SettingInfo& info : limiter_core::Settings)
        known += (known.empty() ? "" : ", ") + std::string(info.symbol);
    throw pybind11::type_error("no setting named '" + symbol + "'; the settings are " + known);
}

std::string ChoiceName(const limiter_core::SettingInfo& info, size_t index) {
    std::string name(info.choices[index]);
    // tolower is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the inner cast.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

} // namespace lookahead_limiter
