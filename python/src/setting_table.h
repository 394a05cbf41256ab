// The settings the package offers, each once: the symbol a keyword argument
// and a property are named by, its unit, range and default, for the
// validation and for the docstrings help() shows.
#pragma once

#include <string>
#include <vector>

namespace lookahead_limiter {

enum class SettingKind { Number, Switch, Choice };

struct SettingEntry {
    std::string symbol;
    std::string label;
    std::string unit; // empty for switches and choices
    SettingKind kind = SettingKind::Number;
    double minimum = 0.0;
    double maximum = 0.0;
    double defaultValue = 0.0; // a switch's 0 or 1, a choice's index
    std::vector<std::string> choices;
    // A change drops the audio the limiter holds (it restarts its queue).
    bool restartsQueue = false;
    std::string description;
};

const std::vector<SettingEntry>& SettingTable();
// The entry of `symbol`; throws pybind11::value_error naming the known ones.
const SettingEntry& SettingNamed(const std::string& symbol);

} // namespace lookahead_limiter
