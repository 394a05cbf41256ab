// What a command line asks for, after parsing and before anything runs.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "core/limiter.h"
#include "tools/limiter/levels.h"
#include "refhost/pin_stream.h"

namespace limiter_tool {

// Values for the limiter's settings, by the settings table, as given: an
// absent value keeps the setting's default, and the limiter clamps. The
// gain law and the true-peak detector are the render's own choices below
// (they decide the route), not these.
struct EffectOptions {
    std::array<std::optional<double>, limiter_core::SettingCount> values;

    std::optional<double>& operator[](limiter_core::Setting s) { return values[static_cast<size_t>(s)]; }
    const std::optional<double>& operator[](limiter_core::Setting s) const { return values[static_cast<size_t>(s)]; }
    // Enabled at 0.
    bool bypass() const { return values[static_cast<size_t>(limiter_core::Setting::Enabled)] == 0.0; }
};

// How the tool plays host: buffer length, pin sample format and the
// sample resolution it reports when an instance is created.
struct StreamOptions {
    int32_t hostBlock = 512;
    int32_t pinFormat = refhost::PinFloat64;
    int32_t resolutionBits = 16;
};

struct RenderOptions {
    std::string input;
    std::string output;
    // OUTPUT's container by name (--type); empty: by OUTPUT's extension.
    std::string outputType;
    // The module route: the effect module at modulePath, one instance per
    // channel, driven through the host simulation of `stream`. Otherwise
    // the limiter runs in this process.
    bool useModule = false;
    std::string modulePath;
    // One limiter per channel instead of one gain for all channels.
    bool unlinked = false;
    // The gain law in this process. The module has the classic law only,
    // so the module route takes that; unset means transparent in this
    // process.
    std::optional<limiter_core::GainLaw> gainLaw;
    // The limiter judges inter-sample (true) peaks, not samples: the
    // threshold holds for the reconstructed signal. In-process only: the
    // module route judges samples, as --sample-peak asks.
    bool truePeak = true;
    std::string plotPath; // empty: no plot
    EffectOptions effect;
    StreamOptions stream;
    bool keepLatency = false;
    bool quiet = false;
    // The levels before and after and the gain reduction, for the
    // summary; without them the render measures only what the plot needs.
    bool measureLevels = true;
    // The input's levels, measured already (a loudness search's first
    // pass measures them for the passes after it): the render takes them
    // as they are and does not measure the input again.
    std::optional<Levels> inputLevels;
    // The notes about the settings (clamped values, pin limits) were given
    // already, by an earlier pass or file: they are not repeated.
    bool notesGiven = false;
    // Shared by the renders of a batch, whose settings are the same: the
    // first render to reach its notes about them gives them, the others
    // do not (a file that fails before that point gives none). Warnings
    // about one file's contents are given by each.
    std::atomic<bool>* settingsNotesTaken = nullptr;
    // Render to this integrated loudness: the input gain is what reaches
    // it (loudness_target.h); effect.inputGainDb is then left unset.
    std::optional<double> loudnessLufs;
    // Which pass this is of a render done in several (--loudness): later
    // passes repeat no warning about the input, and the progress bar names
    // them.
    int pass = 1;
};

struct DemoOptions {
    std::string directory = "limiter-demo";
    bool useModule = false;
    std::string modulePath;
    bool quiet = false;
};

struct InfoOptions {
    std::string modulePath;
};

// The module built alongside the tool, unless --module names another.
std::string DefaultModulePath();

} // namespace limiter_tool
