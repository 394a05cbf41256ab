/*
 * Synthesises test signals whose level moves around the ceiling, and the sample positions that go
 * with them. Each generator works out a level in dB or a peak amplitude, then writes sines from it
 * sample by sample. Positions and lengths go through the same rounding in Samples, and the
 * generators take their ramp end, note start or hit from the position functions, so a measure that
 * calls those with the same arguments lands on the same samples.
 */
#include "analysis/moving_signals.h"

#include <cmath>
#include <numbers>

#include "analysis/test_signals.h"

namespace analysis {
namespace {

constexpr double TwoPi = 2.0 * std::numbers::pi;

size_t Samples(double seconds, double sampleRate) { return static_cast<size_t>(std::lround(seconds * sampleRate)); }

} // namespace

std::vector<double> Swell(double sampleRate, double hz, double phase) {
    const size_t ramp = SwellEndSample(sampleRate);
    std::vector<double> s(ramp + Samples(SwellTailSeconds, sampleRate));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // u is the share of the ramp done, held at 1 in the tail: with 6 dB either way, u = 0.5 is
        // exactly at the ceiling.
        const double u = i < ramp ? t / SwellSeconds : 1.0;
        const double db = CeilingDb - SwellFromDb + (SwellFromDb + SwellToDb) * u;
        s[i] = DbToAmplitude(db) * std::sin(TwoPi * hz * t + phase);
    }
    return s;
}

size_t SwellOverSample(double sampleRate) {
    // The level is linear in dB, so the crossing lies at 6 / (6 + 6) of the 2 s ramp: sample 48000
    // at 48 kHz.
    return Samples(SwellSeconds * SwellFromDb / (SwellFromDb + SwellToDb), sampleRate);
}

size_t SwellEndSample(double sampleRate) { return Samples(SwellSeconds, sampleRate); }

size_t NoteStartSample(double sampleRate) { return Samples(NoteStartSeconds, sampleRate); }

size_t NoteOverEndSample(double sampleRate, const DecayingNote& note) {
    // dbPerSecond divides here and must be above zero: 6 dB over, falling by 12 dB a second, ends
    // 0.5 s after the start.
    return NoteStartSample(sampleRate) + Samples(note.overDb / note.dbPerSecond, sampleRate);
}

std::vector<double> Decaying(double sampleRate, const DecayingNote& note, double phase) {
    const size_t start = NoteStartSample(sampleRate);
    const size_t length = start + Samples((note.overDb + NoteUnderDb) / note.dbPerSecond, sampleRate);
    std::vector<double> s(length, 0.0);
    for (size_t i = start; i < length; ++i) {
        const double t = static_cast<double>(i - start) / sampleRate;
        const double db = CeilingDb + note.overDb - note.dbPerSecond * t;
        s[i] = DbToAmplitude(db) * std::sin(TwoPi * note.hz * t + phase);
    }
    return s;
}

std::vector<double> TwinTone(double sampleRate) {
    std::vector<double> s(Samples(TwinSeconds, sampleRate));
    const double peak = DbToAmplitude(CeilingDb + TwinOverDb);
    // The two amplitudes add up to peak: at 4 : 1 the low tone gets 0.8 of it and the high tone
    // 0.2.
    const double low = peak * TwinRatio / (TwinRatio + 1.0), high = peak / (TwinRatio + 1.0);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        s[i] = low * std::sin(TwoPi * TwinLowHz * t) + high * std::sin(TwoPi * TwinHighHz * t);
    }
    return s;
}

BassUnderHigh BassUnderHighTone(double sampleRate) {
    BassUnderHigh b;
    b.signal.resize(Samples(BassSeconds, sampleRate));
    const double peak = DbToAmplitude(CeilingDb + BassOverDb);
    // At a ratio of 2 the bass gets a third of the peak and the high tone two thirds.
    b.bassAmplitude = peak / (1.0 + BassHighRatio);
    const double high = b.bassAmplitude * BassHighRatio;
    for (size_t i = 0; i < b.signal.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        b.signal[i] = b.bassAmplitude * std::sin(TwoPi * BassHz * t) + high * std::sin(TwoPi * BassHighHz * t);
    }
    return b;
}

size_t HitSample(double sampleRate, size_t delay) { return Samples(HitSeconds, sampleRate) + delay; }

std::vector<double> FastHit(double sampleRate, size_t delay) {
    std::vector<double> s(Samples(HitTotalSeconds, sampleRate));
    const size_t hit = HitSample(sampleRate, delay);
    const double bed = DbToAmplitude(HitBedDb);
    // The bed's amplitude is taken off first, so the sum stays within the target even where crests
    // of bed and hit meet.
    const double peak = DbToAmplitude(CeilingDb + HitOverDb) - bed;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        s[i] = bed * std::sin(TwoPi * HitBedHz * t);
        if (i >= hit) {
            const double since = static_cast<double>(i - hit) / sampleRate;
            // A cosine is 1 at since = 0, so the hit jumps to its full level in one sample.
            s[i] += peak * std::exp(-since / HitDecaySeconds) * std::cos(TwoPi * HitHz * since);
        }
    }
    return s;
}

} // namespace analysis
