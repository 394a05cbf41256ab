// The tests' own reconstruction of the waveform between samples, sharper
// than any meter's: 16 points a sample, 64 taps a phase, a sinc cut off at
// half the rate under a Kaiser window of beta 12 (about 117 dB of stop-band
// rejection), in double precision. What a good converter or a lossy
// decoder makes of the samples, to judge a true-peak ceiling by.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace true_peak_test {

class ReferenceInterpolator {
public:
    static constexpr int Factor = 16;
    static constexpr int TapsPerPhase = 64;
    static constexpr double KaiserBeta = 12.0;

    ReferenceInterpolator() {
        constexpr int Half = TapsPerPhase / 2;
        for (int p = 0; p < Factor; ++p) {
            double sum = 0.0;
            for (int k = 0; k < TapsPerPhase; ++k) {
                // Tap k weighs sample n + k - (Half - 1) for the point n + p / Factor.
                const double d = static_cast<double>(k - (Half - 1)) - static_cast<double>(p) / Factor;
                const double u = d / Half;
                const double window = u * u < 1.0 ? BesselI0(KaiserBeta * std::sqrt(1.0 - u * u)) / BesselI0(KaiserBeta) : 0.0;
                const double sinc = d == 0.0 ? 1.0 : std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
                taps_[p][k] = sinc * window;
                sum += taps_[p][k];
            }
            // Unity gain at DC on every phase.
            for (double& t : taps_[p]) t /= sum;
        }
    }

    // The largest magnitude of the reconstructed waveform of samples
    // x[frame * stride + channel], silence before and after.
    double Peak(const std::vector<double>& x, std::size_t channels = 1, std::size_t channel = 0) const {
        constexpr int Half = TapsPerPhase / 2;
        const std::size_t frames = x.size() / channels;
        std::vector<double> padded(frames + 2 * TapsPerPhase, 0.0);
        for (std::size_t i = 0; i < frames; ++i) padded[TapsPerPhase + i] = x[i * channels + channel];
        double peak = 0.0;
        // Every point from a filter length before the first sample to one after the last.
        for (std::size_t n = Half; n + Half < padded.size(); ++n) {
            const double* first = padded.data() + n - (Half - 1);
            for (int p = 0; p < Factor; ++p) {
                double acc = 0.0;
                for (int k = 0; k < TapsPerPhase; ++k) acc += taps_[p][k] * first[k];
                peak = std::max(peak, std::fabs(acc));
            }
        }
        return peak;
    }

private:
    static double BesselI0(double z) {
        double term = 1.0, sum = 1.0;
        for (int k = 1; k < 80; ++k) {
            term *= (z / 2.0) * (z / 2.0) / (static_cast<double>(k) * k);
            sum += term;
        }
        return sum;
    }

    std::array<std::array<double, TapsPerPhase>, Factor> taps_{};
};

} // namespace true_peak_test
