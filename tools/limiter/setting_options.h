// The render options that stand for the limiter's settings, made from the
// settings table: their names, value names and help, so the help never
// restates a range or default by hand.
#pragma once

#include <string>

#include "core/settings.h"

namespace limiter_tool {

// --threshold, --input-gain: the symbol with hyphens.
std::string OptionFor(limiter_core::Setting setting);
// What the help shows for the value: DB, MS, X.
std::string ValueNameFor(limiter_core::Setting setting);
// The description, range and default.
std::string HelpFor(limiter_core::Setting setting);
// A value as the help and the notes print it: -1, 0.5.
std::string SettingNumber(double value);
// "-60 to 10 dB", "10:1 to 20:1".
std::string RangeOf(limiter_core::Setting setting);

} // namespace limiter_tool
