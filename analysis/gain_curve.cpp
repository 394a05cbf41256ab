/*
 * Reads a limiter's delay and gain out of a pair of input and output signals. The two latency
 * functions give a delay in samples, which the other functions take as an argument and add to the
 * output index, so a caller needs it first. MeasureDrum combines a gain curve for the levels
 * around the hit with a harmonic fit for the distortion during the burst.
 */
#include "analysis/gain_curve.h"

#include <cmath>
#include <limits>

#include "analysis/sine_fit.h"
#include "analysis/test_signals.h"

namespace analysis {
namespace {

constexpr double MsPerSecond = 1000.0;
// Enough harmonics that H3 is not fitted from the energy of its neighbours.
constexpr int FittedHarmonics = 7;

} // namespace

size_t LatencyFromImpulse(const std::vector<double>& output, double sampleRate) {
    size_t best = 0;
    for (size_t i = 0; i < output.size(); ++i)
        if (std::fabs(output[i]) > std::fabs(output[best])) best = i;
    const size_t in = static_cast<size_t>(ImpulseSeconds * sampleRate);
    // A peak found before the impulse gives 0, where the unsigned difference would wrap to a huge
    // delay.
    return best > in ? best - in : 0;
}

std::vector<double> GainCurve(const std::vector<double>& input, const std::vector<double>& output, size_t latency,
                              double minimumInput) {
    std::vector<double> g(input.size(), std::numeric_limits<double>::quiet_NaN());
    for (size_t i = 0; i < input.size() && i + latency < output.size(); ++i)
        if (std::fabs(input[i]) >= minimumInput) g[i] = output[i + latency] / input[i];
    return g;
}

size_t LatencyByCrossCorrelation(const std::vector<double>& input, const std::vector<double>& output, size_t begin,
                                 size_t end, size_t maxLag) {
    size_t best = 0;
    // Starting at minus infinity lets lag 0 count even when its sum is negative; equal sums keep
    // the smaller lag.
    double bestSum = -std::numeric_limits<double>::infinity();
    for (size_t lag = 0; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (size_t i = begin; i < end && i + lag < output.size(); ++i) sum += input[i] * output[i + lag];
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

double SegmentGainErrorDb(const std::vector<double>& input, const std::vector<double>& output, size_t latency,
                          size_t begin, size_t end, size_t segment) {
    double error = 0.0, total = 0.0;
    // Only whole segments count; a remainder shorter than `segment` is left out.
    for (size_t at = begin; at + segment <= end && at + segment + latency <= output.size(); at += segment) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (size_t i = at; i < at + segment; ++i) {
            const double x = input[i], y = output[i + latency];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        // What the best constant gain leaves: yy - xy^2 / xx.
        error += xx > 0.0 ? yy - xy * xy / xx : yy;
        total += yy;
    }
    // A ratio of energies, hence 10 and not 20: an error of 0.01 of the total reads -20 dB.
    return 10.0 * std::log10(error / total);
}

DrumFigures MeasureDrum(const std::vector<double>& input, const std::vector<double>& output, size_t latency,
                        double sampleRate) {
    DrumFigures f{};
    const size_t hit = DrumHitSample(sampleRate), end = DrumEndSample(sampleRate);
    // The probe alone (no burst) is exactly DrumProbe: the gain there is exact.
    const std::vector<double> g = GainCurve(input, output, latency, DrumProbe * 0.5);
    const size_t before = hit - static_cast<size_t>(std::lround(PreDuckMs / MsPerSecond * sampleRate));
    f.preDuckDb = -20.0 * std::log10(g[before]);

    // Shifted onto the input's time axis, so that hit and end select the burst here as well.
    std::vector<double> aligned(input.size(), 0.0);
    for (size_t i = 0; i < input.size() && i + latency < output.size(); ++i) aligned[i] = output[i + latency];
    f.h3Db = HarmonicDb(aligned, hit, end, sampleRate, DrumHz, 3, FittedHarmonics);

    // The last probe-only sample whose gain is more than RecoveryDb down.
    const double floor = DbToAmplitude(-RecoveryDb);
    size_t last = hit;
    for (size_t i = end; i < input.size(); ++i)
        if (!std::isnan(g[i]) && g[i] < floor) last = i;
    // last + 1 is the first sample past the dip: at 48 kHz, last = hit + 4799 gives 100 ms.
    f.recoveryMs = static_cast<double>(last + 1 - hit) / sampleRate * MsPerSecond;
    return f;
}

} // namespace analysis
