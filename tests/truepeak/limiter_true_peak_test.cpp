// The limiter with its true-peak detector holds the reconstructed output
// under the threshold, as libebur128 and ffmpeg's ebur128 filter measure it,
// on the material where a sample-peak limiter lets it through: program
// material, white noise, 10 kHz tones whose crests lie between samples, and
// square waves.
#include <gtest/gtest.h>

#include <ebur128.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/program_material.h"
#include "core/limiter.h"
#include "tests/truepeak/test_signals.h"

namespace {

using namespace true_peak_test;

constexpr double ThresholdDb = -1.0;
// How far over the threshold the output's true peak may read.
constexpr double AllowedOverDb = 0.1;
// ffmpeg prints its readings rounded to tenths of a dB: -0.9 passes, -0.8 does not.
constexpr double RoundingDb = 0.01;
// Longer than ffmpeg's resampling filter at any rate here.
constexpr int LeadInMs = 10;
constexpr double SignalSeconds = 1.5;
constexpr int HostBlock = 512;

size_t Frames(int sampleRate) { return static_cast<size_t>(SignalSeconds * sampleRate); }

// The limiter's output for a mono signal, its latency cut off.
std::vector<double> Limit(const std::vector<double>& x, int sampleRate, bool truePeak) {
    limiter_core::Limiter limiter;
    limiter.setThresholdDb(ThresholdDb);
    limiter.setTruePeak(truePeak);
    limiter.prepare(sampleRate, limiter_core::Reservation{});
    const size_t latency = static_cast<size_t>(limiter.latencySamples());
    std::vector<double> in = x, out(x.size() + latency);
    in.resize(out.size(), 0.0);
    for (size_t start = 0; start < in.size(); start += HostBlock) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(HostBlock, in.size() - start));
        const double* inputs[] = {in.data() + start};
        double* outputs[] = {out.data() + start};
        limiter.process(inputs, outputs, n);
    }
    return std::vector<double>(out.begin() + static_cast<std::ptrdiff_t>(latency), out.end());
}

double TruePeakDb(const std::vector<double>& x, int sampleRate) {
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(1, static_cast<unsigned long>(sampleRate), EBUR128_MODE_TRUE_PEAK),
        [](ebur128_state* s) { ebur128_destroy(&s); });
    ebur128_add_frames_double(state.get(), x.data(), x.size());
    double peak = 0.0;
    ebur128_true_peak(state.get(), 0, &peak);
    return Db(peak);
}

// A mono WAV of 64-bit floats, so that the file holds the output exactly.
void WriteWav(const std::string& path, const std::vector<double>& x, int sampleRate) {
    constexpr uint16_t IeeeFloat = 3, Channels = 1, Bits = 64, BlockAlign = Channels * Bits / 8;
    constexpr uint32_t FormatBytes = 16;
    const uint32_t dataBytes = static_cast<uint32_t>(x.size() * sizeof(double));
    const uint32_t riffBytes = 4 + (8 + FormatBytes) + (8 + dataBytes);
    const uint32_t rate = static_cast<uint32_t>(sampleRate), byteRate = rate * BlockAlign;
    std::ofstream out(path, std::ios::binary);
    auto put = [&out](const auto& v) { out.write(reinterpret_cast<const char*>(&v), sizeof v); };
    out.write("RIFF", 4);
    put(riffBytes);
    out.write("WAVEfmt ", 8);
    put(FormatBytes);
    put(IeeeFloat);
    put(Channels);
    put(rate);
    put(byteRate);
    put(BlockAlign);
    put(Bits);
    out.write("data", 4);
    put(dataBytes);
    out.write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(dataBytes));
}

// ffmpeg's ebur128=peak=true reading of the signal (its summary's "Peak:"
// line, in tenths of a dB), from a file as a user would measure a render.
// Its resampler starts from a mirror image of the first samples, an onset
// that is not in the file (the tones and noise here start at full level):
// a lead-in of silence, as the limiter itself starts from, gives it the
// file's own start.
double FfmpegTruePeakDb(const std::vector<double>& x, int sampleRate) {
    char path[] = "/tmp/limiter_true_peak_XXXXXX.wav";
    const int fd = mkstemps(path, 4);
    if (fd < 0) return NAN;
    close(fd);
    WriteWav(path, x, sampleRate);
    const std::string command = std::string("'") + LIMITER_FFMPEG_PATH + "' -hide_banner -nostats -nostdin -i '" +
                                path + "' -af adelay=delays=" + std::to_string(LeadInMs) + ":all=1,ebur128=peak=true -f null - 2>&1";
    std::string log;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) log.append(chunk, got);
        pclose(pipe);
    }
    std::remove(path);
    const size_t at = log.rfind("Peak:");
    return at == std::string::npos ? NAN : std::strtod(log.c_str() + at + 5, nullptr);
}

struct Material {
    std::string name;
    std::function<std::vector<double>(int sampleRate)> make;
};

