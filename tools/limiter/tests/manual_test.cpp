// The README's manual states each setting's range and default in the words
// --help prints from the settings table, so neither can drift from the
// limiter.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/settings.h"
#include "tools/limiter/setting_options.h"

namespace {

TEST(Manual, EachSettingOptionReadsAsTheHelpPrintsIt) {
    std::ifstream readme(LIMITER_README_PATH);
    ASSERT_TRUE(readme) << LIMITER_README_PATH;
    std::stringstream text;
    text << readme.rdbuf();
    for (const limiter_core::SettingInfo& info : limiter_core::Settings) {
        if (info.kind != limiter_core::SettingKind::Continuous && info.setting != limiter_core::Setting::Brickwall)
            continue; // the flags and the route choices have words of their own
        const std::string value =
            info.kind == limiter_core::SettingKind::Continuous ? limiter_tool::ValueNameFor(info.setting) : "on|off";
        const std::string entry =
            "`" + limiter_tool::OptionFor(info.setting) + " " + value + "`\n: " + limiter_tool::HelpFor(info.setting);
        EXPECT_NE(text.str().find(entry), std::string::npos) << "the manual lacks:\n" << entry;
    }
}

} // namespace
