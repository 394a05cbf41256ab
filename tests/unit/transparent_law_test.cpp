// The transparent gain law through the core's public API: what it keeps of
// the classic law (ceiling, latency, ratio) and what it is for (a steady
// gain on low tones, no ducking well ahead of a hit, a release no faster
// than the setting), on fixtures of a second or less.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/case_series.h"
#include "analysis/gain_curve.h"
#include "analysis/moving_signals.h"
#include "analysis/moving_variants.h"
#include "analysis/program_fixtures.h"
#include "analysis/sine_fit.h"
#include "analysis/smooth_tone_fit.h"
#include "analysis/test_signals.h"
#include "analysis/worst_window.h"
#include "core/limiter.h"
#include "tools/limiter/loudness_meter.h"
#include "truepeak/true_peak_interpolator.h"

namespace {

using limiter_core::GainLaw;
using limiter_core::Limiter;

constexpr int32_t Rate = 48000;
constexpr int32_t HostBuffer = 480;

struct Settings {
    double lookaheadMs = DefaultOf(limiter_core::Setting::Lookahead);
    double blockTimeMs = DefaultOf(limiter_core::Setting::BlockTime);
    bool brickwall = true;
    double ratio = DefaultOf(limiter_core::Setting::Ratio);
    bool truePeak = false;
};

// Every channel of `in` through a limiter at the comparison's ceiling and
// release, then the latency in silence so that every sample comes out;
// out[c][i] is in[c][i] limited.
std::vector<std::vector<double>> Render(const std::vector<std::vector<double>>& in, GainLaw law,
                                        const Settings& s = {}) {
    Limiter l;
    // First: the block time's lower bound follows the rate.
    l.setSampleRate(Rate);
    l.setThresholdDb(analysis::CeilingDb);
    l.setReleaseMs(analysis::ReleaseMs);
    l.setLookaheadMs(s.lookaheadMs);
    l.setBlockTimeMs(s.blockTimeMs);
    l.setBrickwall(s.brickwall);
    l.setRatio(s.ratio);
    l.setTruePeak(s.truePeak);
    l.setGainLaw(law);
    const int32_t channels = static_cast<int32_t>(in.size());
    l.prepare(Rate, limiter_core::Reservation{channels});
    const size_t latency = static_cast<size_t>(l.latencySamples());
    const size_t length = in[0].size() + latency;
    std::vector<std::vector<double>> padded = in, out(in.size(), std::vector<double>(length));
    for (auto& p : padded) p.resize(length, 0.0);
    for (size_t at = 0; at < length; at += HostBuffer) {
        const size_t n = std::min<size_t>(HostBuffer, length - at);
        std::vector<const double*> ip;
        std::vector<double*> op;
        for (int32_t c = 0; c < channels; ++c) {
            ip.push_back(padded[c].data() + at);
            op.push_back(out[c].data() + at);
        }
        l.process(ip.data(), op.data(), static_cast<int32_t>(n));
    }
    for (auto& o : out) o.erase(o.begin(), o.begin() + static_cast<std::ptrdiff_t>(latency));
    return out;
}

std::vector<double> RenderMono(const std::vector<double>& in, GainLaw law, const Settings& s = {}) {
    return Render({in}, law, s)[0];
}

double Ceiling() { return analysis::DbToAmplitude(analysis::CeilingDb); }

std::vector<double> Noise(size_t n, double amplitude) {
    std::vector<double> v(n);
    uint32_t state = 12345;
    for (double& x : v) {
        state = state * 1664525u + 1013904223u;
        x = amplitude * (static_cast<double>(state >> 8) / 8388608.0 - 1.0);
    }
    return v;
}

// Hits of a low drum with a click, decaying, over a bed: the kind of
// material where a gain law that lets the gain rise inside a frame or
// between frames would let a sample over.
std::vector<double> Hits(size_t n) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / Rate;
        const double since = std::fmod(t, 0.15);
        v[i] = 0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
               2.5 * std::exp(-since / 0.03) *
                   (std::sin(2 * std::numbers::pi * 55 * since) + 0.5 * std::sin(2 * std::numbers::pi * 2900 * since));
    }
    return v;
}

// A 45 Hz note 12 dB over that decays by 60 dB/s for 0.1 s and then holds
// its level, still over: a gain that follows the decay runs on past the
// crest where the decay stops.
std::vector<double> DecayThenHold(size_t n) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / Rate;
        const double db = analysis::CeilingDb + 12.0 - 60.0 * std::min(t, 0.1);
        v[i] = analysis::DbToAmplitude(db) * std::sin(2 * std::numbers::pi * 45.0 * t);
    }
    return v;
}

struct CeilingCase {
    const char* name;
    std::vector<double> signal;
    Settings settings;
};

