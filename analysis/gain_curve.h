// A limiter's gain read off its input and output, latency removed.
#pragma once

#include <cstddef>
#include <vector>

namespace analysis {

// Where the largest |sample| of the output of Impulse() lies, less where
// the impulse went in: the limiter's delay in samples.
size_t LatencyFromImpulse(const std::vector<double>& output, double sampleRate);

// output[i + latency] / input[i] where |input[i]| is at least minimumInput,
// NaN elsewhere (and beyond the output).
std::vector<double> GainCurve(const std::vector<double>& input, const std::vector<double>& output, size_t latency,
                              double minimumInput);

// What the drum test reads off a gain curve of DrumBurst().
struct DrumFigures {
    double preDuckDb;   // gain reduction PreDuckMs before the hit
    double h3Db;        // H3 of the burst re its fundamental
    double recoveryMs;  // from the hit until the gain stays within RecoveryDb of unity
};
inline constexpr double PreDuckMs = 6.0;
inline constexpr double RecoveryDb = 1.0;
DrumFigures MeasureDrum(const std::vector<double>& input, const std::vector<double>& output, size_t latency,
                        double sampleRate);

} // namespace analysis
