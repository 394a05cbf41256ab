// The signals of the transparency comparison, at any sample rate. Levels
// are in dB re full scale (1.0); the limiter's ceiling is CeilingDb.
#pragma once

#include <cstddef>
#include <vector>

namespace analysis {

inline constexpr double CeilingDb = -1.0;
inline constexpr double ReleaseMs = 100.0;

// A sine OverCeilingDb over the ceiling, SineSeconds long; measured over
// [SineSettleSeconds, SineSettleSeconds + SineMeasureSeconds), long after
// the attack and with whole cycles of every tested frequency.
inline constexpr double OverCeilingDb = 6.0;
inline constexpr double SineSeconds = 3.0;
inline constexpr double SineSettleSeconds = 1.5;
inline constexpr double SineMeasureSeconds = 1.0;
std::vector<double> SineOverCeiling(double sampleRate, double hz, double seconds = SineSeconds);

// The drum test: a DrumHz burst at DrumLevelDb, DrumCycles whole cycles
// from zero phase at DrumHitSeconds, on a DC probe of DrumProbe. The probe
// is far below the ceiling and moves no detector, but wherever the burst
// is silent it shows the limiter's gain as output / probe.
inline constexpr double DrumHz = 60.0;
inline constexpr double DrumLevelDb = 6.0;
inline constexpr double DrumCycles = 1.5;
inline constexpr double DrumHitSeconds = 0.5;
inline constexpr double DrumSeconds = 1.0;
inline constexpr double DrumProbe = 1e-3;
std::vector<double> DrumBurst(double sampleRate);
size_t DrumHitSample(double sampleRate);
size_t DrumEndSample(double sampleRate);

// A lone impulse well under the ceiling: where it comes out is the latency.
inline constexpr double ImpulseSeconds = 0.1;
inline constexpr double ImpulseLevel = 0.1;
std::vector<double> Impulse(double sampleRate, double seconds = 0.5);

double DbToAmplitude(double db);

} // namespace analysis