TEST(TransparentLaw, HoldsTheCeilingInBrickwallMode) {
    const size_t n = Rate / 2;
    const std::vector<CeilingCase> cases = {
        {"50 Hz sine 6 dB over", analysis::SineOverCeiling(Rate, 50.0, 0.5), {}},
        {"5 kHz sine 6 dB over", analysis::SineOverCeiling(Rate, 5000.0, 0.5), {}},
        {"drum burst", analysis::DrumBurst(Rate), {}},
        {"noise 20 dB over", Noise(n, 10.0), {}},
        {"50 Hz swell", analysis::Swell(Rate, 50.0, 0.0), {}},
        {"100 Hz swell", analysis::Swell(Rate, 100.0, 1.0), {}},
        {"45 Hz note decaying", analysis::Decaying(Rate, {45.0, 12.0, 60.0}, 0.5), {}},
        {"45 Hz note decaying, then held", DecayThenHold(n), {}},
        {"hits, shortest lookahead",
         Hits(n),
         {BoundsOf(limiter_core::Setting::Lookahead).minimum, DefaultOf(limiter_core::Setting::BlockTime)}},
        {"hits, longest lookahead",
         Hits(n),
         {BoundsOf(limiter_core::Setting::Lookahead).maximum, DefaultOf(limiter_core::Setting::BlockTime)}},
        {"hits, 1 ms blocks", Hits(n), {DefaultOf(limiter_core::Setting::Lookahead), 1.0}},
        {"hits, 5 ms blocks", Hits(n), {DefaultOf(limiter_core::Setting::Lookahead), 5.0}},
    };
    for (const CeilingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> out = RenderMono(c.signal, GainLaw::Transparent, c.settings);
        double peak = 0.0;
        for (double v : out) peak = std::max(peak, std::fabs(v));
        EXPECT_LE(peak, Ceiling() * (1.0 + 1e-12));
        EXPECT_GT(peak, Ceiling() * 0.9) << "the limiter is not merely silent";
    }
}

TEST(TransparentLaw, LinksTheChannelsUnderOneCeiling) {
    // A loud left and a quiet right: one gain for both, so the right
    // channel is reduced exactly as much as the left.
    const std::vector<double> left = Hits(Rate / 4);
    std::vector<double> right(left.size());
    for (size_t i = 0; i < right.size(); ++i) right[i] = 0.01 * std::sin(2 * std::numbers::pi * 1000.0 * i / Rate);
    const auto out = Render({left, right}, GainLaw::Transparent);
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_LE(std::fabs(out[0][i]), Ceiling() * (1.0 + 1e-12)) << i;
        if (std::fabs(left[i]) > 0.1 && std::fabs(right[i]) > 1e-3) {
            ASSERT_NEAR(out[0][i] / left[i], out[1][i] / right[i], 1e-9) << i;
        }
    }
}

TEST(TransparentLaw, APartnerWithoutAToneLeavesAChannelAsInMono) {
    // Linked channels share one gain, but a partner that never changes sign
    // (silent, or a constant) has no cycle for the hold to keep whole, and
    // nothing that rises towards a hit or carries a bed under it for the
    // lead and the fade to read: the other channel must come out as it does
    // alone, at any constant under the ceiling. An identical partner asks
    // for exactly what the channel asks for alone. Both fixtures have low
    // notes and hits, where the hold and the lead decide the gain; the hits
    // start at several places in the block.
    struct Partner {
        const char* name;
        double dc;
        bool identical;
    };
    const Partner partners[] = {{"silent", 0.0, false},      {"DC 0.05", 0.05, false},  {"DC -0.05", -0.05, false},
                                {"DC 0.2", 0.2, false},      {"DC 0.5", 0.5, false},    {"DC -0.5", -0.5, false},
                                {"DC 0.85", 0.85, false},    {"identical", 0.0, true}};
    constexpr size_t Delays[] = {0, 37, 61};
    std::vector<std::vector<double>> materials;
    for (size_t delay : Delays) {
        std::vector<double> hits(delay, 0.0);
        const std::vector<double> h = Hits(Rate / 2);
        hits.insert(hits.end(), h.begin(), h.end());
        materials.push_back(hits);
    }
    materials.push_back(analysis::DenseMix(Rate, 1.0));
    for (const std::vector<double>& material : materials) {
        const std::vector<double> mono = RenderMono(material, GainLaw::Transparent);
        for (const Partner& p : partners) {
            SCOPED_TRACE(p.name);
            const std::vector<double> partner = p.identical ? material : std::vector<double>(material.size(), p.dc);
            const auto out = Render({material, partner}, GainLaw::Transparent);
            size_t differing = 0;
            for (size_t i = 0; i < mono.size(); ++i) differing += out[0][i] != mono[i];
            EXPECT_EQ(differing, 0u);
        }
    }
}

