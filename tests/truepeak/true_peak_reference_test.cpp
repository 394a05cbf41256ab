// The true-peak meter against libebur128's, on the signals where the two
// could part: crests hidden between samples, onsets, broadband noise and
// program material, mono and stereo, at 44.1, 48, 96 and 192 kHz. The two
// filters differ (window, passband), so the readings agree to a tolerance,
// not to the bit.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/program_material.h"
#include "tests/truepeak/test_signals.h"
#include "truepeak/true_peak_meter.h"

namespace {

using namespace true_peak_test;

constexpr double ToleranceDb = 0.05;
constexpr double SignalSeconds = 0.5;

// libebur128's true peak of each channel of an interleaved stream.
std::vector<double> ReferenceTruePeaks(const std::vector<double>& interleaved, int channels, int sampleRate) {
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate), EBUR128_MODE_TRUE_PEAK),
        [](ebur128_state* s) { ebur128_destroy(&s); });
    EXPECT_NE(state, nullptr);
    ebur128_add_frames_double(state.get(), interleaved.data(), interleaved.size() / static_cast<size_t>(channels));
    std::vector<double> peaks(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
        EXPECT_EQ(ebur128_true_peak(state.get(), static_cast<unsigned>(c), &peaks[static_cast<size_t>(c)]),
                  EBUR128_SUCCESS);
    return peaks;
}

std::vector<double> MeterTruePeaks(const std::vector<double>& interleaved, int channels, int sampleRate) {
    true_peak::TruePeakMeter meter(channels, sampleRate);
    meter.Add(interleaved.data(), interleaved.size() / static_cast<size_t>(channels));
    std::vector<double> peaks;
    for (int c = 0; c < channels; ++c) peaks.push_back(meter.truePeak(c));
    return peaks;
}

struct Material {
    std::string name;
    int channels;
    // Interleaved frames at a sample rate.
    std::function<std::vector<double>(int sampleRate)> make;
};

size_t Frames(int sampleRate) { return static_cast<size_t>(SignalSeconds * sampleRate); }

std::vector<double> Interleave(const std::vector<double>& left, const std::vector<double>& right) {
    std::vector<double> x(2 * left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        x[2 * i] = left[i];
        x[2 * i + 1] = right[i];
    }
    return x;
}

std::vector<double> Program(int sampleRate) {
    std::vector<double> x = bench::ProgramMaterial(sampleRate, SignalSeconds);
    for (double& v : x) v /= bench::HostFullScale16Bit;
    return x;
}

std::vector<double> Onset(int sampleRate, std::vector<double> (*shape)(size_t at, size_t count)) {
    return shape(Frames(sampleRate) / 2, Frames(sampleRate));
}

std::vector<Material> Materials() {
    std::vector<Material> m;
    // Steady tones whose samples miss the crest: a quarter of the rate at
    // 45 degrees (every sample at 0.707), and 10 kHz at phases between.
    m.push_back({"QuarterRateAt45Degrees", 1,
                 [](int fs) { return SteadySine(fs, fs / 4.0, 45.0, 1.0, Frames(fs)); }});
    for (double phase : {0.0, 7.5, 22.5, 45.0, 67.5})
        m.push_back({"Steady10kHzAt" + std::to_string(phase) + "Degrees", 1,
                     [phase](int fs) { return SteadySine(fs, 10000.0, phase, 0.9, Frames(fs)); }});
    // Onsets: a tone switched on at its steepest, a step, an impulse and a
    // doublet after silence ring around the jump.
    for (double phase : {0.0, 45.0})
        m.push_back({"10kHzSwitchedOnAt" + std::to_string(phase) + "Degrees", 1,
                     [phase](int fs) { return Sine(fs, 10000.0, phase, 0.9, Frames(fs)); }});
    m.push_back({"FullScaleStep", 1, [](int fs) {
                     return Onset(fs, [](size_t at, size_t n) {
                         std::vector<double> x(n, 0.0);
                         for (size_t i = at; i < n; ++i) x[i] = 1.0;
                         return x;
                     });
                 }});
    m.push_back({"FullScaleImpulse", 1, [](int fs) {
                     return Onset(fs, [](size_t at, size_t n) {
                         std::vector<double> x(n, 0.0);
                         x[at] = 1.0;
                         return x;
                     });
                 }});
    m.push_back({"FullScaleDoublet", 1, [](int fs) {
                     return Onset(fs, [](size_t at, size_t n) {
                         std::vector<double> x(n, 0.0);
                         x[at] = 1.0;
                         x[at + 1] = -1.0;
                         return x;
                     });
                 }});
    m.push_back({"WhiteNoise", 1, [](int fs) { return WhiteNoise(1.0, Frames(fs)); }});
    m.push_back({"Program", 1, [](int fs) { return Program(fs); }});
    // Stereo with different channels, so that a reading that strays to the
    // other channel shows.
    m.push_back({"StereoProgramAndQuietNoise", 2,
                 [](int fs) { return Interleave(Program(fs), WhiteNoise(0.3, Frames(fs))); }});
    m.push_back({"StereoHiddenCrestAndProgram", 2, [](int fs) {
                     std::vector<double> right = Program(fs);
                     for (double& v : right) v *= 0.5;
                     return Interleave(SteadySine(fs, fs / 4.0, 45.0, 0.7, Frames(fs)), right);
                 }});
    return m;
}

TEST(TruePeakAgainstLibebur128, AgreesWithinToleranceOnEveryMaterialAndRate) {
    for (int sampleRate : {44100, 48000, 96000, 192000}) {
        for (const Material& material : Materials()) {
            SCOPED_TRACE(material.name + " at " + std::to_string(sampleRate) + " Hz");
            const std::vector<double> x = material.make(sampleRate);
            const std::vector<double> reference = ReferenceTruePeaks(x, material.channels, sampleRate);
            const std::vector<double> measured = MeterTruePeaks(x, material.channels, sampleRate);
            for (size_t c = 0; c < reference.size(); ++c)
                EXPECT_NEAR(Db(measured[c]), Db(reference[c]), ToleranceDb) << "channel " << c;
        }
    }
}

} // namespace
