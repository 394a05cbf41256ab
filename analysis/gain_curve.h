// A limiter's gain read off its input and output, latency removed.
#pragma once

#include <cstddef>
#include <vector>

namespace analysis {

// Where the largest |sample| of the output of Impulse() lies, less where
// the impulse went in: the limiter's delay in samples.
size_t LatencyFromImpulse(const std::vector<double>& output, double sampleRate);

// The lag in [0, maxLag] at which output best matches input (the largest
// cross-correlation over input[begin, end)): a limiter's delay read off
// any material it passes, whatever its gain does.
size_t LatencyByCrossCorrelation(const std::vector<double>& input, const std::vector<double>& output, size_t begin,
                                 size_t end, size_t maxLag);

// How far the gain moves within short stretches: over [begin, end) in
// segments of `segment` samples, the constant gain that best maps each
// input segment onto its output (least squares), and what it leaves of the
// output, in dB re the output's energy.
double SegmentGainErrorDb(const std::vector<double>& input, const std::vector<double>& output, size_t latency,
                          size_t begin, size_t end, size_t segment);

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
