// A Python value for a setting, checked against its entry: a number in its
// range, a switch's bool, a choice's name. Out of range, NaN, or of the
// wrong type is an error in the user's terms, never a silent clamp.
#pragma once

#include <pybind11/pybind11.h>

#include "python/src/setting_table.h"

namespace lookahead_limiter {

namespace py = pybind11;

// The value as a number (a switch's 0 or 1, a choice's index). The block
// time's lower end is the rate's: `minimumBlockTimeMs` stands in for the
// table's minimum there.
double CheckedSetting(const SettingEntry& entry, const py::handle& value, double minimumBlockTimeMs);
// The number back as Python shows it (bool, float, the choice's name).
py::object SettingObject(const SettingEntry& entry, double value);

// A sample rate as an int from 8 kHz to 768 kHz.
int CheckedSampleRate(const py::handle& rate);

} // namespace lookahead_limiter
