// The sizes the limiter derives from times in milliseconds and the sample
// rate, and the limits on the arrays built from them.
#pragma once

#include <cstdint>

// An array's size in bytes must fit in 32 bits: 2^29 doubles or 2^30 ints
// or more are never allocated.
inline constexpr int64_t MaxDoubleCount = int64_t{1} << 29;
inline constexpr int64_t MaxIntCount = int64_t{1} << 30;

// The window divides by blockLength - 1 and staging advances by at most
// blockLength - blockFill samples, so a block holds at least two samples.
inline constexpr int32_t MinBlockLength = 2;

// A time-derived size as a 32-bit count. Values beyond the array limit
// (infinite or NaN included) are decided before converting: they saturate at
// MaxDoubleCount, which no allocation accepts, so they fail as an allocation.
int32_t SizeFromDouble(double samples);

// floor(blockTimeMs / 1000 * sampleRate), never below MinBlockLength.
int32_t BlockLengthFor(double blockTimeMs, int32_t sampleRate);

// ceil(sampleRate * releaseMs / 1000), never below 0.
int32_t ReleaseLengthFor(int32_t sampleRate, double releaseMs);

// ceil(lookaheadMs / blockTimeMs).
int32_t LookaheadFramesFor(double lookaheadMs, double blockTimeMs);

// The shortest block time that gives MinBlockLength samples at sampleRate,
// capped at maximumMs (where no time within range is long enough, as for a
// rate of 0 or below, the cap is the limit).
double MinimumBlockTimeMs(int32_t sampleRate, double maximumMs);

// Arrays of a given count; a count outside 1 .. limit raises std::bad_alloc.
double* AllocateDoubles(int64_t count);       // contents undefined
double* AllocateZeroedDoubles(int64_t count); // every element +0.0
int32_t* AllocateInts(int64_t count);         // contents undefined

// Releases an array if present and marks it absent.
template <typename T>
void ReleaseArray(T*& array) {
    delete[] array;
    array = nullptr;
}