std::vector<double> Square(int sampleRate, double hz, double amplitude) {
    std::vector<double> x(Frames(sampleRate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::fmod(static_cast<double>(i) * hz / sampleRate, 1.0) < 0.5 ? amplitude : -amplitude;
    return x;
}

std::vector<Material> Materials() {
    std::vector<Material> m;
    m.push_back({"Program", [](int fs) {
                     std::vector<double> x = bench::ProgramMaterial(fs, SignalSeconds);
                     for (double& v : x) v /= bench::HostFullScale16Bit;
                     return x;
                 }});
    m.push_back({"WhiteNoise", [](int fs) { return WhiteNoise(1.0, Frames(fs)); }});
    for (double phase : {0.0, 7.5, 22.5, 45.0})
        m.push_back({"Sine10kHzAt" + std::to_string(phase) + "Degrees",
                     [phase](int fs) { return SteadySine(fs, 10000.0, phase, 1.0, Frames(fs)); }});
    m.push_back({"QuarterRateAt45Degrees", [](int fs) { return SteadySine(fs, fs / 4.0, 45.0, 1.0, Frames(fs)); }});
    for (double hz : {997.0, 3000.0, 5512.5})
        m.push_back({"Square" + std::to_string(hz) + "Hz", [hz](int fs) { return Square(fs, hz, 0.95); }});
    return m;
}

TEST(LimiterTruePeak, HoldsTheOutputsTruePeakAtTheThreshold) {
    for (int sampleRate : {44100, 48000}) {
        for (const Material& material : Materials()) {
            SCOPED_TRACE(material.name + " at " + std::to_string(sampleRate) + " Hz");
            const std::vector<double> x = material.make(sampleRate);
            const double output = TruePeakDb(Limit(x, sampleRate, true), sampleRate);
            EXPECT_LE(output, ThresholdDb + AllowedOverDb)
                << "input " << TruePeakDb(x, sampleRate) << " dBTP; judged by sample peaks "
                << TruePeakDb(Limit(x, sampleRate, false), sampleRate) << " dBTP";
        }
    }
}

// A crest between two equal samples, alone on silence, at every position
// in a block: the one point that shows it must be judged wherever it falls,
// also at rates whose blocks are not a whole number of the interpolator's
// vector steps, where the last points of a block take its one-lane loop.
TEST(LimiterTruePeak, LimitsALoneCrestAtEveryPositionInABlock) {
    constexpr double PairSample = 0.85; // -1.4 dBFS; the crest between the two reads about +0.7 dBTP
    const struct {
        int sampleRate;
        double blockTimeMs;
    } cases[] = {{11025, 2.0}, {22050, 1.7}, {44100, 2.0}, {48000, 2.0}};
    for (const auto& c : cases) {
        const int blockLength = static_cast<int>(c.sampleRate * c.blockTimeMs / 1000.0) + 1;
        for (int offset = 0; offset <= blockLength; ++offset) {
            SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, blocks of " << c.blockTimeMs << " ms, crest at "
                                            << offset);
            limiter_core::Limiter limiter;
            limiter.setThresholdDb(ThresholdDb);
            limiter.setTruePeak(true);
            limiter.setSampleRate(c.sampleRate);
            limiter.setBlockTimeMs(c.blockTimeMs);
            limiter.prepare(c.sampleRate, limiter_core::Reservation{});
            std::vector<double> x(static_cast<size_t>(c.sampleRate / 5), 0.0), y(x.size());
            const size_t at = x.size() / 4 + static_cast<size_t>(offset);
            x[at] = x[at + 1] = PairSample;
            const double* in[] = {x.data()};
            double* out[] = {y.data()};
            limiter.process(in, out, static_cast<int32_t>(x.size()));
            ASSERT_LE(TruePeakDb(y, c.sampleRate), ThresholdDb + AllowedOverDb);
        }
    }
}

// The same outputs read by another meter: ffmpeg resamples to 192 kHz with
// a filter whose passband reaches nearly to the input's Nyquist frequency,
// where the annex-style filters above are already rolling off.
TEST(LimiterTruePeak, HoldsTheOutputsTruePeakAtTheThresholdAsFfmpegReadsIt) {
    if (std::string(LIMITER_FFMPEG_PATH).empty()) GTEST_SKIP() << "ffmpeg is not installed";
    for (int sampleRate : {44100, 48000}) {
        for (const Material& material : Materials()) {
            SCOPED_TRACE(material.name + " at " + std::to_string(sampleRate) + " Hz");
            const std::vector<double> x = material.make(sampleRate);
            const double output = FfmpegTruePeakDb(Limit(x, sampleRate, true), sampleRate);
            ASSERT_FALSE(std::isnan(output)) << "no reading from " << LIMITER_FFMPEG_PATH;
            EXPECT_LE(output, ThresholdDb + AllowedOverDb + RoundingDb)
                << "input " << FfmpegTruePeakDb(x, sampleRate) << " dBTP; judged by sample peaks "
                << FfmpegTruePeakDb(Limit(x, sampleRate, false), sampleRate) << " dBTP";
        }
    }
}

} // namespace
