// The worst stretch of a moving test: distortion that comes in a burst (the
// first crests of a note, the bend where a swell goes over) is diluted by
// a long window, so the tests scan short windows and keep the worst.
#pragma once

#include <cstddef>
#include <vector>

namespace analysis {

// THD+N in dB of the first tone of hz[] (as SmoothThdPlusNoiseDb, its
// amplitudes polynomials of `degree`) over windows of `window` samples
// that lie inside [from, to): from `from` by `hop`, and one more ending at
// `to`, so that neither end of the stretch is left out. The highest; NaN
// when the stretch is shorter than one window.
double WorstWindowThdDb(const std::vector<double>& samples, size_t from, size_t to, double sampleRate,
                        const std::vector<double>& hz, size_t window, size_t hop, int degree);

} // namespace analysis
