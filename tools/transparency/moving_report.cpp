#include "tools/transparency/moving_report.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "analysis/gain_curve.h"
#include "analysis/moving_signals.h"
#include "analysis/program_fixtures.h"
#include "analysis/sine_fit.h"
#include "analysis/smooth_tone_fit.h"
#include "analysis/test_signals.h"
#include "tools/transparency/figure_format.h"
#include "tools/transparency/wav_io.h"

namespace transparency {
namespace fs = std::filesystem;
namespace {

constexpr double TwoPi = 2.0 * std::numbers::pi;
constexpr double MsPerSecond = 1000.0;

// The note's phase at its start, or the swell's: every test runs at each.
constexpr int Phases = 3;
double PhaseOf(int k) { return TwoPi * k / Phases; }

constexpr double SwellHz[] = {30.0, 50.0, 100.0, 440.0, 1000.0};
// Worst THD+N over windows of WindowSeconds, hopping by HopSeconds, inside
// the stretch that is over the ceiling; a stretch shorter than a window
// is one window.
constexpr double WindowSeconds = 0.2;
constexpr double HopSeconds = 0.1;
// A stretch shorter than this many cycles of the tone is not measured: a
// fit whose amplitudes may move would take in the distortion too.
constexpr double MinCycles = 4.0;

constexpr double NoteHz[] = {30.0, 45.0, 55.0};
constexpr double NoteOverDb[] = {6.0, 12.0, 18.0};
constexpr double NoteDbPerSecond[] = {15.0, 60.0, 100.0};
// The note's first NoteSettleMs are left out: there a limiter without
// enough lookahead is still on its attack, which is another test's.
constexpr double NoteSettleMs = 30.0;
// The case the first figure of the table is for.
constexpr analysis::DecayingNote HeadlineNote{45.0, 12.0, 60.0};

// Every alignment of the hit to a 2 ms block at 48 kHz, in these steps.
constexpr size_t HitBlockSamples = 96;
constexpr size_t HitStep = 4;
constexpr double PreDuckMs = 6.0;
// The hit's own distortion: over its first HitMeasureMs.
constexpr double HitMeasureMs = 40.0;

// The mix: its peak at the ceiling, then driven by each of MixDrivesDb;
// the table shows ReportedDrivesDb, the rest place every limiter's curve
// of error against loudness.
constexpr int MixDrivesDb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
constexpr int ReportedDrivesDb[] = {3, 6, 10};
constexpr double MixSeconds = 6.0;
constexpr double MixSkipSeconds = 0.5;
constexpr double MixSegmentMs = 10.0;
// Where the latency is read by cross-correlation (the mix at this drive).
constexpr int LatencyDriveDb = 6;
constexpr double LatencyMaxMs = 30.0;

constexpr double TwinSidebands = 4;
constexpr double TwinLowHarmonics = 5;
constexpr double BassBandHz = 1000.0;
constexpr double MeasureFrom = 1.5, MeasureSeconds = 1.0;

std::string Name(const char* prefix, std::initializer_list<double> parts) {
    std::string s = prefix;
    for (double p : parts) s += "_" + std::to_string(static_cast<long>(std::lround(p)));
    return s;
}
std::string SwellName(double hz, int phase) { return Name("swell", {hz, double(phase)}); }
std::string NoteName(const analysis::DecayingNote& n, int phase) {
    return Name("note", {n.hz, n.overDb, n.dbPerSecond, double(phase)});
}
std::string HitName(size_t shift) { return Name("hit", {double(shift)}); }
std::string MixName(int drive) { return Name("mix", {double(drive)}); }

std::vector<double> Mix(int sampleRate, int driveDb) {
    std::vector<double> m = analysis::DenseMix(sampleRate, MixSeconds);
    double peak = 0.0;
    for (double v : m) peak = std::max(peak, std::fabs(v));
    const double scale = analysis::DbToAmplitude(analysis::CeilingDb + driveDb) / peak;
    for (double& v : m) v *= scale;
    return m;
}

double Lufs(const std::vector<double>& s, int sampleRate) {
    ebur128_state* st = ebur128_init(1, static_cast<unsigned long>(sampleRate), EBUR128_MODE_I);
    ebur128_add_frames_double(st, s.data(), s.size());
    double lufs = 0.0;
    ebur128_loudness_global(st, &lufs);
    ebur128_destroy(&st);
    return lufs;
}

// Worst THD+N of the first tone over windows inside [from, to).
double WorstThd(const std::vector<double>& in, const std::vector<double>& out, size_t latency, size_t from,
                size_t to, int sampleRate, const std::vector<double>& hz) {
    (void)in;
    std::vector<double> aligned(out.size() > latency ? out.size() - latency : 0);
    for (size_t i = 0; i < aligned.size(); ++i) aligned[i] = out[i + latency];
    if (to > aligned.size()) to = aligned.size();
    const size_t window = static_cast<size_t>(WindowSeconds * sampleRate);
    const size_t hop = static_cast<size_t>(HopSeconds * sampleRate);
    double worst = -std::numeric_limits<double>::infinity();
    if (to <= from || static_cast<double>(to - from) < MinCycles * sampleRate / hz[0])
        return std::numeric_limits<double>::quiet_NaN();
    if (to - from <= window) return analysis::SmoothThdPlusNoiseDb(aligned, from, to, sampleRate, hz);
    for (size_t at = from; at + window <= to; at += hop)
        worst = std::max(worst, analysis::SmoothThdPlusNoiseDb(aligned, at, at + window, sampleRate, hz));
    return worst;
}

struct Limiter {
    std::string name;
    size_t latency = 0;
    fs::path dir;
    std::vector<double> read(const std::string& file) const { return ReadWav((dir / (file + ".wav")).string()); }
};

void Header(const char* title, const std::vector<Limiter>& ls) {
    std::printf("\n**%s**\n\n| |", title);
    for (const Limiter& l : ls) std::printf(" %s |", l.name.c_str());
    std::printf("\n|---|");
    for (size_t i = 0; i < ls.size(); ++i) std::printf("---|");
    std::printf("\n");
}

void Row(const std::string& label, const std::vector<std::string>& cells) {
    std::printf("| %s |", label.c_str());
    for (const std::string& c : cells) std::printf(" %s |", c.c_str());
    std::printf("\n");
}

} // namespace

std::vector<std::pair<std::string, std::vector<double>>> MovingFixtures(int sampleRate) {
    std::vector<std::pair<std::string, std::vector<double>>> f;
    for (double hz : SwellHz)
        for (int p = 0; p < Phases; ++p) f.emplace_back(SwellName(hz, p), analysis::Swell(sampleRate, hz, PhaseOf(p)));
    for (double hz : NoteHz)
        for (double over : NoteOverDb)
            for (double rate : NoteDbPerSecond)
                for (int p = 0; p < Phases; ++p) {
                    const analysis::DecayingNote n{hz, over, rate};
                    f.emplace_back(NoteName(n, p), analysis::Decaying(sampleRate, n, PhaseOf(p)));
                }
    f.emplace_back("twin", analysis::TwinTone(sampleRate));
    f.emplace_back("bass", analysis::BassUnderHighTone(sampleRate).signal);
    for (size_t s = 0; s < HitBlockSamples; s += HitStep) f.emplace_back(HitName(s), analysis::FastHit(sampleRate, s));
    for (int d : MixDrivesDb) f.emplace_back(MixName(d), Mix(sampleRate, d));
    return f;
}

void PrintMovingTables(const fs::path& dir, const std::vector<std::string>& names, int sampleRate) {
    const auto input = [&](const std::string& file) { return ReadWav((dir / "input" / (file + ".wav")).string()); };
    std::vector<Limiter> ls;
    {
        const std::vector<double> in = input(MixName(LatencyDriveDb));
        const size_t begin = static_cast<size_t>(MixSkipSeconds * sampleRate);
        const size_t end = begin + static_cast<size_t>(sampleRate);
        for (const std::string& n : names) {
            Limiter l{n, 0, dir / n};
            l.latency = analysis::LatencyByCrossCorrelation(in, l.read(MixName(LatencyDriveDb)), begin, end,
                                                            static_cast<size_t>(LatencyMaxMs / MsPerSecond * sampleRate));
            ls.push_back(l);
        }
    }
    const auto each = [&](auto&& cell) {
        std::vector<std::string> cells;
        for (const Limiter& l : ls) cells.push_back(cell(l));
        return cells;
    };

    Header("Swell through the threshold to 6 dB over in 2 s: worst THD+N of a 200 ms window while over (dB)", ls);
    for (double hz : SwellHz) {
        Row(Fmt("%.0f", hz) + " Hz", each([&](const Limiter& l) {
                double worst = -std::numeric_limits<double>::infinity();
                for (int p = 0; p < Phases; ++p) {
                    const std::string f = SwellName(hz, p);
                    worst = std::max(worst, WorstThd(input(f), l.read(f), l.latency, analysis::SwellOverSample(sampleRate),
                                                     analysis::SwellEndSample(sampleRate), sampleRate, {hz}));
                }
                return FmtDb(worst);
            }));
    }

    Header("Decaying low notes: worst THD+N while over, every phase (dB)", ls);
    const auto noteWorst = [&](const Limiter& l, const analysis::DecayingNote& n) {
        double worst = -std::numeric_limits<double>::infinity();
        for (int p = 0; p < Phases; ++p) {
            const std::string f = NoteName(n, p);
            const size_t settled =
                analysis::NoteStartSample(sampleRate) + static_cast<size_t>(NoteSettleMs / MsPerSecond * sampleRate);
            worst = std::max(worst, WorstThd(input(f), l.read(f), l.latency, settled,
                                             analysis::NoteOverEndSample(sampleRate, n), sampleRate, {n.hz}));
        }
        return worst;
    };
    Row("45 Hz, 12 dB over, 60 dB/s", each([&](const Limiter& l) { return FmtDb(noteWorst(l, HeadlineNote)); }));
    for (double hz : NoteHz)
        Row(Fmt("%.0f", hz) + " Hz, 6 to 18 dB over, 15 to 100 dB/s (over for 4 cycles or more): worst / best", each([&](const Limiter& l) {
                double worst = -std::numeric_limits<double>::infinity(), best = std::numeric_limits<double>::infinity();
                for (double over : NoteOverDb)
                    for (double rate : NoteDbPerSecond) {
                        const double v = noteWorst(l, {hz, over, rate});
                        if (std::isinf(v)) continue; // too short to measure
                        worst = std::max(worst, v);
                        best = std::min(best, v);
                    }
                return FmtDb(worst) + " / " + FmtDb(best);
            }));

    Header("SMPTE twin tone (60 Hz + 7 kHz, 4:1), 6 dB over", ls);
    Row("intermodulation: sidebands 7 kHz ± 60 to 240 Hz re 7 kHz (dB)", each([&](const Limiter& l) {
            std::vector<double> out = l.read("twin");
            std::vector<double> aligned(out.begin() + static_cast<std::ptrdiff_t>(l.latency), out.end());
            std::vector<double> hz{analysis::TwinHighHz};
            for (int k = 1; k <= TwinSidebands; ++k) {
                hz.push_back(analysis::TwinHighHz + k * analysis::TwinLowHz);
                hz.push_back(analysis::TwinHighHz - k * analysis::TwinLowHz);
            }
            for (int k = 1; k <= TwinLowHarmonics; ++k) hz.push_back(k * analysis::TwinLowHz);
            const size_t begin = static_cast<size_t>(MeasureFrom * sampleRate);
            const analysis::SmoothToneFit fit =
                analysis::FitSmoothTones(aligned, begin, begin + static_cast<size_t>(MeasureSeconds * sampleRate),
                                         sampleRate, hz, 0);
            double sidebands = 0.0;
            for (size_t k = 1; k <= 2 * TwinSidebands; ++k) sidebands += fit.toneRms[k] * fit.toneRms[k];
            return FmtDb(10.0 * std::log10(sidebands / (fit.toneRms[0] * fit.toneRms[0])));
        }));

    Header("Isolated fast hit, 6 dB over, at every alignment to the block (steps of 4 samples)", ls);
    struct HitFigures {
        double meanDb = 0.0, worstDb = 0.0, reductionDb = 0.0, worstThdDb = -1e9;
    };
    std::vector<HitFigures> hits;
    for (const Limiter& l : ls) {
        HitFigures h;
        int count = 0;
        for (size_t s = 0; s < HitBlockSamples; s += HitStep) {
            const std::vector<double> in = input(HitName(s)), out = l.read(HitName(s));
            std::vector<double> aligned(out.begin() + static_cast<std::ptrdiff_t>(l.latency), out.end());
            const size_t hit = analysis::HitSample(sampleRate, s);
            // The bed's amplitude over one of its cycles centred PreDuckMs
            // before the hit, out over in.
            const size_t cycle = static_cast<size_t>(std::lround(sampleRate / analysis::HitBedHz));
            const size_t at = hit - static_cast<size_t>(std::lround(PreDuckMs / MsPerSecond * sampleRate)) - cycle / 2;
            const double a = analysis::FitHarmonics(aligned, at, at + cycle, sampleRate, analysis::HitBedHz, 1).amplitude[0];
            const double b = analysis::FitHarmonics(in, at, at + cycle, sampleRate, analysis::HitBedHz, 1).amplitude[0];
            const double duck = -20.0 * std::log10(a / b);
            h.meanDb += duck;
            h.worstDb = std::max(h.worstDb, duck);
            double outPeak = 0.0, inPeak = 0.0;
            for (size_t i = hit; i < hit + cycle; ++i) {
                outPeak = std::max(outPeak, std::fabs(aligned[i]));
                inPeak = std::max(inPeak, std::fabs(in[i]));
            }
            h.reductionDb = std::max(h.reductionDb, -20.0 * std::log10(outPeak / inPeak));
            const size_t end = hit + static_cast<size_t>(HitMeasureMs / MsPerSecond * sampleRate);
            h.worstThdDb = std::max(h.worstThdDb, analysis::SmoothThdPlusNoiseDb(aligned, hit, end, sampleRate,
                                                                                 {analysis::HitHz, analysis::HitBedHz}));
            ++count;
        }
        h.meanDb /= count;
        hits.push_back(h);
    }
    const auto hitRow = [&](const char* label, auto&& get) {
        std::vector<std::string> cells;
        for (const HitFigures& h : hits) cells.push_back(get(h));
        Row(label, cells);
    };
    hitRow("reduction 6 ms before the hit, mean (dB)", [](const HitFigures& h) { return Fmt("%.2f", h.meanDb); });
    hitRow("reduction 6 ms before the hit, worst (dB)", [](const HitFigures& h) { return Fmt("%.2f", h.worstDb); });
    hitRow("reduction of the hit's first crest (dB)", [](const HitFigures& h) { return Fmt("%.2f", h.reductionDb); });
    hitRow("the hit's THD+N over its first 40 ms, worst (dB)", [](const HitFigures& h) { return FmtDb(h.worstThdDb); });

    Header("Bass (50 Hz) under a 3 kHz tone twice as loud, 6 dB over", ls);
    Row("bass THD+N: what a fit of both tones leaves below 1 kHz, re the bass (dB)", each([&](const Limiter& l) {
            const std::vector<double> out = l.read("bass");
            std::vector<double> aligned(out.begin() + static_cast<std::ptrdiff_t>(l.latency), out.end());
            const size_t begin = static_cast<size_t>(MeasureFrom * sampleRate);
            const size_t end = begin + static_cast<size_t>(MeasureSeconds * sampleRate);
            const analysis::SmoothToneFit fit =
                analysis::FitSmoothTones(aligned, begin, end, sampleRate, {analysis::BassHz, analysis::BassHighHz}, 0);
            const double band = analysis::BandRms(fit.residual, 0, fit.residual.size(), sampleRate, BassBandHz);
            return FmtDb(20.0 * std::log10(band / fit.toneRms[0]));
        }));

    // The mix: each limiter's loudness and 10 ms error at every drive.
    struct MixPoint {
        double lufs, errorDb;
    };
    std::vector<std::vector<MixPoint>> curves;
    for (const Limiter& l : ls) {
        std::vector<MixPoint> curve;
        for (int d : MixDrivesDb) {
            const std::vector<double> in = input(MixName(d)), out = l.read(MixName(d));
            const size_t begin = static_cast<size_t>(MixSkipSeconds * sampleRate);
            const size_t end = in.size() - l.latency;
            std::vector<double> aligned(out.begin() + static_cast<std::ptrdiff_t>(l.latency), out.end());
            curve.push_back({Lufs(aligned, sampleRate),
                             analysis::SegmentGainErrorDb(in, out, l.latency, begin, end,
                                                          static_cast<size_t>(MixSegmentMs / MsPerSecond * sampleRate))});
        }
        curves.push_back(curve);
    }
    // A limiter's error at a given loudness, between the drives that
    // bracket it.
    const auto errorAt = [&](const std::vector<MixPoint>& c, double lufs) {
        for (size_t k = 0; k + 1 < c.size(); ++k) {
            const double a = c[k].lufs, b = c[k + 1].lufs;
            if ((lufs - a) * (lufs - b) <= 0.0 && a != b)
                return c[k].errorDb + (c[k + 1].errorDb - c[k].errorDb) * (lufs - a) / (b - a);
        }
        return std::numeric_limits<double>::quiet_NaN();
    };
    size_t reference = 0;
    for (size_t i = 0; i < ls.size(); ++i)
        if (ls[i].name == "transparent") reference = i;
    Header("Synthesised mix (the dense mix, its peak at the ceiling, then driven): error left by a gain fitted every "
           "10 ms, re the output",
           ls);
    for (int d : ReportedDrivesDb) {
        const size_t k = static_cast<size_t>(std::find(std::begin(MixDrivesDb), std::end(MixDrivesDb), d) -
                                             std::begin(MixDrivesDb));
        std::vector<std::string> error, loudness, equal;
        for (size_t i = 0; i < ls.size(); ++i) {
            error.push_back(Fmt("%.1f", curves[i][k].errorDb));
            loudness.push_back(Fmt("%.2f", curves[i][k].lufs));
            equal.push_back(Fmt("%.1f", errorAt(curves[i], curves[reference][k].lufs)));
        }
        const std::string drive = "+" + std::to_string(d) + " dB";
        Row(drive + ": error (dB)", error);
        Row(drive + ": loudness (LUFS)", loudness);
        Row(drive + ": error at the transparent law's loudness (dB)", equal);
    }

    Header("Latency, by cross-correlation on the mix", ls);
    Row("latency (ms)", each([&](const Limiter& l) { return Fmt("%.2f", l.latency * MsPerSecond / sampleRate); }));
}

} // namespace transparency
