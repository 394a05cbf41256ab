// The saved state: every setting by parameter id, with a version and a
// checksum, in little-endian bytes whatever the machine.
//
//   8 bytes  "LKAHDLIM"
//   u32      version (1)
//   u32      n, the number of settings that follow
//   n x      u32 parameter id, f64 value
//   u32      FNV-1a of every byte before it
//
// A state that is short, long, damaged, of another version or of another
// plug-in decodes to nothing; an id the plug-in does not know is skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "clap_plugin/parameters.h"

namespace clap_limiter {

inline constexpr uint32_t StateVersion = 1;
// Far beyond any state of version 1: a longer stream is someone else's.
inline constexpr uint64_t LargestState = 4096;

struct StateValues {
    double values[ParameterCount]; // by position in Parameters
};

std::vector<uint8_t> EncodeState(const StateValues& state);
// Parameters absent from the state take their defaults.
std::optional<StateValues> DecodeState(const uint8_t* bytes, uint64_t size);

} // namespace clap_limiter
