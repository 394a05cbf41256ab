#include "core/stream_sizes.h"

#include <cmath>
#include <new>

namespace {

constexpr double MsPerSecond = 1000.0;

void CheckCount(int64_t count, int64_t limit) {
    if (count < 1 || count >= limit) throw std::bad_alloc();
}

} // namespace

int32_t SizeFromDouble(double samples) {
    const double limit = static_cast<double>(MaxDoubleCount);
    if (!(samples < limit)) return static_cast<int32_t>(MaxDoubleCount);
    if (samples <= -limit) return -static_cast<int32_t>(MaxDoubleCount);
    return static_cast<int32_t>(samples);
}

int32_t BlockLengthFor(double blockTimeMs, int32_t sampleRate) {
    const int32_t length = SizeFromDouble(std::floor(blockTimeMs / MsPerSecond * sampleRate));
    return length < MinBlockLength ? MinBlockLength : length;
}

int32_t ReleaseLengthFor(int32_t sampleRate, double releaseMs) {
    // A rate of 0 or below has no release: a negative length would start
    // releasePosition before the ramps, where a later ramp rebuild at a
    // real rate would make the crossfade read and write.
    const int32_t length = SizeFromDouble(std::ceil(sampleRate * releaseMs / MsPerSecond));
    return length > 0 ? length : 0;
}

int32_t LookaheadFramesFor(double lookaheadMs, double blockTimeMs) {
    return SizeFromDouble(std::ceil(lookaheadMs / blockTimeMs));
}

double MinimumBlockTimeMs(int32_t sampleRate, double maximumMs) {
    if (sampleRate <= 0) return maximumMs;
    double t = MinBlockLength * MsPerSecond / sampleRate;
    // The quotient may round just under the limit; step up until the block
    // length formula itself yields two samples.
    while (t < maximumMs && std::floor(t / MsPerSecond * sampleRate) < MinBlockLength)
        t = std::nextafter(t, maximumMs);
    return t < maximumMs ? t : maximumMs;
}

double* AllocateDoubles(int64_t count) {
    CheckCount(count, MaxDoubleCount);
    return new double[static_cast<size_t>(count)];
}

double* AllocateZeroedDoubles(int64_t count) {
    CheckCount(count, MaxDoubleCount);
    return new double[static_cast<size_t>(count)](); // value-initialised: +0.0
}

int32_t* AllocateInts(int64_t count) {
    CheckCount(count, MaxIntCount);
    return new int32_t[static_cast<size_t>(count)];
}
