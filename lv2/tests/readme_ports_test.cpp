// The README's table of the LV2 ports gives each control's range and
// default as the settings table has them, the values the generated Turtle
// declares: the page a user reads cannot drift from what the host shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "lv2/port_list.h"

namespace {

using limiter_core::SettingInfo;
using limiter_core::SettingKind;

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// "-60 to 10 dB"; a ratio's unit goes with each number: "10:1 to 20:1".
// A toggle is a "toggle"; a choice lists its values: "0 Transparent, 1 Classic".
std::string RangeCell(const SettingInfo& info) {
    switch (info.kind) {
    case SettingKind::Toggle: return "toggle";
    case SettingKind::Choice: {
        std::string cell;
        for (size_t i = 0; i < info.choices.size(); ++i)
            cell += (i == 0 ? "" : ", ") + std::to_string(i) + " " + std::string(info.choices[i]);
        return cell;
    }
    case SettingKind::Continuous: break;
    }
    const std::string unit(info.unit);
    if (!unit.empty() && unit.front() == ':') return Number(info.minimum) + unit + " to " + Number(info.maximum) + unit;
    return Number(info.minimum) + " to " + Number(info.maximum) + (unit.empty() ? "" : " " + unit);
}

// A toggle's default as "on" or "off", a choice's by its label.
std::string DefaultCell(const SettingInfo& info) {
    if (info.kind == SettingKind::Continuous) return Number(info.defaultValue);
    std::string label(info.choices[static_cast<size_t>(info.defaultValue)]);
    if (info.kind == SettingKind::Toggle)
        for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return label;
}

// The cells of the README's row for a port symbol, or none.
std::vector<std::string> RowOf(const std::string& readme, const std::string& symbol) {
    const std::string start = "\n| `" + symbol + "` |";
    const size_t at = readme.find(start);
    if (at == std::string::npos) return {};
    const std::string row = readme.substr(at + 1, readme.find('\n', at + 1) - at - 1);
    std::vector<std::string> cells;
    for (size_t from = 1; from < row.size();) {
        const size_t to = row.find(" |", from);
        if (to == std::string::npos) break;
        std::string cell = row.substr(from, to - from);
        cells.push_back(cell.substr(cell.find_first_not_of(' ')));
        from = to + 2;
    }
    return cells;
}

TEST(ReadmePortTable, EachControlStatesTheSettingsTablesRangeAndDefault) {
    std::ifstream file(LIMITER_README_PATH);
    ASSERT_TRUE(file) << LIMITER_README_PATH;
    std::stringstream text;
    text << file.rdbuf();
    const std::string readme = text.str();
    for (uint32_t index = 0; index < limiter_lv2::PortCount(1); ++index) {
        const limiter_lv2::Port port = limiter_lv2::PortAt(index, 1);
        if (port.role != limiter_lv2::PortRole::Control) continue;
        const SettingInfo& info = limiter_core::settingInfo(port.setting);
        const std::vector<std::string> cells = RowOf(readme, std::string(info.symbol));
        ASSERT_GE(cells.size(), 3u) << "the README's port table has no row for " << info.symbol;
        EXPECT_EQ(cells[1].substr(0, RangeCell(info).size()), RangeCell(info)) << info.symbol;
        EXPECT_EQ(cells[2], DefaultCell(info)) << info.symbol;
    }
}

} // namespace
