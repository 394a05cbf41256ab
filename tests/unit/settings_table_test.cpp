// The table of settings and the one gate every front end sets them
// through: Limiter::set() filters, clamps and tells a real change from a
// value that changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/limiter.h"

namespace {

using limiter_core::FindSetting;
using limiter_core::Limiter;
using limiter_core::Setting;
using limiter_core::settingInfo;
using limiter_core::SettingKind;
using limiter_core::Settings;

constexpr int32_t Rate = 48000;

TEST(SettingsTable, EverySymbolIsUniqueAndFindsItsSetting) {
    std::set<std::string> symbols;
    for (const auto& info : Settings) {
        EXPECT_TRUE(symbols.insert(std::string(info.symbol)).second) << info.symbol;
        EXPECT_EQ(FindSetting(info.symbol), info.setting);
        EXPECT_LE(info.minimum, info.defaultValue) << info.symbol;
        EXPECT_LE(info.defaultValue, info.maximum) << info.symbol;
        if (info.kind != SettingKind::Continuous) {
            EXPECT_EQ(info.choices.size(), static_cast<size_t>(info.maximum - info.minimum + 1)) << info.symbol;
        }
    }
    EXPECT_FALSE(FindSetting("no_such_setting").has_value());
}

// A fresh limiter holds every setting's default, the gain law too: a
// front end that wants another (the module's classic law) sets it.
TEST(SettingsTable, AFreshLimiterHoldsTheDefaults) {
    Limiter l;
    for (const auto& info : Settings) EXPECT_EQ(l.get(info.setting), info.defaultValue) << info.symbol;
    EXPECT_EQ(l.gainLaw(), limiter_core::GainLaw::Transparent);
}

TEST(SettingsTable, SetClampsFiltersAndReportsWhetherAnythingChanged) {
    struct Case {
        Setting setting;
        double value;
        bool changed;
        double stored;
    };
    // In order, on one limiter: each case starts where the one before ended.
    const std::vector<Case> cases = {
        {Setting::Threshold, -1.0, false, -1.0}, // the default again
        {Setting::Threshold, 20.0, true, 10.0},
        {Setting::Threshold, 30.0, false, 10.0}, // past the bound once more
        {Setting::Threshold, NAN, false, 10.0},
        {Setting::Ratio, 5.0, true, 10.0},
        {Setting::Lookahead, 25.0, true, 20.0},
        {Setting::Lookahead, 1e9, false, 20.0},
        {Setting::Lookahead, INFINITY, false, 20.0},
        {Setting::Lookahead, -INFINITY, true, 5.0},
        {Setting::Release, 39.0, true, 40.0},
        {Setting::InputGain, 60.0, true, 50.0},
        {Setting::Brickwall, 0.3, false, 1.0}, // above 0 is on
        {Setting::Brickwall, -1.0, true, 0.0},
        {Setting::Enabled, 0.0, true, 0.0},
        {Setting::Mode, 0.6, true, limiter_core::ClassicMode},
        {Setting::Mode, 7.0, false, limiter_core::ClassicMode},
        {Setting::Mode, 0.4, true, limiter_core::TransparentMode},
        {Setting::TruePeak, 1.0, true, 1.0},
        {Setting::BlockTime, 0.0, true, 2000.0 * 1.0 / Rate}, // two samples at the rate
        {Setting::BlockTime, 150.0, true, 100.0},
    };
    Limiter l;
    l.setSampleRate(Rate);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(settingInfo(c.setting).symbol) + " " + std::to_string(c.value));
        EXPECT_EQ(l.set(c.setting, c.value), c.changed);
        EXPECT_NEAR(l.get(c.setting), c.stored, 1e-12);
    }
}

// While streaming, a lookahead that stays at its bound keeps the queue: the
// audio goes on, where a restart would send silence for the lookahead.
TEST(SettingsTable, ALookaheadThatStaysAtItsBoundKeepsTheAudioGoing) {
    Limiter l;
    l.setSampleRate(Rate);
    l.setFullScale(1.0);
    l.set(Setting::Lookahead, 30.0);
    l.prepare(Rate, limiter_core::FullReservation(1));
    const int32_t n = 4 * l.latencySamples();
    std::vector<double> in(static_cast<size_t>(n), 0.25), out(in.size());
    const double* from = in.data();
    double* to = out.data();
    l.process(&from, &to, n);
    EXPECT_FALSE(l.set(Setting::Lookahead, 40.0));
    l.process(&from, &to, n);
    for (double v : out) ASSERT_NEAR(v, 0.25, 1e-12);
}

// The rate, the block time and the lookahead depend on each other; a
// front end may set them in any order and get the same limiter.
TEST(SettingsTable, TheRateBlockTimeAndLookaheadMayArriveInAnyOrder) {
    for (const double blockTime : {0.0, 0.5, 3.0}) {
        Limiter rateFirst, rateLast;
        rateFirst.setSampleRate(Rate);
        rateFirst.set(Setting::BlockTime, blockTime);
        rateFirst.set(Setting::Lookahead, 10.0);
        rateFirst.prepare(Rate, limiter_core::Reservation{});
        rateLast.set(Setting::Lookahead, 10.0);
        rateLast.set(Setting::BlockTime, blockTime);
        rateLast.prepare(Rate, limiter_core::Reservation{});
        EXPECT_EQ(rateLast.get(Setting::BlockTime), rateFirst.get(Setting::BlockTime)) << blockTime;
        EXPECT_EQ(rateLast.latencySamples(), rateFirst.latencySamples()) << blockTime;
    }
}
} // namespace
