// A front end's own buffers through the block being filled: the stage of
// Limiter::processStaged and stageWithinBlock for a host that hands one
// buffer per channel in a sample type of its own (float or double). The
// input of every channel is staged before any output is written, so the
// host's buffers may be shared in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/limiter.h"

namespace limiter_core {

// Frame `at` of every channel in, at `position` of the block, and the
// frame produced there out. A host buffer of one frame stages nothing
// else: a loop's set-up would cost several times the frame.
template <typename In, typename Out>
inline void StageFrame(Limiter& core, int32_t channels, int32_t position, const In* const* in, Out* const* out,
                       size_t at) noexcept {
    for (int32_t c = 0; c < channels; ++c) core.stagedInput(c)[position] = in[c][at];
    for (int32_t c = 0; c < channels; ++c) out[c][at] = static_cast<Out>(core.stagedOutput(c)[position]);
}

// Frames [at, at + count) of every channel in, from `position` of the
// block on, and the frames produced there out.
template <typename In, typename Out>
inline void StageFrames(Limiter& core, int32_t channels, int32_t position, const In* const* in, Out* const* out,
                        size_t at, int32_t count) noexcept {
    for (int32_t c = 0; c < channels; ++c) {
        const In* from = in[c] + at;
        double* to = core.stagedInput(c) + position;
        for (int32_t i = 0; i < count; ++i) to[i] = from[i];
    }
    for (int32_t c = 0; c < channels; ++c) {
        const double* from = core.stagedOutput(c) + position;
        Out* to = out[c] + at;
        for (int32_t i = 0; i < count; ++i) to[i] = static_cast<Out>(from[i]);
    }
}

} // namespace limiter_core