TEST(TransparentLaw, ReadsALowToneAlikeWhateverTheBlockLength) {
    // The hold is as long as the tone's half cycle, read from the signs of
    // the low-passed signal every 16 samples, whose spacing must run on
    // across blocks of any length, and counted in samples. A 100 Hz tone
    // 6 dB over, then 20 dB under the ceiling: the gain starts back up one
    // hold after the loud part, wherever the blocks fall. Blocks of 2 to 7
    // samples against 4: a spacing that restarts in every block, counted
    // by the samples looked at, reads a half cycle several times too long.
    // The signs are read on a grid of 16 samples, and the hold is whole
    // frames: within 1.25 ms.
    constexpr double Hz = 100.0;
    const size_t loud = Rate / 10, length = Rate / 4;
    std::vector<double> in(length);
    const double overAmplitude = analysis::DbToAmplitude(analysis::CeilingDb + analysis::OverCeilingDb);
    const double underAmplitude = analysis::DbToAmplitude(analysis::CeilingDb - 20.0);
    for (size_t i = 0; i < length; ++i)
        in[i] = (i < loud ? overAmplitude : underAmplitude) * std::sin(2 * std::numbers::pi * Hz * i / Rate);
    // Where the gain first rises 0.1 dB above the loud part's.
    auto riseSample = [&](int32_t blockLength) {
        Settings s;
        s.blockTimeMs = (blockLength + 0.5) / Rate * 1000.0;
        const std::vector<double> g = analysis::GainCurve(in, RenderMono(in, GainLaw::Transparent, s), 0, 1e-2);
        const size_t crest = loud / 2 + static_cast<size_t>(Rate / (4 * Hz));
        const double risen = g[crest] * analysis::DbToAmplitude(0.1);
        for (size_t i = crest; i < length; ++i)
            if (!std::isnan(g[i]) && g[i] > risen) return static_cast<double>(i);
        return static_cast<double>(length);
    };
    const double reference = riseSample(4);
    EXPECT_LT(reference, static_cast<double>(loud) + Rate * 0.02) << "the gain comes back within the test";
    const double toleranceSamples = Rate * 1.25e-3;
    for (int32_t blockLength : {2, 3, 5, 6, 7}) {
        SCOPED_TRACE(blockLength);
        EXPECT_NEAR(riseSample(blockLength), reference, toleranceSamples);
    }
}

TEST(TransparentLaw, HasTheClassicLatency) {
    const Settings table[] = {{},
                              {BoundsOf(limiter_core::Setting::Lookahead).minimum, 1.0},
                              {BoundsOf(limiter_core::Setting::Lookahead).maximum, 5.0},
                              {7.0, 3.0}};
    for (const Settings& s : table) {
        SCOPED_TRACE(s.lookaheadMs);
        Limiter classic, transparent;
        for (Limiter* l : {&classic, &transparent}) {
            l->setSampleRate(Rate);
            l->setLookaheadMs(s.lookaheadMs);
            l->setBlockTimeMs(s.blockTimeMs);
        }
        transparent.setGainLaw(GainLaw::Transparent);
        classic.prepare(Rate, {});
        transparent.prepare(Rate, {});
        EXPECT_EQ(transparent.latencySamples(), classic.latencySamples());

        // An impulse under the threshold comes out latencySamples() later,
        // whole.
        std::vector<double> in(static_cast<size_t>(transparent.latencySamples()) + 100, 0.0), out(in.size());
        in[10] = 0.5;
        const double* ip[] = {in.data()};
        double* op[] = {out.data()};
        transparent.process(ip, op, static_cast<int32_t>(in.size()));
        EXPECT_EQ(out[10 + static_cast<size_t>(transparent.latencySamples())], 0.5);
    }
}

TEST(TransparentLaw, KeepsTheRatioModeLevel) {
    // A steady 1 kHz tone 6 dB over: both laws settle at the threshold plus
    // the excess over the ratio.
    const std::vector<double> in = analysis::SineOverCeiling(Rate, 1000.0, 0.5);
    Settings ratio;
    ratio.brickwall = false;
    const size_t begin = Rate / 4, end = begin + Rate / 5;
    const double expectedDb = analysis::CeilingDb + analysis::OverCeilingDb / DefaultOf(limiter_core::Setting::Ratio);
    for (GainLaw law : {GainLaw::Classic, GainLaw::Transparent}) {
        const std::vector<double> out = RenderMono(in, law, ratio);
        const double amplitude = analysis::FitHarmonics(out, begin, end, Rate, 1000.0, 1).amplitude[0];
        EXPECT_NEAR(20.0 * std::log10(amplitude), expectedDb, 1e-6);
    }
}

TEST(TransparentLaw, LeavesSteadyTonesUndistorted) {
    // Half a second of each tone 6 dB over, measured over its last 0.2 s:
    // the classic law fails the low tones by far (about -23 dB at 50 Hz).
    struct Case {
        double hz, boundDb;
    };
    // 25 Hz: the lowest tone whose crests the hold still spans.
    const Case cases[] = {{25.0, -80.0}, {50.0, -80.0}, {100.0, -80.0}, {1000.0, -120.0}, {5000.0, -120.0}};
    const size_t begin = 3 * Rate / 10, end = begin + Rate / 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        const std::vector<double> out = RenderMono(analysis::SineOverCeiling(Rate, c.hz, 0.5), GainLaw::Transparent);
        EXPECT_LE(analysis::ThdPlusNoiseDb(out, begin, end, Rate, c.hz), c.boundDb);
    }
    const std::vector<double> tone = RenderMono(analysis::SineOverCeiling(Rate, 1000.0, 0.5), GainLaw::Transparent);
    EXPECT_LE(analysis::AmplitudeRippleDb(tone, begin, end, Rate, 1000.0), 0.01);
    // Judged by the true peak, a steady tone's frames are met by the
    // detector's points, not now and then by its samples, which miss the
    // crest by a little more or less from frame to frame.
    Settings truePeak;
    truePeak.truePeak = true;
    for (double hz : {63.0, 440.0, 630.0, 1000.0}) {
        SCOPED_TRACE(std::to_string(hz) + " Hz, true peak");
        const std::vector<double> out = RenderMono(analysis::SineOverCeiling(Rate, hz, 1.5), GainLaw::Transparent, truePeak);
        EXPECT_LE(analysis::ThdPlusNoiseDb(out, Rate, Rate + Rate / 5, Rate, hz), -100.0);
    }
}

