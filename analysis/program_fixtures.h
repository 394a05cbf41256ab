// Program-like material for comparing the gain laws' loudness: mono, full
// scale 1.0, driven over it so that a limiter at the ceiling works on most
// of it. Deterministic (no library random engines), at any sample rate.
#pragma once

#include <vector>

namespace analysis {

// A dense mix: a bass line of low notes (41 to 62 Hz, with harmonics)
// sounding throughout, a kick on every beat, a noise snare on every other,
// hats and a pad: limited nearly all the time, with a low tone under every
// hit.
std::vector<double> DenseMix(double sampleRate, double seconds);

// A sparse drum loop: a kick and a snare in each bar and silence between,
// so the limiter works on short hits and releases fully.
std::vector<double> SparseDrums(double sampleRate, double seconds);

} // namespace analysis
