/*
 * Synthesizes a short stereo mix of drums, bass and chords, writes it as a float WAV and runs it
 * through the ordinary render, leaving input, output and plot in one folder. Each instrument
 * function adds its samples into a shared Mix at a start frame, so parts overlap by summing and
 * may exceed full scale. Snare and hats draw from one seeded random engine, which makes the order
 * of their calls part of the result.
 */
#include "tools/limiter/demo.h"

#include <sndfile.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>

#include "tools/limiter/audio_file.h"
#include "tools/limiter/render.h"
#include "tools/limiter/tool_error.h"

namespace limiter_tool {
namespace {

// Four bars of 4/4 at 120 beats per minute.
constexpr double BeatSeconds = 0.5;
constexpr int BeatsPerBar = 4;
constexpr int Bars = 4;
// 4 bars of 4 beats at 0.5 s make 8 seconds.
constexpr double Seconds = Bars * BeatsPerBar * BeatSeconds;
constexpr unsigned Seed = 20240607; // the same material on every run
constexpr double TwoPi = 2.0 * M_PI;

// Levels, full scale 1.0: the drums go over the top, the rest sits well
// below, like a loud mix.
constexpr double KickLevel = 1.0;
constexpr double SnareLevel = 0.8;
constexpr double HatLevel = 0.18;
constexpr double BassLevel = 0.22;
constexpr double ChordVoiceLevel = 0.05;

// A minor, F, C, G: one chord per bar, its root in the bass.
constexpr std::array<std::array<double, 3>, Bars> Chords{{
    {220.00, 261.63, 329.63},
    {174.61, 220.00, 261.63},
    {196.00, 261.63, 329.63},
    {196.00, 246.94, 293.66},
}};
constexpr std::array<double, Bars> BassRoots{55.00, 43.65, 65.41, 49.00};

struct Mix {
    std::vector<double> left, right;
    explicit Mix(size_t frames) : left(frames), right(frames) {}
    // Sums without clipping, so peaks over 1.0 survive for the limiter to work on. Frames past the
    // end are dropped, which spares the instruments from knowing the mix's length.
    void Add(size_t i, double l, double r) {
        if (i < left.size()) {
            left[i] += l;
            right[i] += r;
        }
    }
};

// Uniform noise in [-1, 1) from the engine's raw output, so the material
// does not depend on a library's distribution algorithms.
double Noise(std::mt19937& random) { return random() / 2147483648.0 - 1.0; }

void Kick(Mix& mix, size_t start, int rate) {
    double phase = 0.0;
    // A third of a second: by then the envelope has fallen to exp(-3), about 0.05, so the cut is
    // small.
    for (int i = 0; i < rate / 3; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Starts at 45 + 110 = 155 Hz and falls towards 45 Hz.
        const double frequency = 45.0 + 110.0 * std::exp(-t * 30.0); // the pitch drop of a kick
        // The phase is summed step by step because the frequency changes; computing it as
        // frequency times t would bend the pitch differently from the curve above.
        phase += TwoPi * frequency / rate;
        const double v = KickLevel * std::exp(-t * 9.0) * std::sin(phase);
        mix.Add(start + i, v, v);
    }
}

void Snare(Mix& mix, size_t start, int rate, std::mt19937& random) {
    for (int i = 0; i < rate / 4; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double body = std::sin(TwoPi * 185.0 * t) * std::exp(-t * 30.0);
        const double rattle = Noise(random) * std::exp(-t * 18.0);
        // The weights add up to 1 and both parts stay within [-1, 1], so a snare never exceeds
        // SnareLevel.
        const double v = SnareLevel * (0.45 * body + 0.55 * rattle);
        mix.Add(start + i, v, 0.9 * v);
    }
}

void Hat(Mix& mix, size_t start, int rate, std::mt19937& random) {
    double previous = 0.0;
    for (int i = 0; i < rate / 20; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double n = Noise(random);
        // The difference of two noise values can approach 2 in size; the factor 0.5 brings it back
        // within HatLevel.
        const double v = HatLevel * (n - previous) * 0.5 * std::exp(-t * 90.0); // a first difference: bright
        previous = n;
        mix.Add(start + i, 0.7 * v, v);
    }
}

void BassNote(Mix& mix, size_t start, size_t length, double frequency, int rate) {
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0.0;
        // Four harmonics, each at 1/h of the fundamental's strength, which leans towards a
        // sawtooth.
        for (int h = 1; h <= 4; ++h) v += std::sin(TwoPi * frequency * h * t) / h;
        // The rise reaches 1 after 1/200 s = 5 ms, so a note starts without a click. The decay
        // leaves exp(-1), about 0.37, at the end of a half-second beat.
        const double envelope = std::min(1.0, t * 200.0) * std::exp(-t * 2.0);
        mix.Add(start + i, BassLevel * envelope * v, BassLevel * envelope * v);
    }
}

void Chord(Mix& mix, size_t start, size_t length, const std::array<double, 3>& notes, int rate) {
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Fades in over 1/8 s and out over the last 50 ms, so chords change without a click. The
        // subtraction is unsigned but cannot wrap, as i stays below length.
        const double envelope = std::min(1.0, t * 8.0) * std::min(1.0, (length - i) / (0.05 * rate));
        double l = 0.0, r = 0.0;
        for (double f : notes) {
            // Slightly detuned left and right: a wide pad.
            l += std::sin(TwoPi * f * 0.998 * t) + 0.3 * std::sin(TwoPi * f * 2.0 * t);
            r += std::sin(TwoPi * f * 1.002 * t) + 0.3 * std::sin(TwoPi * f * 2.0 * t);
        }
        mix.Add(start + i, ChordVoiceLevel * envelope * l, ChordVoiceLevel * envelope * r);
    }
}

} // namespace

