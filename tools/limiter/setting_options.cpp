/*
 * Builds the command-line text for a setting (option name, value name, range, help sentence) from
 * its row in the core's settings table. Each call looks the row up afresh and no state is kept.
 * HelpFor draws on RangeOf, and both print numbers through SettingNumber, so ranges and defaults
 * read alike.
 */
#include "tools/limiter/setting_options.h"

#include <cctype>
#include <cstdio>

namespace limiter_tool {

using limiter_core::settingInfo;
using limiter_core::SettingKind;

std::string OptionFor(limiter_core::Setting setting) {
    std::string name = "--";
    for (char c : settingInfo(setting).symbol) name += c == '_' ? '-' : c;
    return name;
}

std::string ValueNameFor(limiter_core::Setting setting) {
    const std::string_view unit = settingInfo(setting).unit;
    // A ratio has no unit letters to show, so it gets X; dB becomes DB, and an empty unit falls
    // back to N.
    if (unit == ":1") return "X";
    std::string name;
    for (char c : unit) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name.empty() ? "N" : name;
}

std::string SettingNumber(double value) {
    char text[64];
    // Six significant digits without trailing zeros: -1.0 prints as -1.
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string RangeOf(limiter_core::Setting setting) {
    const limiter_core::SettingInfo& info = settingInfo(setting);
    if (info.unit == ":1") return SettingNumber(info.minimum) + ":1 to " + SettingNumber(info.maximum) + ":1";
    std::string range = SettingNumber(info.minimum) + " to " + SettingNumber(info.maximum);
    if (!info.unit.empty()) range += " " + std::string(info.unit);
    return range;
}

namespace {

std::string Lower(std::string_view text) {
    std::string out;
    for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string HelpFor(limiter_core::Setting setting) {
    const limiter_core::SettingInfo& info = settingInfo(setting);
    std::string help = std::string(info.description) + " ";
    // The other kinds hold their default as an index into choices: 1.0 picks the second, so it
    // must stay within the list.
    if (info.kind == SettingKind::Continuous)
        help += RangeOf(setting) + ", default " + SettingNumber(info.defaultValue) + ".";
    else
        help += "Default " + Lower(info.choices[static_cast<size_t>(info.defaultValue)]) + ".";
    return help;
}

} // namespace limiter_tool