TEST(TransparentLaw, MeetsADrumHitWithoutDuckingAheadOrDistortingIt) {
    // The drum test, with the hit moved across one 2 ms block in steps of
    // 8 samples: where the blocks fall must not matter.
    const std::vector<double> drum = analysis::DrumBurst(Rate);
    const size_t block = static_cast<size_t>(DefaultOf(limiter_core::Setting::BlockTime) / 1000.0 * Rate);
    // The classic law's recovery varies with the alignment (its release
    // starts from the last loud frame's gain, however shallow); the bound is
    // its figure on the test as it stands.
    const double classicRecoveryMs =
        analysis::MeasureDrum(drum, RenderMono(drum, GainLaw::Classic), 0, Rate).recoveryMs;
    for (size_t shift = 0; shift < block; shift += 8) {
        SCOPED_TRACE(shift);
        // Delayed by `shift` samples of probe; the renders are cut back by
        // as much, so the hit is where the measurement expects it.
        std::vector<double> in(shift, analysis::DrumProbe);
        in.insert(in.end(), drum.begin(), drum.end());
        auto aligned = [&](std::vector<double> v) {
            v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(shift));
            return v;
        };
        const std::vector<double> out = aligned(RenderMono(in, GainLaw::Transparent));
        const analysis::DrumFigures t = analysis::MeasureDrum(drum, out, 0, Rate);
        EXPECT_LE(t.preDuckDb, 0.5);
        EXPECT_LE(t.h3Db, -85.0);
        EXPECT_LE(t.recoveryMs, classicRecoveryMs);
        // The hit itself is limited: it reaches the ceiling.
        double peak = 0.0;
        for (double v : out) peak = std::max(peak, std::fabs(v));
        EXPECT_NEAR(peak, Ceiling(), Ceiling() * 1e-3);
    }
}

TEST(TransparentLaw, FollowsADecayingNoteWithoutASawtooth) {
    // A low note that starts over the ceiling and decays asks for a gain
    // that rises with its envelope. Held over each half cycle and then
    // lifted to the next crest's, the gain is a sawtooth at twice the
    // note's frequency (about -36 dB THD+N at 45 Hz, 60 dB/s); following
    // the envelope it rises smoothly. Measured once the slope has been read
    // (from 60 ms into the note), by what a fit of the note with a smoothly
    // moving amplitude leaves, at several phases of the note.
    struct Case {
        analysis::DecayingNote note;
        double boundDb;
    };
    const Case cases[] = {{{45.0, 12.0, 60.0}, -58.0}, {{55.0, 18.0, 15.0}, -78.0}, {{30.0, 18.0, 100.0}, -56.0}};
    constexpr int Phases = 3;
    const size_t settled = analysis::NoteStartSample(Rate) + Rate * 6 / 100;
    const size_t window = Rate * 15 / 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note.hz);
        const size_t end = std::min(analysis::NoteOverEndSample(Rate, c.note), settled + window);
        for (int p = 0; p < Phases; ++p) {
            SCOPED_TRACE(p);
            const std::vector<double> in = analysis::Decaying(Rate, c.note, 2.0 * std::numbers::pi * p / Phases);
            const std::vector<double> out = RenderMono(in, GainLaw::Transparent);
            EXPECT_LE(analysis::SmoothThdPlusNoiseDb(out, settled, end, Rate, {c.note.hz}), c.boundDb);
            double peak = 0.0;
            for (double v : out) peak = std::max(peak, std::fabs(v));
            EXPECT_LE(peak, Ceiling() * (1.0 + 1e-12));
        }
    }
}

TEST(TransparentLaw, FollowsANoteFromItsFirstCrestAfterSilence) {
    // A low note that rises into its first crest out of silence (faded in
    // over 2 ms, as a plucked note) asks for less reduction in its first
    // frames than at the crest after: read as an envelope, that would lower
    // the gain along the note's first half cycle and then let it jump back.
    // Over two cycles from 10 ms into the note, what a fit of the note with
    // a smoothly moving amplitude leaves, from either crest (-59 dB; -49
    // from the negative crest where the gain follows the first frames).
    constexpr analysis::DecayingNote Note{45.0, 12.0, 60.0};
    constexpr double OnsetMs = 2.0, FromMs = 10.0, HopMs = 5.0, Cycles = 2.0;
    constexpr double BoundDb = -55.0;
    const size_t from = analysis::NoteStartSample(Rate) + static_cast<size_t>(FromMs / 1000.0 * Rate);
    const size_t window = static_cast<size_t>(Cycles * Rate / Note.hz);
    const size_t hop = static_cast<size_t>(HopMs / 1000.0 * Rate);
    for (double phase : {std::numbers::pi / 2, 3 * std::numbers::pi / 2}) {
        SCOPED_TRACE(phase);
        const std::vector<double> in = analysis::DecayingWithOnset(Rate, Note, phase, OnsetMs);
        const std::vector<double> out = RenderMono(in, GainLaw::Transparent);
        double worst = -1000.0;
        for (size_t at = from; at + window <= analysis::NoteOverEndSample(Rate, Note); at += hop)
            worst = std::max(worst, analysis::SmoothThdPlusNoiseDb(out, at, at + window, Rate, {Note.hz}));
        EXPECT_LE(worst, BoundDb);
    }
}

