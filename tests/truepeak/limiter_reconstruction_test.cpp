// The true-peak ceiling on the reconstructed output: what comes out of the
// limiter with its detector on, reconstructed by the tests' own sharp
// interpolator, peaks at most AllowedOverDb over the threshold, and
// libebur128's BS.1770 meter reads it at or under the threshold, on
// broadband, clipped, percussive, tonal and many-channel material at the
// common rates, under either gain law. The gain itself widens the
// spectrum, so the output is judged, not the input. Each case prints its
// row of the table: the reference, libebur128 and the brickwall
// reconstruction (context, not held to the ceiling).
#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/program_material.h"
#include "core/limiter.h"
#include "tests/truepeak/brickwall_reconstruction.h"
#include "tests/truepeak/reference_interpolator.h"
#include "tests/truepeak/test_signals.h"

namespace {

using namespace true_peak_test;

// Both the limiter's setting and the reference for the two checks, so changing it moves the
// limiter and its ceilings together.
constexpr double ThresholdDb = -1.0;
// With the threshold at -1 dB, the reference reading may reach -0.9 dB.
constexpr double AllowedOverDb = 0.1;
// libebur128 at or under the threshold, to the rounding of its logarithm.
constexpr double MeterRoundingDb = 1e-6;
// Most materials last this long in time, so their frame count grows with the rate. Gaussian noise
// has a fixed count of its own instead.
constexpr double SignalSeconds = 0.6;
// Gaussian noise's crests, unlike bounded noise's, come in every shape,
// and the worst of them between the detector's points only shows over
// some hundred thousand samples: this many at every rate.
constexpr size_t GaussianNoiseFrames = size_t{1} << 18;
constexpr int HostBlock = 512;

// The vector that make returns must hold a whole number of frames, since Limit divides its size by
// channels and would drop a remainder.
struct Material {
    std::string name;
    int channels;
    // Interleaved frames at a sample rate, full scale 1.0.
    std::function<std::vector<double>(int sampleRate)> make;
};

// The cast drops any fraction of a frame. At 48000 Hz the result is 28800.
size_t Frames(int sampleRate) { return static_cast<size_t>(SignalSeconds * sampleRate); }

// The limiter's output for interleaved frames, its latency cut off.
std::vector<double> Limit(const std::vector<double>& x, int channels, int sampleRate, limiter_core::GainLaw law) {
    // Threshold, gain law and detector are set before prepare, and the latency is read after it,
    // when the limiter knows its rate and configuration.
    limiter_core::Limiter limiter;
    limiter.setThresholdDb(ThresholdDb);
    limiter.setGainLaw(law);
    limiter.setTruePeak(true);
    limiter.prepare(sampleRate, limiter_core::Reservation{channels});
    const size_t ch = static_cast<size_t>(channels);
    const size_t frames = x.size() / ch, latency = static_cast<size_t>(limiter.latencySamples());
    // The input is followed by as many zeros as the latency, which push the last real frames out
    // of the limiter. Without them the end of the material would be missing from the output.
    const size_t total = frames + latency;
    std::vector<std::vector<double>> in(ch, std::vector<double>(total, 0.0)), out(ch, std::vector<double>(total));
    // The limiter takes one buffer per channel while materials are interleaved, so frame i of
    // channel c moves from x[i * ch + c] to in[c][i].
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < ch; ++c) in[c][i] = x[i * ch + c];
    for (size_t start = 0; start < total; start += HostBlock) {
        // The last block may be shorter than 512: a total of 1200 runs as 512, 512 and 176.
        const int32_t n = static_cast<int32_t>(std::min<size_t>(HostBlock, total - start));
        std::vector<const double*> inputs;
        std::vector<double*> outputs;
        for (size_t c = 0; c < ch; ++c) {
            inputs.push_back(in[c].data() + start);
            outputs.push_back(out[c].data() + start);
        }
        limiter.process(inputs.data(), outputs.data(), n);
    }
    // Reading from i + latency lines the result up with the input and gives it the same number of
    // frames. The limiter's initial delay is not measured.
    std::vector<double> y(frames * ch);
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < ch; ++c) y[i * ch + c] = out[c][i + latency];
    return y;
}

// Returns the highest true peak among the channels, in dB. The meter needs EBUR128_MODE_TRUE_PEAK
// at creation, or its peak query has nothing to report.
double Libebur128PeakDb(const std::vector<double>& x, int channels, int sampleRate) {
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate), EBUR128_MODE_TRUE_PEAK),
        [](ebur128_state* s) { ebur128_destroy(&s); });
    // The count is in frames, not samples, so the interleaved size is divided by the channels.
    ebur128_add_frames_double(state.get(), x.data(), x.size() / static_cast<size_t>(channels));
    double most = 0.0;
    for (int c = 0; c < channels; ++c) {
        double peak = 0.0;
        ebur128_true_peak(state.get(), static_cast<unsigned>(c), &peak);
        most = std::max(most, peak);
    }
    return Db(most);
}

