/*
 * Turns Python values into the numbers the core takes, and the core's values back into Python
 * objects. CheckedSetting branches on the entry's kind: toggles and choices finish inside the
 * switch, while a continuous value leaves it for the number checks below. SettingObject is the
 * inverse. The checks raise TypeError for a wrong type and ValueError for a wrong amount or name.
 */
#include "python/src/setting_values.h"

#include "python/src/setting_table.h"

#include <cmath>
#include <cstdio>

namespace lookahead_limiter {
namespace {

// The rates the meters and filters are made for: telephony up to the
// highest studio rate.
constexpr int LowestSampleRate = 8000;
constexpr int HighestSampleRate = 768000;

std::string TypeOf(const py::handle& value) {
    return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// NumPy's bool is not a subclass of Python's, so both are tested.
bool IsBool(const py::handle& value) {
    return py::isinstance<py::bool_>(value) ||
           py::isinstance(value, py::module_::import("numpy").attr("bool_"));
}

} // namespace

double CheckedSetting(const limiter_core::SettingInfo& info, const py::handle& value, double minimumBlockTimeMs) {
    const std::string symbol(info.symbol), unit(info.unit);
    switch (info.kind) {
    case limiter_core::SettingKind::Toggle:
        if (!IsBool(value)) throw py::type_error(symbol + " is on or off: pass True or False, not " + TypeOf(value));
        return value.cast<bool>() ? 1.0 : 0.0;
    case limiter_core::SettingKind::Choice: {
        std::string names;
        for (size_t i = 0; i < info.choices.size(); ++i) {
            if (py::isinstance<py::str>(value) && value.cast<std::string>() == ChoiceName(info, i))
                return static_cast<double>(i);
            // Collected as the search goes, for the errors below: labels Soft and Hard would read
            // 'soft' or 'hard'.
            names += (names.empty() ? "'" : " or '") + ChoiceName(info, i) + "'";
        }
        if (!py::isinstance<py::str>(value)) throw py::type_error(symbol + " is " + names + ", not " + TypeOf(value));
        throw py::value_error(symbol + " is " + names + ", not '" + value.cast<std::string>() + "'");
    }
    case limiter_core::SettingKind::Continuous:
        break;
    }
    // Python's bool has __float__ too, so without the first test True would pass as 1.0.
    if (IsBool(value) || !py::hasattr(value, "__float__"))
        throw py::type_error(symbol + " is a number in " + unit + ", not " + TypeOf(value));
    // A failed conversion returns -1.0, which may also be a real value; only the pending Python
    // error tells them apart.
    const double v = PyFloat_AsDouble(value.ptr());
    if (PyErr_Occurred()) throw py::error_already_set();
    const double minimum = info.setting == limiter_core::Setting::BlockTime ? minimumBlockTimeMs : info.minimum;
    // Must be tested by itself: both range comparisons below are false for NaN, which would let it
    // through.
    if (std::isnan(v)) throw py::value_error(symbol + " is NaN; give a number in " + unit);
    if (v < minimum || v > info.maximum)
        throw py::value_error(symbol + " = " + Number(v) + " " + unit + " is outside its range, " + Number(minimum) +
                              " to " + Number(info.maximum) + " " + unit);
    return v;
}

// A choice's value must be a valid index, as CheckedSetting returns it; it is not checked again
// here.
py::object SettingObject(const limiter_core::SettingInfo& info, double value) {
    switch (info.kind) {
    case limiter_core::SettingKind::Toggle: return py::bool_(value != 0.0);
    case limiter_core::SettingKind::Choice: return py::str(ChoiceName(info, static_cast<size_t>(value)));
    case limiter_core::SettingKind::Continuous: break;
    }
    return py::float_(value);
}

int CheckedSampleRate(const py::handle& rate) {
    if (IsBool(rate) || !py::hasattr(rate, "__index__"))
        throw py::type_error("sample_rate is a whole number of Hz, not " + TypeOf(rate));
    const py::int_ whole = rate.attr("__index__")();
    // Compared as Python integers, so a number too big for an int gets the range message instead
    // of failing in the cast. 7999 is refused, 8000 accepted.
    const bool inRange = whole >= py::int_(LowestSampleRate) && whole <= py::int_(HighestSampleRate);
    if (!inRange)
        throw py::value_error("sample_rate = " + py::str(py::handle(whole)).cast<std::string>() + " Hz is outside " +
                              std::to_string(LowestSampleRate) + " to " + std::to_string(HighestSampleRate) + " Hz");
    return whole.cast<int>();
}

} // namespace lookahead_limiter
