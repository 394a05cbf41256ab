// A 48 kHz stream in each of the five sample formats. The 64-bit float run
// of each input is the reference: the effect computes in doubles whatever
// the pin format, so every other format must come out as exactly that
// reference converted to the pin's type (nearest float; integers truncated
// toward zero and wrapped to the pin's width, never clamped).
#include <cmath>
#include <cstdio>

#include "winhost/conformance.h"

namespace winhost {
namespace {

constexpr int32_t SamplesPerCall = 512;
constexpr double FullScale16 = 32768.0;          // the host range at 16-bit resolution
constexpr double DefaultThresholdDb = -1.0;
// Every input sample leaves (lookahead frames + 1) blocks later: 5 x 96 at 48 kHz.
constexpr size_t DefaultLatency = 480;
constexpr size_t ImpulseAt = 500;
constexpr double ImpulseHeight = 200.0; // fits every format, 8-bit included
constexpr uint8_t Pattern = 0x5C;       // the "UpDown Threshold" pin's buffer keeps it

constexpr SampleFormat AllFormats[] = {FormatFloat64, FormatFloat32, FormatInt32, FormatInt16, FormatUInt8};

const char* NameOf(SampleFormat format) {
    switch (format) {
    case FormatFloat64: return "64-bit float";
    case FormatFloat32: return "32-bit float";
    case FormatInt32: return "32-bit int";
    case FormatInt16: return "16-bit int";
    case FormatUInt8: return "8-bit unsigned";
    }
    return "?";
}

size_t BytesOf(SampleFormat format) {
    switch (format) {
    case FormatFloat64: return 8;
    case FormatFloat32: case FormatInt32: return 4;
    case FormatInt16: return 2;
    case FormatUInt8: return 1;
    }
    return 8;
}

// Input values are integers within the format's range, so they are exact.
void Encode(SampleFormat format, void* buffer, size_t i, double v) {
    switch (format) {
    case FormatFloat64: WriteAt(buffer, 8 * i, v); break;
    case FormatFloat32: WriteAt(buffer, 4 * i, static_cast<float>(v)); break;
    case FormatInt32: WriteAt(buffer, 4 * i, static_cast<int32_t>(v)); break;
    case FormatInt16: WriteAt(buffer, 2 * i, static_cast<int16_t>(v)); break;
    case FormatUInt8: WriteAt(buffer, i, static_cast<uint8_t>(v)); break;
    }
}

double Decode(SampleFormat format, const void* buffer, size_t i) {
    switch (format) {
    case FormatFloat64: return ReadAt<double>(buffer, 8 * i);
    case FormatFloat32: return ReadAt<float>(buffer, 4 * i);
    case FormatInt32: return ReadAt<int32_t>(buffer, 4 * i);
    case FormatInt16: return ReadAt<int16_t>(buffer, 2 * i);
    case FormatUInt8: return ReadAt<uint8_t>(buffer, i);
    }
    return 0.0;
}

// What a pin of the format must hold for a reference value.
double Converted(SampleFormat format, double v) {
    const int32_t truncated = static_cast<int32_t>(v);
    switch (format) {
    case FormatFloat64: return v;
    case FormatFloat32: return static_cast<float>(v);
    case FormatInt32: return truncated;
    case FormatInt16: return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(truncated)));
    case FormatUInt8: return static_cast<uint8_t>(static_cast<uint32_t>(truncated));
    }
    return v;
}

// Repeatable noise in [-1, 1).
struct Noise {
    uint64_t state;
    double Next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
    }
};

// Integer-valued noise in bursts that push the limiter at times.
std::vector<double> Bursts(size_t n, double peak, double offset, uint64_t seed) {
    std::vector<double> samples(n);
    Noise noise{seed};
    for (size_t i = 0; i < n; ++i) {
        const double envelope = (i / 4000) % 2 == 0 ? 0.25 : 1.0;
        samples[i] = std::trunc(offset + peak * envelope * noise.Next());
    }
    return samples;
}

double MaxAbs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::fabs(x) > m ? std::fabs(x) : m;
    return m;
}

} // namespace

// Restarts the instance and feeds the input through Process, one host
// buffer per call; returns the output decoded to double.
std::vector<double> RenderStream(Effect& effect, SampleFormat format, const std::vector<double>& input, Checks& checks) {
    effect.Entry(EntryStart);
    const size_t bytes = BytesOf(format);
    std::vector<uint8_t> in(SamplesPerCall * bytes), out(SamplesPerCall * bytes), threshold(SamplesPerCall * bytes);
    PinSet pins(in.data(), out.data(), threshold.data(), format, SamplesPerCall);
    PinRecord** inputs = pins.inputs;
    PinRecord** outputs = pins.outputs;

    std::vector<double> output;
    bool resultsOne = true, thresholdKept = true;
    for (size_t start = 0; start < input.size(); start += SamplesPerCall) {
        for (size_t i = 0; i < SamplesPerCall; ++i) Encode(format, in.data(), i, start + i < input.size() ? input[start + i] : 0.0);
        std::memset(threshold.data(), Pattern, threshold.size());
        resultsOne = resultsOne && effect.Entry(EntryProcess, {Word(inputs), Word(outputs), 0}) == 1;
        for (uint8_t b : threshold) thresholdKept = thresholdKept && b == Pattern;
        for (size_t i = 0; i < SamplesPerCall && start + i < input.size(); ++i) output.push_back(Decode(format, out.data(), i));
    }
    checks.Expect(resultsOne, std::string(NameOf(format)) + ": every Process call returns 1");
    checks.Expect(thresholdKept, std::string(NameOf(format)) + ": the \"UpDown Threshold\" buffer is left alone");
    return output;
}