TEST(TransparentLaw, FollowsANoteFromItsSecondCrestAtEveryPhase) {
    // A low note that starts at once out of silence has no half cycle read
    // until it has changed sign twice, but its crests already show the
    // envelope: the gain follows it from the second crest on instead of
    // holding the first crest's gain and then catching up (-42 dB at 45
    // Hz), whichever sign it starts with and wherever it falls against the
    // blocks. Over two cycles from 10 ms into the note, what a fit of the
    // note with a smoothly moving amplitude leaves.
    struct Case {
        analysis::DecayingNote note;
        double boundDb;
    };
    const Case cases[] = {{{45.0, 12.0, 60.0}, -50.0}, {{55.0, 12.0, 30.0}, -62.0}};
    struct Start {
        double phase;
        size_t offset;
    };
    constexpr Start Starts[] = {{0.0, 0}, {std::numbers::pi / 2, 29}, {std::numbers::pi, 61}, {3 * std::numbers::pi / 2, 83}};
    constexpr double FromMs = 10.0, HopMs = 5.0, Cycles = 2.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note.hz);
        for (const Start& s : Starts) {
            SCOPED_TRACE(s.phase);
            std::vector<double> in(s.offset, 0.0);
            const std::vector<double> note = analysis::Decaying(Rate, c.note, s.phase);
            in.insert(in.end(), note.begin(), note.end());
            const std::vector<double> out = RenderMono(in, GainLaw::Transparent);
            const size_t start = s.offset + analysis::NoteStartSample(Rate);
            const double worst = analysis::WorstWindowThdDb(
                out, start + static_cast<size_t>(FromMs / 1000.0 * Rate),
                s.offset + analysis::NoteOverEndSample(Rate, c.note), Rate, {c.note.hz},
                static_cast<size_t>(std::ceil(Cycles * Rate / c.note.hz)), static_cast<size_t>(HopMs / 1000.0 * Rate), 2);
            EXPECT_LE(worst, c.boundDb);
        }
    }
}

TEST(TransparentLaw, CatchesUpWithANoteWhoseFirstCrestLayInItsOnset) {
    // A low note faded in over 2 ms has its first crest in the onset, lower
    // than the note: the slope read from it to the second is too shallow,
    // and the gain falls behind the envelope until the third crest shows
    // it. The frames before that crest then rise to it along the
    // lookahead, not in one step at its end (a step of about 1 dB at 38
    // Hz, 100 dB/s: -31 dB). Over two cycles from 10 ms into the note, what
    // a fit of the note with a smoothly moving amplitude leaves.
    constexpr analysis::DecayingNote Note{38.0, 12.0, 100.0};
    constexpr double OnsetMs = 2.0, FromMs = 10.0, HopMs = 5.0, Cycles = 2.0;
    constexpr double BoundDb = -37.0;
    struct Start {
        double phase;
        size_t offset;
    };
    constexpr Start Starts[] = {{std::numbers::pi / 2, 29}, {3 * std::numbers::pi / 2, 0}, {3 * std::numbers::pi / 2, 61}};
    for (const Start& s : Starts) {
        SCOPED_TRACE(s.phase);
        std::vector<double> in(s.offset, 0.0);
        const std::vector<double> note = analysis::DecayingWithOnset(Rate, Note, s.phase, OnsetMs);
        in.insert(in.end(), note.begin(), note.end());
        const std::vector<double> out = RenderMono(in, GainLaw::Transparent);
        const double worst = analysis::WorstWindowThdDb(
            out, s.offset + analysis::NoteStartSample(Rate) + static_cast<size_t>(FromMs / 1000.0 * Rate),
            s.offset + analysis::NoteOverEndSample(Rate, Note), Rate, {Note.hz},
            static_cast<size_t>(std::ceil(Cycles * Rate / Note.hz)), static_cast<size_t>(HopMs / 1000.0 * Rate), 2);
        EXPECT_LE(worst, BoundDb);
    }
}

TEST(TransparentLaw, FollowsASwellWithoutTheJitterOfItsSamples) {
    // A tone swelling through the threshold asks, frame by frame, for a
    // gain that falls smoothly with it; read off each frame's loudest
    // sample, it also moves with where the samples fall about the crests
    // and where in the frame the highest crest lies (about -79 dB THD+N at
    // 440 Hz). Measured over 200 ms windows in the stretch over the
    // ceiling, by what a fit of the tone with a smoothly moving amplitude
    // leaves.
    struct Case {
        double hz, boundDb;
    };
    const Case cases[] = {{440.0, -84.0}};
    const size_t window = Rate / 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        const std::vector<double> in = analysis::Swell(Rate, c.hz, 0.0);
        const std::vector<double> out = RenderMono(in, GainLaw::Transparent);
        double worst = -400.0;
        for (size_t begin = analysis::SwellOverSample(Rate) + window; begin + window <= analysis::SwellEndSample(Rate);
             begin += window)
            worst = std::max(worst, analysis::SmoothThdPlusNoiseDb(out, begin, begin + window, Rate, {c.hz}));
        EXPECT_LE(worst, c.boundDb);
    }
}

