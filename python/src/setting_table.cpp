#include "python/src/setting_table.h"

#include <pybind11/pybind11.h>

#include "core/settings.h"

namespace lookahead_limiter {

const std::vector<SettingEntry>& SettingTable() {
    using K = SettingKind;
    static const std::vector<SettingEntry> table{
        {"threshold", "Threshold", "dB", K::Number, ThresholdBounds.minimum, ThresholdBounds.maximum,
         DefaultThresholdDb, {}, false, "level in dB of full scale above which peaks are limited"},
        {"ratio", "Ratio", ":1", K::Number, RatioBounds.minimum, RatioBounds.maximum, DefaultRatio, {}, false,
         "how far peaks over the threshold are reduced while brickwall is off"},
        {"brickwall", "Brickwall", "", K::Switch, 0.0, 1.0, static_cast<double>(DefaultBrickwall), {}, false,
         "limit to the threshold exactly (on) or by the ratio (off)"},
        {"release", "Release", "ms", K::Number, ReleaseBounds.minimum, ReleaseBounds.maximum, DefaultReleaseMs, {},
         false, "time for the gain to return to unity after the last loud frame"},
        {"lookahead", "Lookahead", "ms", K::Number, LookaheadBounds.minimum, LookaheadBounds.maximum,
         DefaultLookaheadMs, {}, true, "how far ahead the limiter sees peaks coming"},
        {"input_gain", "Input gain", "dB", K::Number, InputGainBounds.minimum, InputGainBounds.maximum,
         DefaultInputGainDb, {}, false, "gain applied before limiting"},
        {"block_time", "Block time", "ms", K::Number, BlockTimeBounds.minimum, BlockTimeBounds.maximum,
         DefaultBlockTimeMs, {}, true, "length of the blocks the limiter judges peaks over (at least two samples)"},
        {"bypass", "Bypass", "", K::Switch, 0.0, 1.0, 0.0, {}, false,
         "pass the audio unchanged (still delayed by the latency)"},
        {"mode", "Gain law", "", K::Choice, 0.0, 1.0, 0.0, {"classic", "transparent"}, true,
         "classic: each loud frame's gain with a linear release; transparent: gains held over low-frequency "
         "cycles and faded in across the lookahead"},
        {"true_peak", "True peak", "", K::Switch, 0.0, 1.0, 0.0, {}, true,
         "judge peaks between the samples (oversampled as ITU-R BS.1770), so the reconstructed signal stays under "
         "the threshold"},
    };
    return table;
}

const SettingEntry& SettingNamed(const std::string& symbol) {
    std::string known;
    for (const SettingEntry& e : SettingTable()) {
        if (e.symbol == symbol) return e;
        known += (known.empty() ? "" : ", ") + e.symbol;
    }
    throw pybind11::value_error("no setting named '" + symbol + "'; the settings are " + known);
}

} // namespace lookahead_limiter
