// A Python value for a setting, checked against its table entry: a number
// in its range, a toggle's bool, a choice's name. Out of range, NaN, or of
// the wrong type is an error in the user's terms, never a silent clamp.
#pragma once

#include <pybind11/pybind11.h>

#include "core/settings.h"

namespace lookahead_limiter {

namespace py = pybind11;

// The value as the table holds it (a toggle's 0 or 1, a choice's index).
// The block time's lower end is the rate's: `minimumBlockTimeMs` stands in
// for the table's minimum there.
double CheckedSetting(const limiter_core::SettingInfo& info, const py::handle& value, double minimumBlockTimeMs);
// The value back as Python shows it (bool, float, the choice's name).
py::object SettingObject(const limiter_core::SettingInfo& info, double value);

// A sample rate as an int from 8 kHz to 768 kHz.
int CheckedSampleRate(const py::handle& rate);

} // namespace lookahead_limiter