TEST(TransparentLaw, FollowsASwellSmoothlyFromWhereItGoesOver) {
    // A tone swelling through the threshold, high enough that every frame
    // spans its crests, asks frame by frame for a gain that falls smoothly
    // with it. Read over 200 ms windows, by what a fit of the tone with a
    // smoothly moving amplitude leaves: the first from where it goes over,
    // where frames pulled down to a later frame's gain would let the output
    // creep back up to the ceiling over some 25 ms (about -77 dB at 1 kHz);
    // then well inside the rise, away from where the swell stops, where a
    // gain that paused for a sample at every block boundary puts sidebands
    // at the block rate either side of the tone (about -108 dB), and crests
    // read at some frames and not at others (at 440 Hz, where the samples
    // fall about the crests differently in every frame) jitter the gain
    // (about -76 dB). Amplitudes of degree 2 over a window: the swell's own
    // 1.2 dB in one is matched, a gain that moves faster is not.
    constexpr int SwellWindowDegree = 2;
    struct Case {
        double hz, blockTimeMs, fromOverDb, insideDb;
    };
    const Case cases[] = {{1000.0, 2.0, -85.0, -125.0},
                          {5000.0, 2.0, -85.0, -125.0},
                          {1000.0, 1.0, -80.0, -125.0},
                          {440.0, 2.0, -86.0, -125.0}};
    const size_t window = Rate / 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz, block " << c.blockTimeMs << " ms");
        Settings s;
        s.blockTimeMs = c.blockTimeMs;
        const std::vector<double> in = analysis::Swell(Rate, c.hz, 1.1);
        const std::vector<double> out = RenderMono(in, GainLaw::Transparent, s);
        const size_t over = analysis::SwellOverSample(Rate);
        const size_t to = analysis::SwellEndSample(Rate) - window / 2;
        const auto worst = [&](size_t from, size_t until) {
            return analysis::WorstWindowThdDb(out, from, until, Rate, {c.hz}, window, window, SwellWindowDegree);
        };
        EXPECT_LE(worst(over, over + window), c.fromOverDb);
        EXPECT_LE(worst(over + window, to), c.insideDb);
    }
}

TEST(TransparentLaw, FollowsALowSwellFromItsFirstCrestOver) {
    // A low tone swelling through the threshold has had its envelope in
    // its crests all along: read there, the hold follows it from the first
    // crest over instead of holding that crest's gain for a half cycle while
    // the swell goes on rising (-64 dB at 30 Hz, 6 dB/s). Over 200 ms
    // windows from where it goes over, at four phases and starts, what a
    // fit of the tone with an amplitude of degree 2 leaves.
    constexpr double Hz = 30.0, BoundDb = -66.0;
    constexpr analysis::SwellReading Reading{6.0, 6.0};
    struct Start {
        double phase;
        size_t offset;
    };
    constexpr Start Starts[] = {{0.0, 0}, {1.1, 37}, {std::numbers::pi / 2, 53}, {3 * std::numbers::pi / 2, 13}};
    const size_t window = Rate / 5, hop = Rate / 20;
    for (const Start& s : Starts) {
        SCOPED_TRACE(s.phase);
        std::vector<double> in(s.offset, 0.0);
        const std::vector<double> swell = analysis::SwellAt(Rate, Hz, s.phase, Reading);
        in.insert(in.end(), swell.begin(), swell.end());
        const std::vector<double> out = RenderMono(in, GainLaw::Transparent);
        EXPECT_LE(analysis::WorstWindowThdDb(out, s.offset + analysis::SwellAtOverSample(Rate, Reading),
                                             s.offset + analysis::SwellAtEndSample(Rate, Reading), Rate, {Hz}, window,
                                             hop, 2),
                  BoundDb);
    }
}

TEST(TransparentLaw, HoldsALowToneWholeUnderLouderHighMaterial) {
    // A low tone under high material that changes sign more often: the
    // hold must still span the low tone's half cycle, or the gain moves
    // within it. Measured by what a fit of the tones leaves where the low
    // tone's distortion falls (below BandHz), over the low tone; and the
    // intermodulation sidebands of the twin tone around its high tone.
    constexpr double BandHz = 1000.0;
    const size_t begin = Rate, end = begin + Rate / 2;
    const analysis::BassUnderHigh bass = analysis::BassUnderHighTone(Rate);
    const std::vector<double> bassOut = RenderMono(bass.signal, GainLaw::Transparent);
    const analysis::SmoothToneFit bassFit =
        analysis::FitSmoothTones(bassOut, begin, end, Rate, {analysis::BassHz, analysis::BassHighHz}, 0);
    const double bassDb =
        20.0 * std::log10(analysis::BandRms(bassFit.residual, 0, bassFit.residual.size(), Rate, BandHz) / bassFit.toneRms[0]);
    EXPECT_LE(bassDb, -120.0);

    constexpr int Sidebands = 4;
    std::vector<double> hz{analysis::TwinHighHz};
    for (int k = 1; k <= Sidebands; ++k) {
        hz.push_back(analysis::TwinHighHz + k * analysis::TwinLowHz);
        hz.push_back(analysis::TwinHighHz - k * analysis::TwinLowHz);
    }
    for (int k = 1; k <= Sidebands; ++k) hz.push_back(k * analysis::TwinLowHz);
    const std::vector<double> twinOut = RenderMono(analysis::TwinTone(Rate), GainLaw::Transparent);
    const analysis::SmoothToneFit twinFit = analysis::FitSmoothTones(twinOut, begin, end, Rate, hz, 0);
    double sidebands = 0.0;
    for (size_t k = 1; k <= 2 * Sidebands; ++k) sidebands += twinFit.toneRms[k] * twinFit.toneRms[k];
    EXPECT_LE(10.0 * std::log10(sidebands / (twinFit.toneRms[0] * twinFit.toneRms[0])), -80.0);
}

