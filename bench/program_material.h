// Loud, deterministic program material for the benchmarks.
//
// A bed of sines with a slow swell, bursts of noise and decaying drum-like
// hits, in the host's 16-bit range (full scale +-32767). The hits and bursts
// reach full scale, well over the default threshold, so the limiter spends
// much of the material with a gain in progress: back-fills, holds and
// releases all occur. The same samples come out on every run, machine and
// build: the noise comes from a fixed-seed integer generator, not a
// distribution, and the samples are whole numbers.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

inline constexpr double HostFullScale16Bit = 32767.0;

// seconds of material at sampleRate, each sample within +-HostFullScale16Bit.
std::vector<double> ProgramMaterial(int32_t sampleRate, double seconds);

} // namespace bench
