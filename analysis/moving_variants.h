// Moving material at the settings the side-by-side comparison varies over
// the fixed cases of moving_signals.h: a swell of any rate from any level,
// the twin tone at any phases of its two tones, and a hit whose rise is
// short, over a louder bed, where a law's lead before a hit shows most.
#pragma once

#include <cstddef>
#include <vector>

#include "analysis/moving_signals.h"

namespace analysis {

// A sine from fromDb under the ceiling rising by dbPerSecond (linearly in
// dB) to SwellToDb over it (moving_signals.h), then held for
// SwellTailSeconds; phase in radians at its start.
struct SwellReading {
    double fromDb;
    double dbPerSecond;
};
std::vector<double> SwellAt(double sampleRate, double hz, double phase, const SwellReading& reading);
// Where it first goes over the ceiling, and where its rise ends.
size_t SwellAtOverSample(double sampleRate, const SwellReading& reading);
size_t SwellAtEndSample(double sampleRate, const SwellReading& reading);

// A decaying note of moving_signals.h (Decaying) faded in over onsetMs
// along a raised cosine, as a plucked or struck low note rises; 0 starts
// it at once.
std::vector<double> DecayingWithOnset(double sampleRate, const DecayingNote& note, double phase, double onsetMs);

// The SMPTE twin tone of moving_signals.h with each tone at its own phase
// (radians) at sample 0.
std::vector<double> TwinToneAt(double sampleRate, double lowPhase, double highPhase);

// A hit that rises in ShortHitRiseMs (raised cosine) to a ShortHitHz tone
// decaying with ShortHitDecaySeconds, at HitSample (moving_signals.h),
// over a ShortHitBedHz bed at ShortHitBedDb from sample 0; the hit scaled
// so that the sum peaks HitOverDb over the ceiling. HitTotalSeconds long.
inline constexpr double ShortHitHz = 200.0;
inline constexpr double ShortHitRiseMs = 0.2;
inline constexpr double ShortHitDecaySeconds = 0.02;
inline constexpr double ShortHitBedHz = 1000.0;
inline constexpr double ShortHitBedDb = -20.0;
std::vector<double> ShortRiseHit(double sampleRate);

} // namespace analysis
