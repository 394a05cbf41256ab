#include "python/src/setting_values.h"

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

bool IsBool(const py::handle& value) {
    return py::isinstance<py::bool_>(value) ||
           py::isinstance(value, py::module_::import("numpy").attr("bool_"));
}

} // namespace

double CheckedSetting(const SettingEntry& e, const py::handle& value, double minimumBlockTimeMs) {
    switch (e.kind) {
    case SettingKind::Switch:
        if (!IsBool(value)) throw py::type_error(e.symbol + " is on or off: pass True or False, not " + TypeOf(value));
        return value.cast<bool>() ? 1.0 : 0.0;
    case SettingKind::Choice: {
        std::string names;
        if (py::isinstance<py::str>(value)) {
            const auto text = value.cast<std::string>();
            for (size_t i = 0; i < e.choices.size(); ++i)
                if (e.choices[i] == text) return static_cast<double>(i);
        }
        for (const std::string& c : e.choices) names += (names.empty() ? "'" : " or '") + c + "'";
        if (!py::isinstance<py::str>(value)) throw py::type_error(e.symbol + " is " + names + ", not " + TypeOf(value));
        throw py::value_error(e.symbol + " is " + names + ", not '" + value.cast<std::string>() + "'");
    }
    case SettingKind::Number:
        break;
    }
    if (IsBool(value) || !(py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value) ||
                           py::hasattr(value, "__float__")))
        throw py::type_error(e.symbol + " is a number in " + e.unit + ", not " + TypeOf(value));
    const double v = PyFloat_AsDouble(value.ptr());
    if (PyErr_Occurred()) throw py::error_already_set();
    const double minimum = e.symbol == "block_time" ? minimumBlockTimeMs : e.minimum;
    if (std::isnan(v)) throw py::value_error(e.symbol + " is NaN; give a number in " + e.unit);
    if (v < minimum || v > e.maximum)
        throw py::value_error(e.symbol + " = " + Number(v) + " " + e.unit + " is outside its range, " + Number(minimum) +
                              " to " + Number(e.maximum) + " " + e.unit);
    return v;
}

py::object SettingObject(const SettingEntry& e, double value) {
    switch (e.kind) {
    case SettingKind::Switch: return py::bool_(value != 0.0);
    case SettingKind::Choice: return py::str(e.choices.at(static_cast<size_t>(value)));
    case SettingKind::Number: break;
    }
    return py::float_(value);
}

int CheckedSampleRate(const py::handle& rate) {
    if (IsBool(rate) || !py::hasattr(rate, "__index__"))
        throw py::type_error("sample_rate is a whole number of Hz, not " + TypeOf(rate));
    const py::int_ whole = rate.attr("__index__")();
    const bool inRange = whole >= py::int_(LowestSampleRate) && whole <= py::int_(HighestSampleRate);
    if (!inRange)
        throw py::value_error("sample_rate = " + py::str(py::handle(whole)).cast<std::string>() + " Hz is outside " +
                              std::to_string(LowestSampleRate) + " to " + std::to_string(HighestSampleRate) + " Hz");
    return whole.cast<int>();
}

} // namespace lookahead_limiter
