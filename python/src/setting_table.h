// The core's settings table as the package names them: a keyword argument
// and a property per symbol, choices by their labels in lower case.
#pragma once

#include <string>

#include "core/settings.h"

namespace lookahead_limiter {

// The entry of `symbol`; throws TypeError naming the known ones.
const limiter_core::SettingInfo& SettingNamed(const std::string& symbol);
// The name Python gives value `index` of a choice: its label in lower case.
std::string ChoiceName(const limiter_core::SettingInfo& info, size_t index);

} // namespace lookahead_limiter
