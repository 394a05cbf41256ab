// The band-limited waveform of a signal taken literally: its spectrum, zero
// padded to Factor times the rate, back in time (FFTW). Ideal where the
// reference interpolator's filter has a transition band, and for that
// reason reported beside it rather than held to a ceiling: no converter
// reconstructs content at the very Nyquist frequency.
#pragma once

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace true_peak_test {

// The largest magnitude of channel `channel` of x reconstructed at Factor
// points a sample, with silence of at least the signal's length after it,
// so that the transform's wrap-around meets silence.
inline double BrickwallPeak(const std::vector<double>& x, std::size_t channels = 1, std::size_t channel = 0) {
    constexpr std::size_t Factor = 8;
    const std::size_t frames = x.size() / channels;
    std::size_t n = 1;
    while (n < 2 * frames) n *= 2;
    std::vector<double> time(n, 0.0), upsampled(Factor * n);
    for (std::size_t i = 0; i < frames; ++i) time[i] = x[i * channels + channel];
    std::vector<std::complex<double>> spectrum(Factor * n / 2 + 1, 0.0);
    fftw_plan forward = fftw_plan_dft_r2c_1d(static_cast<int>(n), time.data(),
                                             reinterpret_cast<fftw_complex*>(spectrum.data()), FFTW_ESTIMATE);
    fftw_execute(forward);
    fftw_destroy_plan(forward);
    // The Nyquist bin is shared by the two halves of a real spectrum.
    spectrum[n / 2] *= 0.5;
    std::fill(spectrum.begin() + static_cast<std::ptrdiff_t>(n / 2 + 1), spectrum.end(), 0.0);
    fftw_plan backward = fftw_plan_dft_c2r_1d(static_cast<int>(Factor * n), reinterpret_cast<fftw_complex*>(spectrum.data()),
                                              upsampled.data(), FFTW_ESTIMATE);
    fftw_execute(backward);
    fftw_destroy_plan(backward);
    double peak = 0.0;
    for (double v : upsampled) peak = std::max(peak, std::fabs(v));
    return peak / static_cast<double>(n);
}

} // namespace true_peak_test