// Calls peak(x, channels, channel) for each channel and converts the largest linear value to dB
// once at the end. All three arguments are passed, so a plain function with defaults and a lambda
// around a member function both fit.
template <typename Peak>
double MostOverChannels(const std::vector<double>& x, int channels, Peak peak) {
    double most = 0.0;
    for (int c = 0; c < channels; ++c)
        most = std::max(most, peak(x, static_cast<size_t>(channels), static_cast<size_t>(c)));
    return Db(most);
}

// Normally distributed samples of standard deviation sigma (Box-Muller).
std::vector<double> GaussianNoise(double sigma, size_t count) {
    Noise noise;
    std::vector<double> x(count);
    // Each turn makes two samples. An odd count would leave the last one at 0; the count used
    // here, 2^18, is even.
    for (size_t i = 0; i + 1 < count; i += 2) {
        // Moves the noise from the range -1 to 1 into 0 to 1, as the transform needs.
        const double u = 0.5 * (noise.Next() + 1.0), v = 0.5 * (noise.Next() + 1.0);
        // Taking 1 - u rather than u means that u = 0 gives log(1) and a radius of 0 instead of
        // the logarithm of zero.
        const double radius = sigma * std::sqrt(-2.0 * std::log(1.0 - u));
        x[i] = radius * std::cos(TwoPi * v);
        x[i + 1] = radius * std::sin(TwoPi * v);
    }
    return x;
}

// Paul Kellet's economy pink filter on white noise.
std::vector<double> PinkNoise(double peak, size_t count) {
    Noise noise;
    std::vector<double> x(count);
    // Three one-pole filters run side by side, each with its own memory. They start at zero, so
    // the first samples are still building up.
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, most = 0.0;
    for (double& v : x) {
        const double w = noise.Next();
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        v = b0 + b1 + b2 + w * 0.1848;
        most = std::max(most, std::fabs(v));
    }
    // Scaling needs a second pass, because the largest magnitude isn't known until the whole
    // signal has been made. Afterwards the highest sample sits at peak, up to rounding.
    for (double& v : x) v *= peak / most;
    return x;
}