std::vector<double> GenerateDemoMaterial() {
    const int rate = DemoSampleRate;
    const size_t frames = static_cast<size_t>(Seconds * rate);
    const size_t beat = static_cast<size_t>(BeatSeconds * rate);
    std::mt19937 random(Seed);
    Mix mix(frames);
    for (int bar = 0; bar < Bars; ++bar) {
        const size_t barStart = static_cast<size_t>(bar) * BeatsPerBar * beat;
        Chord(mix, barStart, BeatsPerBar * beat, Chords[bar], rate);
        for (int b = 0; b < BeatsPerBar; ++b) {
            const size_t at = barStart + b * beat;
            Kick(mix, at, rate);
            // Beats count from 0, so 1 and 3 are the second and fourth of the bar.
            if (b % 2 == 1) Snare(mix, at, rate, random);
            BassNote(mix, at, beat, BassRoots[bar], rate);
            // The off-beat hat is generated before the one on the beat. Swapping the two calls, or
            // moving either across Snare, would hand out the random numbers differently and change
            // the material.
            Hat(mix, at + beat / 2, rate, random);
            Hat(mix, at, rate, random);
        }
    }
    std::vector<double> interleaved(frames * DemoChannels);
    for (size_t i = 0; i < frames; ++i) {
        // The fixed 2 relies on DemoChannels being 2, as does Mix with its left and right.
        interleaved[i * 2] = mix.left[i];
        interleaved[i * 2 + 1] = mix.right[i];
    }
    return interleaved;
}

void RunDemo(const DemoOptions& options, std::FILE* out) {
    std::error_code error;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(options.directory, error);
    if (error) throw ToolError(options.directory + ": cannot create the folder: " + error.message());
    const std::string folder = options.directory + "/";

    SF_INFO format{};
    format.samplerate = DemoSampleRate;
    format.channels = DemoChannels;
    format.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT; // holds the overs
    {
        // The enclosing block ends the lives of the samples and of the file object before Render
        // opens the same file for reading.
        const std::vector<double> material = GenerateDemoMaterial();
        OutputFile input(folder + "input.wav", format);
        // Write counts frames, not samples, hence the division by the channel count.
        input.Write(material.data(), static_cast<int64_t>(material.size() / DemoChannels));
        input.Commit();
    }

    RenderOptions render;
    render.input = folder + "input.wav";
    render.output = folder + "output.wav";
    render.plotPath = folder + "plot.png";
    render.useModule = options.useModule;
    render.modulePath = options.modulePath;
    // The render's own default, a true-peak ceiling, where the limiter runs
    // in process.
    render.truePeak = !options.useModule;
    render.quiet = options.quiet;
    const RenderSummary summary = Render(render);
    if (!options.quiet) {
        std::fprintf(out, "wrote %sinput.wav, %soutput.wav and %splot.png\n", folder.c_str(), folder.c_str(),
                     folder.c_str());
        PrintSummary(out, summary);
    }
}

} // namespace limiter_tool
