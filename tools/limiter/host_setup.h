// The host's side of an instance's creation: what the tool answers when the
// effect asks for block size, sample rate and sample resolution, and the
// sample range those answers imply.
#pragma once

#include <cstdint>

#include "effect/host_protocol.h"
#include "refhost/host_instance.h"
#include "tools/limiter/options.h"

namespace limiter_tool {

// Host-range value of a full-scale sample. The 32-bit scale stops 256 short
// of 2^31, matching the effect's own 32-bit scale, so a full-scale file
// sample lands exactly on the effect's 0 dB.
inline constexpr double HostRange16Bit = 32768.0;
inline constexpr double HostRange32Bit = 2147483392.0;

inline double HostRangeFor(int32_t resolutionBits) {
    return resolutionBits == 32 ? HostRange32Bit : HostRange16Bit;
}

// The answer to the resolution query that selects the 16- or 32-bit scale.
inline constexpr int32_t SampleResolution16Bit = 1;

inline refhost::HostAnswers HostAnswersFor(const StreamOptions& stream, int32_t sampleRate) {
    refhost::HostAnswers answers;
    answers.blockSize = stream.hostBlock;
    answers.sampleRate = sampleRate;
    answers.resolution = stream.resolutionBits == 32 ? SampleResolution32Bit : SampleResolution16Bit;
    // Message 8 describes the pins the tool feeds: the same length, so a
    // later block-size change keeps samplesPerCall equal to the host block.
    answers.pinInfo.format = stream.pinFormat;
    answers.pinInfo.length = stream.hostBlock;
    return answers;
}

} // namespace limiter_tool