// The phase is counted in cycles and its fraction picks the sign. At 48000 Hz, 1 kHz has 24
// samples a side, while 5 kHz has 9.6 samples a cycle, so its edges fall unevenly. The steps are
// not band-limited, which gives the reconstruction something to overshoot on.
std::vector<double> Square(int sampleRate, double hz, double amplitude) {
    std::vector<double> x(Frames(sampleRate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::fmod(static_cast<double>(i) * hz / sampleRate, 1.0) < 0.5 ? amplitude : -amplitude;
    return x;
}

// Dividing by the 16-bit full scale brings the material to the 1.0 scale used here, so a gain of 2
// deliberately drives it above the threshold. Callers size their other signals from the returned
// vector, not from Frames.
std::vector<double> Program(int sampleRate, double gain) {
    std::vector<double> x = bench::ProgramMaterial(sampleRate, SignalSeconds);
    for (double& v : x) v *= gain / bench::HostFullScale16Bit;
    return x;
}

// Decaying hits of a low body and a bright click, 8 a second, on silence.
std::vector<double> DrumBursts(int sampleRate) {
    std::vector<double> x(Frames(sampleRate), 0.0);
    Noise noise;
    for (size_t i = 0; i < x.size(); ++i) {
        // The time since the last hit restarts every 0.125 s. The envelope has fallen to about
        // exp(-8.3), or 0.0002, by then, so hits hardly overlap and each one starts abruptly.
        const double t = static_cast<double>(i) / sampleRate, since = std::fmod(t, 0.125);
        const double envelope = std::exp(-since / 0.015);
        // At the start of a hit the body can reach 1.8 and the click 1.2, before the envelope
        // takes them down. The sine uses the time since the hit, so the body begins at phase zero
        // each time.
        x[i] = 3.0 * envelope * (0.6 * std::sin(TwoPi * 60.0 * since) + 0.4 * noise.Next());
    }
    return x;
}

std::vector<Material> Materials() {
    std::vector<Material> m;
    m.push_back({"white noise", 1, [](int fs) { return WhiteNoise(2.0, Frames(fs)); }});
    // Ignores the rate, so this material has the same number of samples everywhere and lasts a
    // shorter time at higher rates.
    m.push_back({"gaussian noise", 1, [](int) { return GaussianNoise(1.0, GaussianNoiseFrames); }});
    m.push_back({"pink noise", 1, [](int fs) { return PinkNoise(2.0, Frames(fs)); }});
    // Noise is generated at four times full scale and then cut at 1.0. This leaves runs of samples
    // at the limit, between which the reconstructed waveform can rise higher than any sample.
    m.push_back({"clipped noise", 1, [](int fs) {
                     std::vector<double> x = WhiteNoise(4.0, Frames(fs));
                     for (double& v : x) v = std::clamp(v, -1.0, 1.0);
                     return x;
                 }});
    m.push_back({"drum bursts", 1, DrumBursts});
    m.push_back({"square 1 kHz", 1, [](int fs) { return Square(fs, 1000.0, 1.0); }});
    m.push_back({"square 5 kHz", 1, [](int fs) { return Square(fs, 5000.0, 1.0); }});
    m.push_back({"sine 10 kHz", 1, [](int fs) { return SteadySine(fs, 10000.0, 7.5, 1.0, Frames(fs)); }});
    m.push_back({"8-channel program", 8, [](int fs) {
                     const std::vector<double> program = Program(fs, 2.0);
                     const std::vector<double> noise = WhiteNoise(0.5, program.size());
                     std::vector<double> x(8 * program.size());
                     // Each channel its own mix of the program, time-shifted, and noise.
                     for (size_t i = 0; i < program.size(); ++i)
                         for (size_t c = 0; c < 8; ++c) {
                             // The modulo wraps the shift round to the beginning, so no channel
                             // runs past the end of the program.
                             const size_t shifted = (i + 37 * c) % program.size();
                             // Even channels keep the polarity and odd ones are inverted at 0.8.
                             // The noise weight grows with the channel: channel 0 has none, while
                             // channel 3 gets 3 / 8 of it, read 303 samples ahead, with the
                             // program shifted by 111.
                             x[8 * i + c] = (c % 2 == 0 ? 1.0 : -0.8) * program[shifted] +
                                            noise[(i + 101 * c) % program.size()] * static_cast<double>(c) / 8.0;
                         }
                     return x;
                 }});
    m.push_back({"dense mix", 2, [](int fs) {
                     const std::vector<double> program = Program(fs, 2.5);
                     const std::vector<double> pink = PinkNoise(1.5, program.size());
                     const std::vector<double> air = SteadySine(fs, 12000.0, 30.0, 0.4, program.size());
                     std::vector<double> x(2 * program.size());
                     // Left adds the pink noise and the 12 kHz tone; right subtracts them, with
                     // the pink noise moved by 500 samples. The two channels therefore peak at
                     // different places.
                     for (size_t i = 0; i < program.size(); ++i) {
                         x[2 * i] = program[i] + pink[i] + air[i];
                         x[2 * i + 1] = program[i] - pink[(i + 500) % pink.size()] - air[i];
                     }
                     return x;
                 }});
    return m;
}

struct Case {
    int sampleRate;
    limiter_core::GainLaw law;
};

// GoogleTest finds this overload through the type's namespace and uses it to describe the
// parameter in its messages. Without it, a struct like this is printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.sampleRate << (c.law == limiter_core::GainLaw::Classic ? " classic" : " transparent");
}

class ReconstructedOutput : public ::testing::TestWithParam<Case> {};

// Each material is made at the case's rate, limited, and then measured three ways on the same
// output. The checks are expectations rather than assertions, so one material over its ceiling
// doesn't keep the remaining rows from being printed.
TEST_P(ReconstructedOutput, PeaksWithinATenthOfADbOfTheCeiling) {
    const Case& c = GetParam();
    // Built once and shared by the materials, as measuring doesn't change it.
    const ReferenceInterpolator reference;
    for (const Material& material : Materials()) {
        SCOPED_TRACE(material.name);
        const std::vector<double> y = Limit(material.make(c.sampleRate), material.channels, c.sampleRate, c.law);
        const double referenceDb = MostOverChannels(
            y, material.channels, [&](const std::vector<double>& x, size_t n, size_t k) { return reference.Peak(x, n, k); });
        const double meterDb = Libebur128PeakDb(y, material.channels, c.sampleRate);
        const double brickwallDb = MostOverChannels(y, material.channels, BrickwallPeak);
        std::printf("| %s | %g kHz | %s | %+.2f | %+.2f | %+.2f |\n", material.name.c_str(), c.sampleRate / 1000.0,
                    c.law == limiter_core::GainLaw::Classic ? "classic" : "transparent", referenceDb, meterDb,
                    brickwallDb);
        EXPECT_LE(referenceDb, ThresholdDb + AllowedOverDb);
        // The meter gets practically no allowance: its limit is -0.999999 dB, against -0.9 dB for
        // the reference.
        EXPECT_LE(meterDb, ThresholdDb + MeterRoundingDb);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ReconstructedOutput,
                         ::testing::Values(Case{44100, limiter_core::GainLaw::Classic},
                                           Case{48000, limiter_core::GainLaw::Classic},
                                           Case{96000, limiter_core::GainLaw::Classic},
                                           Case{192000, limiter_core::GainLaw::Classic},
                                           Case{44100, limiter_core::GainLaw::Transparent},
                                           Case{48000, limiter_core::GainLaw::Transparent},
                                           Case{96000, limiter_core::GainLaw::Transparent},
                                           Case{192000, limiter_core::GainLaw::Transparent}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so rate and law are joined without the space that
                             // PrintTo uses, as in 44100Classic.
                             return std::to_string(info.param.sampleRate) +
                                    (info.param.law == limiter_core::GainLaw::Classic ? "Classic" : "Transparent");
                         });

} // namespace
