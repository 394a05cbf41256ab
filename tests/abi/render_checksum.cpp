// Renders a fixed stream through the built module and prints a checksum of
// every output byte, so that builds for different targets can be compared
// bit for bit: the same source must give the same audio on every target
// whose arithmetic is IEEE double with round-to-nearest.
//
// The stream is loud enough to keep the limiter busy (gain decisions,
// lookahead back-fill, release crossfades), and it is rendered under several
// settings so that the decibel conversions of input gain, threshold and
// ratio all take part.
//
// Usage: render_checksum MODULE [RAW_OUTPUT_FILE]
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "refhost/host_instance.h"
#include "refhost/module.h"
#include "refhost/pin_stream.h"

namespace {

constexpr int32_t SampleRate = 48000;
constexpr int32_t SamplesPerCall = 512;
constexpr size_t StreamSamples = 3 * SampleRate;

// Parameter indexes and the values each setting changes.
constexpr int32_t ParamInputGain = 1;
constexpr int32_t ParamThreshold = 2;
constexpr int32_t ParamRatio = 3;
constexpr int32_t ParamRelease = 5;
constexpr int32_t ParamBrickwall = 8;

struct Setting {
    const char* name;
    double inputGainDb;
    double thresholdDb;
    double ratio;
    double releaseMs;
    int32_t brickwall;
};

constexpr Setting Settings[] = {
    {"defaults", 0.0, -1.0, 15.0, 100.0, 1},
    {"ratio", 3.5, -7.3, 12.5, 40.0, 0},
    {"deep", 17.0, -23.9, 20.0, 173.0, 1},
};

// A repeatable pseudo-random sequence, identical on every target.
struct Lcg {
    uint64_t state;
    double Next() { // uniform in [-1, 1)
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
    }
};

// Noise whose level sweeps through slow bursts, in the 16-bit host range.
std::vector<double> Stream() {
    std::vector<double> samples(StreamSamples);
    Lcg noise{20261231};
    for (size_t i = 0; i < samples.size(); ++i) {
        const size_t phase = i % 9000;
        const double envelope = phase < 3000 ? 0.2 : phase < 4000 ? 1.6 : phase < 6000 ? 0.6 : 2.4;
        samples[i] = 20000.0 * envelope * noise.Next();
    }
    return samples;
}

// FNV-1a over bytes: small, and the same on every target.
struct Fnv1a64 {
    uint64_t hash = 14695981039346656037ULL;
    void Add(const void* data, size_t bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < bytes; ++i) {
            hash ^= p[i];
            hash *= 1099511628211ULL;
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MODULE [RAW_OUTPUT_FILE]\n", argv[0]);
        return 2;
    }
    try {
        refhost::Module module(argv[1]);
        std::FILE* raw = argc > 2 ? std::fopen(argv[2], "wb") : nullptr;
        if (argc > 2 && raw == nullptr) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 2;
        }
        const std::vector<double> input = Stream();
        Fnv1a64 total;
        for (const Setting& s : Settings) {
            refhost::HostAnswers answers;
            answers.blockSize = SamplesPerCall;
            answers.sampleRate = SampleRate;
            refhost::HostInstance host(module, answers);
            host.SetDouble(ParamInputGain, s.inputGainDb);
            host.SetDouble(ParamThreshold, s.thresholdDb);
            host.SetDouble(ParamRatio, s.ratio);
            host.SetDouble(ParamRelease, s.releaseMs);
            host.SetInt(ParamBrickwall, s.brickwall);
            host.Start();
            refhost::StreamOptions options;
            options.format = refhost::PinFloat64;
            options.samplesPerCall = SamplesPerCall;
            const std::vector<double> output = refhost::ProcessStream(host, input, options);
            host.Stop();

            Fnv1a64 part;
            part.Add(output.data(), output.size() * sizeof(double));
            total.Add(output.data(), output.size() * sizeof(double));
            if (raw != nullptr) std::fwrite(output.data(), sizeof(double), output.size(), raw);
            std::printf("%s %016llx\n", s.name, static_cast<unsigned long long>(part.hash));
        }
        if (raw != nullptr) std::fclose(raw);
        std::printf("checksum %016llx\n", static_cast<unsigned long long>(total.hash));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