TEST(TransparentLaw, DucksLittleAheadOfAFastHitAtEveryAlignment) {
    // A hit 6 dB over after a bed: the gain must be down at the hit, and
    // 6 ms before it (more than the lead, less than the lookahead) at most a
    // tenth of the hit's reduction on average over every alignment of the
    // hit to the 2 ms block, and a fifth at worst. The gain is read off the
    // bed itself, one cycle of it. Two hits: one that starts on its crest
    // over a quiet bed, and one that rises in 0.2 ms over a bed only 25 dB
    // under it, where the frame that holds the hit's first samples asks for
    // less than the hit and so finds the bed within reach of its lead. The
    // law does better than the bounds (0.15 and 0.29 dB, 0.13 and 0.26 dB):
    // the bounds hold it there. Every alignment, the cases joined in one
    // render.
    constexpr double MeanBoundDb = 0.2, WorstBoundDb = 0.4;
    static_assert(MeanBoundDb <= 0.1 * analysis::HitOverDb && WorstBoundDb <= 0.2 * analysis::HitOverDb);
    struct HitCase {
        const char* name;
        std::vector<double> hit;
        double bedHz;
    };
    const HitCase cases[] = {{"from its crest", analysis::FastHit(Rate, 0), analysis::HitBedHz},
                             {"0.2 ms rise", analysis::ShortRiseHit(Rate), analysis::ShortHitBedHz}};
    const size_t before = static_cast<size_t>(std::lround(analysis::PreDuckMs / 1000.0 * Rate));
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t cycle = static_cast<size_t>(std::lround(Rate / c.bedHz));
        std::vector<size_t> offsets(analysis::SeriesGridSamples);
        for (size_t k = 0; k < offsets.size(); ++k) offsets[k] = k;
        const analysis::CaseSeries series =
            analysis::JoinCases(std::vector<std::vector<double>>(offsets.size(), c.hit), offsets, 0);
        const std::vector<double> out = RenderMono(series.signal, GainLaw::Transparent);
        double sum = 0.0, worst = 0.0;
        for (size_t start : series.starts) {
            SCOPED_TRACE(start % analysis::SeriesGridSamples);
            const size_t hit = start + analysis::HitSample(Rate, 0);
            const size_t at = hit - before - cycle / 2;
            const double bedIn = analysis::FitHarmonics(series.signal, at, at + cycle, Rate, c.bedHz, 1).amplitude[0];
            const double bedOut = analysis::FitHarmonics(out, at, at + cycle, Rate, c.bedHz, 1).amplitude[0];
            const double duckDb = -20.0 * std::log10(bedOut / bedIn);
            sum += duckDb;
            worst = std::max(worst, duckDb);
            double peak = 0.0;
            for (size_t i = hit; i < hit + before; ++i) peak = std::max(peak, std::fabs(out[i]));
            EXPECT_NEAR(peak, Ceiling(), Ceiling() * 1e-3) << "the hit is limited";
        }
        EXPECT_LE(sum / static_cast<double>(series.starts.size()), MeanBoundDb);
        EXPECT_LE(worst, WorstBoundDb);
    }
}

TEST(TransparentLaw, KeepsTheGainOfAMixSteadyWithinTenMilliseconds) {
    // The dense mix driven 6 dB over: a kick over a bass line is faded
    // into across the lookahead rather than ducked a whole lead ahead of
    // it, and the gain follows the kick's decay no faster than a few
    // release rates. What a constant gain fitted to each 10 ms leaves of
    // the output is the gain's movement within it (-31.9 dB here).
    constexpr double DriveDb = 6.0, Seconds = 3.0, SkipSeconds = 0.5, SegmentMs = 10.0;
    constexpr double BoundDb = -31.5;
    std::vector<double> mix = analysis::DenseMix(Rate, Seconds);
    double peak = 0.0;
    for (double v : mix) peak = std::max(peak, std::fabs(v));
    const double scale = analysis::DbToAmplitude(analysis::CeilingDb + DriveDb) / peak;
    for (double& v : mix) v *= scale;
    const std::vector<double> out = RenderMono(mix, GainLaw::Transparent);
    const double errorDb = analysis::SegmentGainErrorDb(mix, out, 0, static_cast<size_t>(SkipSeconds * Rate), mix.size(),
                                                        static_cast<size_t>(SegmentMs / 1000.0 * Rate));
    EXPECT_LE(errorDb, BoundDb);
}

double LoudnessLufs(const std::vector<double>& mono) {
    limiter_tool::LoudnessMeter meter(1, Rate);
    meter.Add(mono.data(), static_cast<int64_t>(mono.size()));
    return meter.IntegratedLufs();
}

