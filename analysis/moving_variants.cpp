/*
 * Builds variants of the moving signals with free rates, phases and onsets. The swell takes its
 * length from SwellAtEndSample, so that position and the signal agree. DecayingWithOnset shapes
 * the finished note from Decaying and leaves its timing alone. ShortRiseHit makes the bed and an
 * unscaled hit separately, then searches for the scale at which their sum reaches the wanted peak.
 */
#include "analysis/moving_variants.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/moving_signals.h"
#include "analysis/test_signals.h"

namespace analysis {
namespace {

constexpr double TwoPi = 2.0 * std::numbers::pi;
constexpr double MsPerSecond = 1000.0;
// Bisection steps for the hit's scale: far below a float's resolution.
constexpr int ScaleSteps = 60;

size_t Samples(double seconds, double sampleRate) { return static_cast<size_t>(std::lround(seconds * sampleRate)); }

} // namespace

// A rise from 6 dB under at 3 dB per second crosses the ceiling after 2 s; dbPerSecond must be
// above zero.
size_t SwellAtOverSample(double sampleRate, const SwellReading& r) { return Samples(r.fromDb / r.dbPerSecond, sampleRate); }

size_t SwellAtEndSample(double sampleRate, const SwellReading& r) {
    return Samples((r.fromDb + SwellToDb) / r.dbPerSecond, sampleRate);
}

std::vector<double> SwellAt(double sampleRate, double hz, double phase, const SwellReading& r) {
    const size_t rise = SwellAtEndSample(sampleRate, r);
    std::vector<double> s(rise + Samples(SwellTailSeconds, sampleRate));
    for (size_t i = 0; i < s.size(); ++i) {
        // Only the level's clock stops at the end of the rise. The sine below still runs on i, so
        // the tone goes on without a break.
        const double t = static_cast<double>(std::min(i, rise)) / sampleRate;
        const double db = CeilingDb - r.fromDb + r.dbPerSecond * t;
        s[i] = DbToAmplitude(db) * std::sin(TwoPi * hz * static_cast<double>(i) / sampleRate + phase);
    }
    return s;
}

std::vector<double> DecayingWithOnset(double sampleRate, const DecayingNote& note, double phase, double onsetMs) {
    std::vector<double> s = Decaying(sampleRate, note, phase);
    if (onsetMs <= 0.0) return s;
    const size_t start = NoteStartSample(sampleRate);
    // Capped at the note's length so the fade stays inside s. An onset that rounds to 0 skips the
    // loop, and with it the division by onset.
    const size_t onset = std::min(s.size() - start, Samples(onsetMs / MsPerSecond, sampleRate));
    for (size_t i = 0; i < onset; ++i)
        s[start + i] *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(onset));
    return s;
}

std::vector<double> TwinToneAt(double sampleRate, double lowPhase, double highPhase) {
    std::vector<double> s(Samples(TwinSeconds, sampleRate));
    const double peak = DbToAmplitude(CeilingDb + TwinOverDb);
    const double low = peak * TwinRatio / (TwinRatio + 1.0), high = peak / (TwinRatio + 1.0);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        s[i] = low * std::sin(TwoPi * TwinLowHz * t + lowPhase) + high * std::sin(TwoPi * TwinHighHz * t + highPhase);
    }
    return s;
}

std::vector<double> ShortRiseHit(double sampleRate) {
    std::vector<double> s(Samples(HitTotalSeconds, sampleRate));
    const double bed = DbToAmplitude(ShortHitBedDb);
    for (size_t i = 0; i < s.size(); ++i) s[i] = bed * std::sin(TwoPi * ShortHitBedHz * static_cast<double>(i) / sampleRate);
    const size_t hit = HitSample(sampleRate, 0);
    // Holds the hit at unit scale, apart from the bed, so that peakAt can try scales without
    // building the signal again.
    std::vector<double> h(s.size() - hit);
    for (size_t i = 0; i < h.size(); ++i) {
        const double since = static_cast<double>(i) / sampleRate;
        // Reaches 1 after 0.2 ms, which is 9.6 samples at 48 kHz, so sample 10 is the first at
        // full rise.
        const double rise = std::min(1.0, since * MsPerSecond / ShortHitRiseMs);
        h[i] = (0.5 - 0.5 * std::cos(std::numbers::pi * rise)) * std::exp(-since / ShortHitDecaySeconds) *
               std::cos(TwoPi * ShortHitHz * since);
    }
    // The hit's scale for the sum's peak: the bed adds to some crests.
    const double target = DbToAmplitude(CeilingDb + HitOverDb);
    const auto peakAt = [&](double a) {
        double p = 0.0;
        for (size_t i = 0; i < h.size(); ++i) p = std::max(p, std::fabs(s[hit + i] + a * h[i]));
        return p;
    };
    double lo = 0.0, hi = 2.0 * target;
    for (int k = 0; k < ScaleSteps; ++k) {
        // lo only ever takes a scale whose peak was at or under the target, and hi one whose peak
        // was over it. The result uses lo and so errs on the low side.
        const double mid = 0.5 * (lo + hi);
        (peakAt(mid) > target ? hi : lo) = mid;
    }
    for (size_t i = 0; i < h.size(); ++i) s[hit + i] += lo * h[i];
    return s;
}

} // namespace analysis