namespace {

// The format's run must equal the reference converted to the format.
void ExpectConverted(Checks& checks, const char* what, SampleFormat format, const std::vector<double>& reference,
                     const std::vector<double>& output) {
    size_t firstDifference = reference.size();
    for (size_t i = 0; i < reference.size() && i < output.size(); ++i)
        if (output[i] != Converted(format, reference[i])) {
            firstDifference = i;
            break;
        }
    char detail[160] = "";
    if (firstDifference < reference.size())
        std::snprintf(detail, sizeof detail, " (sample %zu: %.17g, reference %.17g)", firstDifference,
                      output[firstDifference], reference[firstDifference]);
    checks.Expect(output.size() == reference.size() && firstDifference == reference.size(),
                  std::string(what) + ", " + NameOf(format) + ": the 64-bit result converted to the pin type" + detail);
}

void CheckImpulse(Effect& effect, Checks& checks) {
    std::vector<double> input(4096, 0.0);
    input[ImpulseAt] = ImpulseHeight;
    const std::vector<double> reference = RenderStream(effect, FormatFloat64, input, checks);
    for (SampleFormat format : AllFormats) {
        const std::vector<double> output = format == FormatFloat64 ? reference : RenderStream(effect, format, input, checks);
        // Integer pins truncate, so the impulse may lose up to one step there.
        const double tolerance = format == FormatFloat64 || format == FormatFloat32 ? 1e-6 : 1.0;
        size_t peakAt = 0;
        double rest = 0.0;
        for (size_t i = 0; i < output.size(); ++i) {
            if (std::fabs(output[i]) > std::fabs(output[peakAt])) peakAt = i;
            if (i != ImpulseAt + DefaultLatency) rest = std::fmax(rest, std::fabs(output[i]));
        }
        checks.Expect(peakAt == ImpulseAt + DefaultLatency &&
                          std::fabs(output[peakAt] - ImpulseHeight) <= tolerance && rest <= tolerance,
                      std::string(NameOf(format)) + ": an impulse at 500 leaves whole at 980 (latency 480), got " +
                          std::to_string(output[peakAt]) + " at " + std::to_string(peakAt));
        if (format != FormatFloat64) ExpectConverted(checks, "impulse", format, reference, output);
    }
}

void CheckCeiling(Effect& effect, Checks& checks) {
    const double ceiling = FullScale16 * std::pow(10.0, DefaultThresholdDb / 20.0);
    const std::vector<double> input = Bursts(48000, 32000.0, 0.0, 7);
    const std::vector<double> reference = RenderStream(effect, FormatFloat64, input, checks);
    checks.Expect(MaxAbs(input) > ceiling && MaxAbs(reference) > 0.9 * ceiling,
                  "the loud stream reaches the ceiling, so the limiter works on it");
    for (SampleFormat format : {FormatFloat64, FormatFloat32, FormatInt32, FormatInt16}) {
        const std::vector<double> output = format == FormatFloat64 ? reference : RenderStream(effect, format, input, checks);
        checks.Expect(MaxAbs(output) <= ceiling + 1e-9,
                      std::string(NameOf(format)) + ": brickwall keeps every sample at or below 32768 x 10^(-1/20), max " +
                          std::to_string(MaxAbs(output)));
        if (format != FormatFloat64) ExpectConverted(checks, "brickwall", format, reference, output);
    }
}

void CheckWraps(Effect& effect, Checks& checks) {
    // A hot signal under a high threshold: outputs beyond the 16-bit range.
    effect.SetDouble(ParameterThreshold, 10.0);
    effect.SetDouble(ParameterInputGain, 10.0);
    const std::vector<double> hot = Bursts(16384, 30000.0, 0.0, 11);
    std::vector<double> reference = RenderStream(effect, FormatFloat64, hot, checks);
    checks.Expect(MaxAbs(reference) > 32767.0, "the hot stream leaves the 16-bit range");
    ExpectConverted(checks, "16-bit wrap", FormatInt16, reference, RenderStream(effect, FormatInt16, hot, checks));
    ExpectConverted(checks, "beyond 16 bits", FormatInt32, reference, RenderStream(effect, FormatInt32, hot, checks));

    // 8-bit samples are not centred: raised by 50 dB they far exceed 255.
    effect.SetDouble(ParameterThreshold, DefaultThresholdDb);
    effect.SetDouble(ParameterInputGain, 50.0);
    const std::vector<double> bytes = Bursts(16384, 127.0, 128.0, 13);
    reference = RenderStream(effect, FormatFloat64, bytes, checks);
    checks.Expect(MaxAbs(reference) > 255.0 &&
                      MaxAbs(reference) <= FullScale16 * std::pow(10.0, DefaultThresholdDb / 20.0) + 1e-9,
                  "the raised 8-bit stream leaves the byte range and stays under the ceiling");
    ExpectConverted(checks, "8-bit wrap", FormatUInt8, reference, RenderStream(effect, FormatUInt8, bytes, checks));
    effect.SetDouble(ParameterInputGain, 0.0);
}

} // namespace

void CheckStreams(EffectLibrary& library, Effect& effect, Checks& checks) {
    checks.Section("streams at 48 kHz in five formats");
    checks.Expect(library.answers.sampleRate == 48000 && library.answers.blockSize == SamplesPerCall,
                  "the instance was created for 48 kHz and 512 samples per call");
    CheckImpulse(effect, checks);
    CheckCeiling(effect, checks);
    CheckWraps(effect, checks);
    const size_t mark = library.messages.size();
    effect.Entry(EntryStop);
    checks.Expect(library.messages.size() == mark, "Stop sends no message");
}

} // namespace winhost