TEST(TransparentLaw, IsAsLoudAsTheClassicLawOnProgramMaterial) {
    // Two bars of each: the classic law gains loudness by letting the gain
    // follow every frame's peak; holding the gain over the half cycles of
    // the lowest tone and fading it in must cost at most MaxLossLu of it.
    constexpr double MaxLossLu = 0.3;
    constexpr double Seconds = 4.0;
    struct Case {
        const char* name;
        std::vector<double> signal;
    };
    const Case cases[] = {{"dense mix", analysis::DenseMix(Rate, Seconds)},
                          {"sparse drums", analysis::SparseDrums(Rate, Seconds)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> transparent = RenderMono(c.signal, GainLaw::Transparent);
        const double classicLufs = LoudnessLufs(RenderMono(c.signal, GainLaw::Classic));
        const double transparentLufs = LoudnessLufs(transparent);
        EXPECT_GE(transparentLufs, classicLufs - MaxLossLu) << "classic " << classicLufs << " LUFS";
        double peak = 0.0;
        for (double v : transparent) peak = std::max(peak, std::fabs(v));
        EXPECT_LE(peak, Ceiling() * (1.0 + 1e-12));
        EXPECT_GT(peak, Ceiling() * 0.99) << "the material is limited";
    }
}

TEST(TransparentLaw, ReleasesNoFasterThanTheSetting) {
    // After the burst only the probe is left: its gain, sample by sample,
    // may rise by at most one full scale per release time.
    const std::vector<double> in = analysis::DrumBurst(Rate);
    const std::vector<double> g =
        analysis::GainCurve(in, RenderMono(in, GainLaw::Transparent), 0, analysis::DrumProbe);
    const double maxStep = 1.0 / (analysis::ReleaseMs / 1000.0 * Rate);
    double largest = 0.0;
    for (size_t i = analysis::DrumEndSample(Rate) + 1; i < g.size(); ++i)
        if (!std::isnan(g[i]) && !std::isnan(g[i - 1]) && in[i] == analysis::DrumProbe &&
            in[i - 1] == analysis::DrumProbe)
            largest = std::max(largest, g[i] - g[i - 1]);
    EXPECT_GT(largest, 0.5 * maxStep) << "the gain comes back";
    EXPECT_LE(largest, maxStep * (1.0 + 1e-9));
}

TEST(TransparentLaw, JudgesTheTruePeakWhenTheCoreMeasuresIt) {
    // A tone at a quarter of the rate, 45 degrees off its crests: every
    // sample is 3 dB under the tone's peak, which is 2 dB over the ceiling.
    // Judged by samples it passes untouched; judged by its true peak, the
    // transparent law brings that peak, not the samples, to the ceiling.
    const double peak = analysis::DbToAmplitude(analysis::CeilingDb + 2.0);
    std::vector<double> in(Rate / 2);
    for (size_t i = 0; i < in.size(); ++i) in[i] = peak * std::sin(std::numbers::pi / 2 * i + std::numbers::pi / 4);
    for (bool truePeak : {false, true}) {
        SCOPED_TRACE(truePeak);
        Limiter classic, transparent;
        for (Limiter* l : {&classic, &transparent}) {
            l->setSampleRate(Rate);
            l->setThresholdDb(analysis::CeilingDb);
            l->setTruePeak(truePeak);
        }
        transparent.setGainLaw(GainLaw::Transparent);
        classic.prepare(Rate, {});
        transparent.prepare(Rate, {});
        EXPECT_EQ(transparent.latencySamples(), classic.latencySamples());
        std::vector<double> out(in.size());
        const double* ip[] = {in.data()};
        double* op[] = {out.data()};
        transparent.process(ip, op, static_cast<int32_t>(in.size()));
        const double fitted = analysis::FitHarmonics(out, Rate / 4, Rate / 2, Rate, Rate / 4.0, 1).amplitude[0];
        // The detector's allowance under the ceiling.
        EXPECT_NEAR(fitted, truePeak ? Ceiling() * std::pow(10.0, -true_peak::WideBandAllowanceDb / 20.0) : peak,
                    1e-3 * peak);
    }
}

TEST(TransparentLaw, ChangingTheLawWhileLimitingKeepsTheCeiling) {
    // The laws keep their gains differently (in the queued samples, or
    // beside them), so a change must not let either read the other's queue.
    Limiter l;
    l.setSampleRate(Rate);
    l.setThresholdDb(analysis::CeilingDb);
    l.prepare(Rate, {});
    const std::vector<double> loud = Hits(Rate / 2);
    std::vector<double> out(loud.size());
    const size_t stretch = 1000; // not a multiple of the block
    for (size_t at = 0; at < loud.size(); at += stretch) {
        l.setGainLaw((at / stretch) % 2 == 0 ? GainLaw::Transparent : GainLaw::Classic);
        ASSERT_TRUE(l.ready());
        const size_t n = std::min(stretch, loud.size() - at);
        const double* ip[] = {loud.data() + at};
        double* op[] = {out.data() + at};
        l.process(ip, op, static_cast<int32_t>(n));
    }
    double peak = 0.0;
    for (double v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, Ceiling() * (1.0 + 1e-12));
    EXPECT_GT(peak, Ceiling() * 0.9);
}

} // namespace
