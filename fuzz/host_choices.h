// What the plug-in fuzz targets' hosts choose from the input, alike for
// LV2 and CLAP: the sample rate, the length of each buffer, a control or
// parameter value, the audio. One set of choices, so that the targets
// drive their plug-ins the same way and a session's bytes read alike.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "fuzz/fuzzed_audio.h"
#include "fuzz/hostile_values.h"

namespace host_choices {

// The sample rates the plug-ins declare.
inline constexpr double LowestRate = 8000.0;
inline constexpr double HighestRate = 768000.0;

// Bounds that keep one execution short.
inline constexpr int64_t SampleBudget = int64_t{1} << 20;
inline constexpr int MaxSteps = 96;
// The output is rounded to float after the core's double arithmetic.
inline constexpr double CeilingSlack = 1e-6;
// What a float can hold: the largest sample any host's audio carries.
inline constexpr double LargestSample = std::numeric_limits<float>::max();
// A host at a small buffer: half the buffers are at most this long.
inline constexpr uint32_t ShortBuffer = 64;

// A rate within the declared range, a common one, or anything at all.
inline double SampleRate(FuzzedDataProvider& data) {
    switch (data.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: return static_cast<double>(data.ConsumeIntegralInRange<int32_t>(8000, 768000));
    case 1: {
        static constexpr double common[] = {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 768000.0};
        return common[data.ConsumeIntegralInRange<size_t>(0, std::size(common) - 1)];
    }
    default: return hostile::Double(data);
    }
}

// A buffer of 0 to `longest` samples, half the time a short one.
inline uint32_t BufferLength(FuzzedDataProvider& data, uint32_t longest) {
    return data.ConsumeBool() ? data.ConsumeIntegralInRange<uint32_t>(0, std::min(ShortBuffer, longest))
                              : data.ConsumeIntegralInRange<uint32_t>(0, longest);
}

// A value for a control declared over [minimum, maximum]: within it, at
// either end, well past it, or anything at all (NaN, infinite).
inline double ControlValue(FuzzedDataProvider& data, double minimum, double maximum) {
    switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return data.ConsumeFloatingPointInRange<double>(minimum, maximum);
    case 1: return data.ConsumeBool() ? minimum : maximum;
    case 2: return data.ConsumeFloatingPointInRange<double>(-1000.0, 1000.0);
    default: return hostile::Double(data);
    }
}

// One channel's buffer: a signal that makes the limiter work or any bit
// pattern. `finite` goes false on a sample that no audio source gives (not
// finite, or beyond float's range, where the limiter's gains and sums may
// overflow).
template <typename Sample>
void Fill(FuzzedDataProvider& data, Sample* out, uint32_t count, bool& finite) {
    if (count == 0) return;
    const int kind = data.ConsumeIntegralInRange<int>(0, fuzzed_audio::SignalKinds);
    if (kind == fuzzed_audio::SignalKinds)
        fuzzed_audio::Bits(data, out, count);
    else
        fuzzed_audio::Signal(data, out, count, kind, 1.0);
    for (uint32_t i = 0; i < count; ++i)
        finite = finite && std::isfinite(out[i]) && std::fabs(static_cast<double>(out[i])) <= LargestSample;
}

} // namespace host_choices
