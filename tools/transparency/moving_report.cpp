#include "tools/transparency/moving_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

#include "analysis/case_series.h"
#include "analysis/gain_curve.h"
#include "analysis/moving_signals.h"
#include "analysis/moving_variants.h"
#include "analysis/program_fixtures.h"
#include "analysis/sine_fit.h"
#include "analysis/smooth_tone_fit.h"
#include "analysis/test_signals.h"
#include "analysis/worst_window.h"
#include "tools/limiter/demo.h"
#include "tools/transparency/figure_format.h"
#include "tools/transparency/integrated_loudness.h"
#include "tools/transparency/wav_io.h"

namespace transparency {
namespace fs = std::filesystem;
namespace {

constexpr double TwoPi = 2.0 * std::numbers::pi;
constexpr double MsPerSecond = 1000.0;

constexpr double Pi = std::numbers::pi;
size_t Samples(double seconds, int sampleRate) { return static_cast<size_t>(std::lround(seconds * sampleRate)); }
size_t MsSamples(double ms, int sampleRate) { return Samples(ms / MsPerSecond, sampleRate); }

// Each test runs its case at several phases and starts past a block
// boundary, all in one file, and takes the worst: where a tone's crests
// fall against the frames decides much of what a frame-based law does.
// Two of the swell's four and five of the note's eight start on a crest
// (a note that starts there is the hardest: its first frames over hold the
// whole crest).
constexpr analysis::CaseVariant SwellVariants[] = {{0.0, 0}, {1.1, 37}, {Pi / 2, 53}, {3 * Pi / 2, 13}};
constexpr double SwellGapSeconds = 1.0;
// A note's variants also differ in onset: at once, or faded in over
// NoteOnsetMs as a plucked note rises, which a law's lead before a crest
// takes differently.
struct NoteVariant {
    double phase;
    size_t offset;
    double onsetMs;
};
constexpr double NoteOnsetMs = 2.0;
constexpr NoteVariant NoteVariants[] = {{0.0, 0, 0.0},          {Pi / 2, 29, 0.0},         {Pi, 61, 0.0},
                                        {3 * Pi / 2, 83, 0.0},  {0.0, 0, NoteOnsetMs},     {Pi / 2, 29, NoteOnsetMs},
                                        {3 * Pi / 2, 0, NoteOnsetMs}, {3 * Pi / 2, 61, NoteOnsetMs}};
constexpr double NoteGapSeconds = 0.3;
bool OnCrest(double phase) { return std::fabs(std::cos(phase)) < 1e-9; }
// The twin tone's two phases at its start; offsets as the swell's.
struct TwinPhases {
    double low, high;
    size_t offset;
};
constexpr TwinPhases TwinVariants[] = {{0.0, 0.0, 0}, {Pi / 2, 0.0, 37}, {1.3, 2.1, 53}, {Pi, 4.4, 13}};
constexpr double TwinGapSeconds = 0.5;

// Both readings of a swell: 3 dB/s from 3 dB under the ceiling (slow, as a
// fader or a crescendo) and 6 dB/s from 6 dB under (the swell a law's
// envelope reading must keep up with).
constexpr analysis::SwellReading SwellReadings[] = {{3.0, 3.0}, {6.0, 6.0}};
constexpr double SwellHz[] = {30.0, 50.0, 100.0, 440.0, 1000.0};
// Worst THD+N over windows of SwellWindowSeconds, hopping by
// SwellHopSeconds, inside the stretch that is over the ceiling and still
// rising; amplitudes of degree 2 over a window: the rise's own 1.2 dB in
// a window is matched, a gain that moves faster is not.
constexpr double SwellWindowSeconds = 0.2;
constexpr double SwellHopSeconds = 0.05;
// The first window over the ceiling holds the bend where limiting starts,
// which a lookahead meets early; the second figure leaves out this much.
constexpr double SwellBendMs = 50.0;
constexpr int WindowDegree = 2;

constexpr double NoteHz[] = {30.0, 38.0, 45.0, 55.0};
constexpr double NoteOverDb[] = {6.0, 12.0, 18.0};
constexpr double NoteDbPerSecond[] = {15.0, 30.0, 60.0, 100.0};
// A note is measured over windows of NoteWindowCycles of its cycles,
// hopping by NoteHopMs, from NoteSettleMs into it (past every lookahead
// here) until it is under the ceiling: the first crests, where a law that
// holds a crest's gain and then catches up distorts most, are inside. A
// note over for less than one window is not measured.
constexpr double NoteWindowCycles = 2.0;
constexpr double NoteHopMs = 5.0;
constexpr double NoteSettleMs = 10.0;
// The case the first figure of the table is for.
constexpr analysis::DecayingNote HeadlineNote{45.0, 12.0, 60.0};

// Every alignment of a hit to the core's 2 ms block at 48 kHz, one hit
// per alignment.
constexpr size_t HitAlignments = analysis::SeriesGridSamples;
constexpr double PreDuckMs = 6.0;
// The hit's own distortion: THD+N over its first HitMeasureMs, and the
// error a gain fitted every HitSegmentMs leaves over that stretch.
constexpr double HitMeasureMs = 40.0;
constexpr double HitSegmentMs = 1.0;
constexpr double HitErrorMs = 20.0;
// The goal's bounds on the reduction before a hit, as fractions of the
// hit's own: on average over the alignments, and at the worst one.
constexpr double PreDuckMeanShare = 0.1, PreDuckWorstShare = 0.2;
struct HitKind {
    const char* name;
    const char* title;
    double hz, bedHz;
    // A hit that starts at once starts with the THD+N's window, so a smooth
    // fit reads only what the limiter adds; a rise of a few samples inside
    // the window is no smooth amplitude, and the fit would read the input's
    // own onset (the error after a gain fitted every 1 ms does not).
    bool startsAtOnce;
};
constexpr HitKind HitKinds[] = {
    {"hit", "Isolated fast hit: 60 Hz from its crest, 6 dB over, over a 2 kHz bed at -30 dBFS", analysis::HitHz,
     analysis::HitBedHz, true},
    {"shorthit", "Isolated fast hit with a 0.2 ms rise: 200 Hz, 6 dB over, over a 1 kHz bed at -20 dBFS",
     analysis::ShortHitHz, analysis::ShortHitBedHz, false},
};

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
std::string SwellName(const analysis::SwellReading& r, double hz) { return Name("swell", {r.fromDb, hz}); }
std::string NoteName(const analysis::DecayingNote& n) { return Name("note", {n.hz, n.overDb, n.dbPerSecond}); }
std::string MixName(int drive) { return Name("mix", {double(drive)}); }
std::string DemoName(int drive) { return Name("demo", {double(drive)}); }

// Each test's cases in one file (case_series.h); the report rebuilds the
// same series to know where each case starts.
analysis::CaseSeries SwellSeries(int sampleRate, const analysis::SwellReading& r, double hz) {
    std::vector<std::vector<double>> cases;
    std::vector<size_t> offsets;
    for (const analysis::CaseVariant& v : SwellVariants) {
        cases.push_back(analysis::SwellAt(sampleRate, hz, v.phase, r));
        offsets.push_back(v.offset);
    }
    return analysis::JoinCases(cases, offsets, Samples(SwellGapSeconds, sampleRate));
}

analysis::CaseSeries NoteSeries(int sampleRate, const analysis::DecayingNote& n) {
    std::vector<std::vector<double>> cases;
    std::vector<size_t> offsets;
    for (const NoteVariant& v : NoteVariants) {
        cases.push_back(analysis::DecayingWithOnset(sampleRate, n, v.phase, v.onsetMs));
        offsets.push_back(v.offset);
    }
    return analysis::JoinCases(cases, offsets, Samples(NoteGapSeconds, sampleRate));
}

analysis::CaseSeries TwinSeries(int sampleRate) {
    std::vector<std::vector<double>> cases;
    std::vector<size_t> offsets;
    for (const TwinPhases& v : TwinVariants) {
        cases.push_back(analysis::TwinToneAt(sampleRate, v.low, v.high));
        offsets.push_back(v.offset);
    }
    return analysis::JoinCases(cases, offsets, Samples(TwinGapSeconds, sampleRate));
}

// One hit per alignment to the block, each case long enough for every
// limiter to let go before the next; its hit at HitSample(, 0) past its
// start.
analysis::CaseSeries HitSeries(int sampleRate, const HitKind& kind) {
    const std::vector<double> one =
        kind.hz == analysis::ShortHitHz ? analysis::ShortRiseHit(sampleRate) : analysis::FastHit(sampleRate, 0);
    std::vector<std::vector<double>> cases(HitAlignments, one);
    std::vector<size_t> offsets(HitAlignments);
    for (size_t k = 0; k < HitAlignments; ++k) offsets[k] = k;
    return analysis::JoinCases(cases, offsets, 0);
}

// Material with its peak driven this far over the ceiling.
std::vector<double> Driven(std::vector<double> m, int driveDb) {
    double peak = 0.0;
    for (double v : m) peak = std::max(peak, std::fabs(v));
    const double scale = analysis::DbToAmplitude(analysis::CeilingDb + driveDb) / peak;
    for (double& v : m) v *= scale;
    return m;
}

std::vector<double> Mix(int sampleRate, int driveDb) {
    return Driven(analysis::DenseMix(sampleRate, MixSeconds), driveDb);
}

// A limiter's output moved back by its latency, as long as the input.
std::vector<double> Aligned(const std::vector<double>& out, size_t latency, size_t length) {
    std::vector<double> a(length, 0.0);
    for (size_t i = 0; i < length && i + latency < out.size(); ++i) a[i] = out[i + latency];
    return a;
}

struct Limiter {
    std::string name;
    size_t latency = 0;
    fs::path dir;
    std::vector<double> read(const std::string& file) const { return ReadWav((dir / (file + ".wav")).string()); }
    // Without the latency at its start.
    std::vector<double> readAligned(const std::string& file) const {
        std::vector<double> out = read(file);
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(latency, out.size())));
        return out;
    }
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

std::vector<double> DemoLeft() {
    const std::vector<double> stereo = limiter_tool::GenerateDemoMaterial();
    std::vector<double> left(stereo.size() / limiter_tool::DemoChannels);
    for (size_t i = 0; i < left.size(); ++i) left[i] = stereo[i * limiter_tool::DemoChannels];
    return left;
}

std::vector<std::pair<std::string, std::vector<double>>> MovingFixtures(int sampleRate) {
    std::vector<std::pair<std::string, std::vector<double>>> f;
    for (const analysis::SwellReading& r : SwellReadings)
        for (double hz : SwellHz) f.emplace_back(SwellName(r, hz), SwellSeries(sampleRate, r, hz).signal);
    for (double hz : NoteHz)
        for (double over : NoteOverDb)
            for (double rate : NoteDbPerSecond) {
                const analysis::DecayingNote n{hz, over, rate};
                f.emplace_back(NoteName(n), NoteSeries(sampleRate, n).signal);
            }
    f.emplace_back("twin", TwinSeries(sampleRate).signal);
    f.emplace_back("bass", analysis::BassUnderHighTone(sampleRate).signal);
    for (const HitKind& k : HitKinds) f.emplace_back(k.name, HitSeries(sampleRate, k).signal);
    for (int d : MixDrivesDb) f.emplace_back(MixName(d), Mix(sampleRate, d));
    if (sampleRate != limiter_tool::DemoSampleRate) throw std::invalid_argument("the demo is at 48 kHz only");
    const std::vector<double> demo = DemoLeft();
    for (int d : ReportedDrivesDb) f.emplace_back(DemoName(d), Driven(demo, d));
    return f;
}

void PrintMovingTables(const fs::path& dir, const std::vector<std::string>& names, int sampleRate) {
    const auto input = [&](const std::string& file) { return ReadWav((dir / "input" / (file + ".wav")).string()); };
    std::vector<Limiter> ls;
    {
        const std::vector<double> in = input(MixName(LatencyDriveDb));
        const size_t begin = Samples(MixSkipSeconds, sampleRate);
        const size_t end = begin + static_cast<size_t>(sampleRate);
        for (const std::string& n : names) {
            Limiter l{n, 0, dir / n};
            l.latency = analysis::LatencyByCrossCorrelation(in, l.read(MixName(LatencyDriveDb)), begin, end,
                                                            MsSamples(LatencyMaxMs, sampleRate));
            ls.push_back(l);
        }
    }
    const auto each = [&](auto&& cell) {
        std::vector<std::string> cells;
        for (const Limiter& l : ls) cells.push_back(cell(l));
        return cells;
    };
    // The worst (highest) of a set of figures, NaN when none was measured.
    const auto worstOf = [](double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); };
    const auto bestOf = [](double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); };
    const double nan = std::numeric_limits<double>::quiet_NaN();

    Header("Swell through the threshold to 6 dB over: worst THD+N of a 200 ms window while over and rising, the "
           "worst of 4 phases and starts (dB): from where it goes over / from 50 ms later, past the bend where "
           "limiting starts",
           ls);
    for (const analysis::SwellReading& r : SwellReadings)
        for (double hz : SwellHz) {
            const std::string f = SwellName(r, hz);
            const analysis::CaseSeries series = SwellSeries(sampleRate, r, hz);
            Row(Fmt("%.0f", hz) + " Hz, " + Fmt("%.0f", r.dbPerSecond) + " dB/s from " + Fmt("%.0f", r.fromDb) +
                    " dB under",
                each([&](const Limiter& l) {
                    const std::vector<double> out = Aligned(l.read(f), l.latency, series.signal.size());
                    double worst = nan, pastBend = nan;
                    for (size_t start : series.starts) {
                        const size_t over = start + analysis::SwellAtOverSample(sampleRate, r);
                        const size_t end = start + analysis::SwellAtEndSample(sampleRate, r);
                        const auto scan = [&](size_t from) {
                            return analysis::WorstWindowThdDb(out, from, end, sampleRate, {hz},
                                                              Samples(SwellWindowSeconds, sampleRate),
                                                              Samples(SwellHopSeconds, sampleRate), WindowDegree);
                        };
                        worst = worstOf(worst, scan(over));
                        pastBend = worstOf(pastBend, scan(over + MsSamples(SwellBendMs, sampleRate)));
                    }
                    return FmtDb(worst) + " / " + FmtDb(pastBend);
                }));
        }

    // Each note's worst window, for every limiter, cell and variant.
    struct NoteFigure {
        analysis::DecayingNote note;
        size_t variant;
        double db;
    };
    std::vector<std::vector<NoteFigure>> notes(ls.size());
    for (double hz : NoteHz)
        for (double over : NoteOverDb)
            for (double rate : NoteDbPerSecond) {
                const analysis::DecayingNote n{hz, over, rate};
                const analysis::CaseSeries series = NoteSeries(sampleRate, n);
                const size_t window = static_cast<size_t>(std::ceil(NoteWindowCycles * sampleRate / hz));
                for (size_t i = 0; i < ls.size(); ++i) {
                    const std::vector<double> out = Aligned(ls[i].read(NoteName(n)), ls[i].latency, series.signal.size());
                    for (size_t v = 0; v < series.starts.size(); ++v) {
                        const size_t start = series.starts[v];
                        const double db = analysis::WorstWindowThdDb(
                            out, start + analysis::NoteStartSample(sampleRate) + MsSamples(NoteSettleMs, sampleRate),
                            start + analysis::NoteOverEndSample(sampleRate, n), sampleRate, {hz}, window,
                            MsSamples(NoteHopMs, sampleRate), WindowDegree);
                        notes[i].push_back({n, v, db});
                    }
                }
            }
    std::vector<analysis::DecayingNote> noteCells;
    for (double hz : NoteHz)
        for (double over : NoteOverDb)
            for (double rate : NoteDbPerSecond) noteCells.push_back({hz, over, rate});
    // The worst and the best over the cells of the worst over each cell's
    // variants, taking only the figures that `pick` keeps.
    const auto noteCell = [&](size_t i, auto&& pick) {
        double worst = nan, best = nan;
        for (const analysis::DecayingNote& c : noteCells) {
            double cellWorst = nan;
            for (const NoteFigure& f : notes[i])
                if (f.note.hz == c.hz && f.note.overDb == c.overDb && f.note.dbPerSecond == c.dbPerSecond && pick(f))
                    cellWorst = worstOf(cellWorst, f.db);
            if (std::isnan(cellWorst)) continue;
            worst = worstOf(worst, cellWorst);
            best = bestOf(best, cellWorst);
        }
        return std::pair{worst, best};
    };
    const auto byIndex = [&](auto&& cell) {
        std::vector<std::string> cells;
        for (size_t i = 0; i < ls.size(); ++i) cells.push_back(cell(i));
        return cells;
    };
    Header("Decaying low notes: worst THD+N of a window of two cycles while over, from 10 ms into "
           "the note, the worst of 8 phases, onsets and starts (5 on a crest) (dB)",
           ls);
    Row("45 Hz, 12 dB over, 60 dB/s", byIndex([&](size_t i) {
            return FmtDb(noteCell(i, [](const NoteFigure& f) {
                       return f.note.hz == HeadlineNote.hz && f.note.overDb == HeadlineNote.overDb &&
                              f.note.dbPerSecond == HeadlineNote.dbPerSecond;
                   }).first);
        }));
    for (double hz : NoteHz)
        Row(Fmt("%.0f", hz) + " Hz, 6 to 18 dB over, 15 to 100 dB/s (over for two cycles or more): worst / best cell",
            byIndex([&](size_t i) {
                const auto [worst, best] = noteCell(i, [&](const NoteFigure& f) { return f.note.hz == hz; });
                return FmtDb(worst) + " / " + FmtDb(best);
            }));
    Row("every note starting on a crest / every other start: worst", byIndex([&](size_t i) {
            return FmtDb(noteCell(i, [](const NoteFigure& f) { return OnCrest(NoteVariants[f.variant].phase); }).first) +
                   " / " +
                   FmtDb(noteCell(i, [](const NoteFigure& f) { return !OnCrest(NoteVariants[f.variant].phase); }).first);
        }));

    Header("SMPTE twin tone (60 Hz + 7 kHz, 4:1), 6 dB over, at 4 phases of the two tones", ls);
    Row("intermodulation: sidebands 7 kHz ± 60 to 240 Hz re 7 kHz (dB): worst / best", each([&](const Limiter& l) {
            const analysis::CaseSeries series = TwinSeries(sampleRate);
            const std::vector<double> out = Aligned(l.read("twin"), l.latency, series.signal.size());
            std::vector<double> hz{analysis::TwinHighHz};
            for (int k = 1; k <= TwinSidebands; ++k) {
                hz.push_back(analysis::TwinHighHz + k * analysis::TwinLowHz);
                hz.push_back(analysis::TwinHighHz - k * analysis::TwinLowHz);
            }
            for (int k = 1; k <= TwinLowHarmonics; ++k) hz.push_back(k * analysis::TwinLowHz);
            double worst = nan, best = nan;
            for (size_t start : series.starts) {
                const size_t begin = start + Samples(MeasureFrom, sampleRate);
                const analysis::SmoothToneFit fit = analysis::FitSmoothTones(
                    out, begin, begin + Samples(MeasureSeconds, sampleRate), sampleRate, hz, 0);
                double sidebands = 0.0;
                for (size_t k = 1; k <= 2 * TwinSidebands; ++k) sidebands += fit.toneRms[k] * fit.toneRms[k];
                const double db = 10.0 * std::log10(sidebands / (fit.toneRms[0] * fit.toneRms[0]));
                worst = worstOf(worst, db);
                best = bestOf(best, db);
            }
            return FmtDb(worst) + " / " + FmtDb(best);
        }));

    for (const HitKind& kind : HitKinds) {
        Header((std::string(kind.title) + ", at each of the 96 alignments to the block").c_str(), ls);
        struct HitFigures {
            double meanDb = 0.0, worstDb = 0.0, reductionDb = 0.0, worstThdDb = -1e9, worstErrorDb = -1e9;
            int overShare = 0;
        };
        const analysis::CaseSeries series = HitSeries(sampleRate, kind);
        const std::vector<double>& in = series.signal;
        std::vector<HitFigures> hits;
        for (const Limiter& l : ls) {
            HitFigures h;
            const std::vector<double> out = Aligned(l.read(kind.name), l.latency, in.size());
            // The bed's amplitude over one of its cycles centred PreDuckMs
            // before each hit, out over in: the gain read on the hit's own
            // channel, where nothing but the bed sounds.
            const size_t cycle = static_cast<size_t>(std::lround(sampleRate / kind.bedHz));
            std::vector<double> ducks;
            for (size_t start : series.starts) {
                const size_t hit = start + analysis::HitSample(sampleRate, 0);
                const size_t at = hit - MsSamples(PreDuckMs, sampleRate) - cycle / 2;
                const double a = analysis::FitHarmonics(out, at, at + cycle, sampleRate, kind.bedHz, 1).amplitude[0];
                const double b = analysis::FitHarmonics(in, at, at + cycle, sampleRate, kind.bedHz, 1).amplitude[0];
                const double duck = -20.0 * std::log10(a / b);
                ducks.push_back(duck);
                h.meanDb += duck;
                h.worstDb = std::max(h.worstDb, duck);
                double outPeak = 0.0, inPeak = 0.0;
                for (size_t i = hit; i < hit + cycle; ++i) {
                    outPeak = std::max(outPeak, std::fabs(out[i]));
                    inPeak = std::max(inPeak, std::fabs(in[i]));
                }
                h.reductionDb = std::max(h.reductionDb, -20.0 * std::log10(outPeak / inPeak));
                h.worstThdDb = std::max(h.worstThdDb,
                                        analysis::SmoothThdPlusNoiseDb(out, hit, hit + MsSamples(HitMeasureMs, sampleRate),
                                                                       sampleRate, {kind.hz, kind.bedHz}));
                h.worstErrorDb = std::max(h.worstErrorDb, analysis::SegmentGainErrorDb(
                                                              in, out, 0, hit, hit + MsSamples(HitErrorMs, sampleRate),
                                                              MsSamples(HitSegmentMs, sampleRate)));
            }
            h.meanDb /= static_cast<double>(series.starts.size());
            for (double d : ducks) h.overShare += d > PreDuckWorstShare * h.reductionDb;
            hits.push_back(h);
        }
        const auto hitRow = [&](const std::string& label, auto&& get) {
            std::vector<std::string> cells;
            for (const HitFigures& h : hits) cells.push_back(get(h));
            Row(label, cells);
        };
        hitRow("reduction 6 ms before the hit, mean (dB)", [](const HitFigures& h) { return Fmt("%.2f", h.meanDb); });
        hitRow("reduction 6 ms before the hit, worst (dB)", [](const HitFigures& h) { return Fmt("%.2f", h.worstDb); });
        hitRow("reduction 6 ms before the hit re the hit's, mean / worst (goal ≤ " + Fmt("%.2f", PreDuckMeanShare) +
                   " / " + Fmt("%.2f", PreDuckWorstShare) + ")",
               [](const HitFigures& h) {
                   return Fmt("%.2f", h.meanDb / h.reductionDb) + " / " + Fmt("%.2f", h.worstDb / h.reductionDb);
               });
        hitRow("alignments reduced more than a fifth of the hit's 6 ms before it", [](const HitFigures& h) {
            return std::to_string(h.overShare) + " of " + std::to_string(HitAlignments);
        });
        hitRow("reduction of the hit's first crest (dB)", [](const HitFigures& h) { return Fmt("%.2f", h.reductionDb); });
        if (kind.startsAtOnce)
            hitRow("the hit's THD+N over its first 40 ms, worst (dB)",
                   [](const HitFigures& h) { return FmtDb(h.worstThdDb); });
        hitRow("the hit's error after a gain fitted every 1 ms over its first 20 ms, worst (dB)",
               [](const HitFigures& h) { return FmtDb(h.worstErrorDb); });
    }

    Header("Bass (50 Hz) under a 3 kHz tone twice as loud, 6 dB over", ls);
    Row("bass THD+N: what a fit of both tones leaves below 1 kHz, re the bass (dB)", each([&](const Limiter& l) {
            const std::vector<double> out = l.read("bass");
            std::vector<double> aligned(out.begin() + static_cast<std::ptrdiff_t>(l.latency), out.end());
            const size_t begin = Samples(MeasureFrom, sampleRate);
            const size_t end = begin + Samples(MeasureSeconds, sampleRate);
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
            const size_t begin = Samples(MixSkipSeconds, sampleRate);
            const size_t end = in.size() - l.latency;
            std::vector<double> aligned(out.begin() + static_cast<std::ptrdiff_t>(l.latency), out.end());
            curve.push_back({IntegratedLufs(aligned, sampleRate),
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
    size_t reference = 0, classic = 0;
    for (size_t i = 0; i < ls.size(); ++i) {
        if (ls[i].name == "transparent") reference = i;
        if (ls[i].name == "classic") classic = i;
    }
    Header("Synthesised mix (the dense mix, its peak at the ceiling, then driven): error left by a gain fitted every "
           "10 ms, re the output",
           ls);
    for (int d : ReportedDrivesDb) {
        const size_t k = static_cast<size_t>(std::find(std::begin(MixDrivesDb), std::end(MixDrivesDb), d) -
                                             std::begin(MixDrivesDb));
        std::vector<std::string> error, loudness, louder, equal;
        for (size_t i = 0; i < ls.size(); ++i) {
            error.push_back(Fmt("%.1f", curves[i][k].errorDb));
            loudness.push_back(Fmt("%.2f", curves[i][k].lufs));
            louder.push_back(Fmt("%+.2f", curves[i][k].lufs - curves[classic][k].lufs));
            equal.push_back(Fmt("%.1f", errorAt(curves[i], curves[reference][k].lufs)));
        }
        const std::string drive = "+" + std::to_string(d) + " dB";
        Row(drive + ": error (dB)", error);
        Row(drive + ": loudness (LUFS)", loudness);
        Row(drive + ": loudness re the classic law (LU)", louder);
        const double demoClassic = IntegratedLufs(ls[classic].readAligned(DemoName(d)), sampleRate);
        Row(drive + ": the demo driven alike, its loudness re the classic law (LU)", each([&](const Limiter& l) {
                return Fmt("%+.2f", IntegratedLufs(l.readAligned(DemoName(d)), sampleRate) - demoClassic);
            }));
        Row(drive + ": error at the transparent law's loudness (dB)", equal);
    }

    Header("Latency, by cross-correlation on the mix", ls);
    Row("latency (ms)", each([&](const Limiter& l) { return Fmt("%.2f", l.latency * MsPerSecond / sampleRate); }));
}

} // namespace transparency
