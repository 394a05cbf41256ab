// Moving material for the gain laws: signals whose level changes while a
// limiter works on them (swells, decaying low notes, isolated hits, a low
// tone under louder high material, a twin tone). Levels are in dB re full
// scale (1.0), the ceiling is CeilingDb (test_signals.h). Each signal says
// where it is over the ceiling, so that a measure reads only that stretch.
#pragma once

#include <cstddef>
#include <vector>

namespace analysis {

// A sine whose level rises linearly in dB from SwellFromDb under the
// ceiling to SwellToDb over it in SwellSeconds, then stays there for
// SwellTailSeconds; phase in radians.
inline constexpr double SwellFromDb = 6.0;
inline constexpr double SwellToDb = 6.0;
inline constexpr double SwellSeconds = 2.0;
inline constexpr double SwellTailSeconds = 0.3;
std::vector<double> Swell(double sampleRate, double hz, double phase);
// Where the swell first goes over the ceiling, and where its ramp ends.
size_t SwellOverSample(double sampleRate);
size_t SwellEndSample(double sampleRate);

// A low note that starts at once, overDb over the ceiling, after
// NoteStartSeconds of silence, and falls by dbPerSecond until it is
// NoteUnderDb under the ceiling; phase in radians at its start.
inline constexpr double NoteStartSeconds = 0.1;
inline constexpr double NoteUnderDb = 20.0;
struct DecayingNote {
    double hz;
    double overDb;
    double dbPerSecond;
};
std::vector<double> Decaying(double sampleRate, const DecayingNote& note, double phase);
size_t NoteStartSample(double sampleRate);
// The first sample where the note is no longer over the ceiling.
size_t NoteOverEndSample(double sampleRate, const DecayingNote& note);

// The SMPTE twin tone: TwinLowHz and TwinHighHz at TwinRatio : 1, its
// peak TwinOverDb over the ceiling, TwinSeconds long.
inline constexpr double TwinLowHz = 60.0;
inline constexpr double TwinHighHz = 7000.0;
inline constexpr double TwinRatio = 4.0;
inline constexpr double TwinOverDb = 6.0;
inline constexpr double TwinSeconds = 3.0;
std::vector<double> TwinTone(double sampleRate);

// A bass at BassHz under a tone at BassHighHz BassHighRatio times as
// loud, their peak BassOverDb over the ceiling, BassSeconds long.
inline constexpr double BassHz = 50.0;
inline constexpr double BassHighHz = 3000.0;
inline constexpr double BassHighRatio = 2.0;
inline constexpr double BassOverDb = 6.0;
inline constexpr double BassSeconds = 3.0;
struct BassUnderHigh {
    std::vector<double> signal;
    double bassAmplitude;
};
BassUnderHigh BassUnderHighTone(double sampleRate);

// An isolated fast hit: a HitHz note that starts on its crest HitOverDb
// over the ceiling and decays with HitDecaySeconds, `delay` samples after
// HitSeconds, over a bed at HitBedHz, HitBedDb, that shows the gain
// before it; HitTotalSeconds long.
inline constexpr double HitHz = 60.0;
inline constexpr double HitOverDb = 6.0;
inline constexpr double HitDecaySeconds = 0.03;
inline constexpr double HitSeconds = 0.3;
inline constexpr double HitBedHz = 2000.0;
inline constexpr double HitBedDb = -30.0;
inline constexpr double HitTotalSeconds = 0.6;
std::vector<double> FastHit(double sampleRate, size_t delay);
size_t HitSample(double sampleRate, size_t delay);

} // namespace analysis
