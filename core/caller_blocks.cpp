// process(): the caller's own buffers of doubles through the block steps.
//
// A block that lies whole in the caller's buffers needs no staging: the
// step reads its samples there (copying them into the staged input block
// in the same pass, so the staged state is what staging would have left),
// and where the block after it lies whole in the buffers too, writes the
// block it makes straight there. Output lags input by one block, so that
// is only safe where no output buffer shares a sample with an input
// buffer; otherwise the block made waits in the staged output block and
// is handed out once the next block's samples are read, which keeps
// in-place use (out[c] being in[c] or another channel's buffer) exact.
// The parts of blocks at either end of a call are staged as
// processStaged stages them. Every sample meets the same operations as
// staged, so every output bit is the same.
#include <cstdint>
#include <cstring>

#include "core/block_parts.h"
#include "core/limiter.h"

namespace limiter_core {
namespace {

// Whether no output buffer shares a byte with any input buffer over
// `frames` samples (compared as addresses: the buffers may be separate
// arrays).
bool BuffersApart(const double* const* in, double* const* out, int32_t channels, int32_t frames) noexcept {
    const uintptr_t bytes = static_cast<uintptr_t>(frames) * sizeof(double);
    for (int32_t c = 0; c < channels; ++c) {
        const uintptr_t o = reinterpret_cast<uintptr_t>(out[c]);
        for (int32_t d = 0; d < channels; ++d) {
            const uintptr_t i = reinterpret_cast<uintptr_t>(in[d]);
            if (o < i + bytes && i < o + bytes) return false;
        }
    }
    return true;
}

} // namespace

void Limiter::process(const double* const* in, double* const* out, int32_t frames) noexcept {
    // An empty call may come with no buffers at all.
    if (frames <= 0) return;
    // A short buffer mostly stays inside the block being filled: staged
    // without the set-up of the block path, which a call of a few samples
    // would pay several times over.
    if (ready_ && staysWithinBlock(frames)) {
        stageRun(in, out, 0, blockFill_, frames);
        blockFill_ += frames;
        return;
    }
    processBlocks(in, out, frames);
}

void Limiter::stageRun(const double* const* in, double* const* out, int32_t offset, int32_t position,
                       int32_t count) noexcept {
    const size_t bytes = static_cast<size_t>(count) * sizeof(double);
    for (int32_t c = 0; c < channels_; ++c) std::memcpy(channel_[c].inputBlock + position, in[c] + offset, bytes);
    for (int32_t c = 0; c < channels_; ++c) std::memcpy(out[c] + offset, channel_[c].outputBlock + position, bytes);
}

void Limiter::processBlocks(const double* const* in, double* const* out, int32_t frames) noexcept {
    if (!ready()) {
        for (int32_t c = 0; c < channels_; ++c) std::memset(out[c], 0, static_cast<size_t>(frames) * sizeof(double));
        return;
    }
    auto stage = [&](int32_t offset, int32_t position, int32_t count) { stageRun(in, out, offset, position, count); };
    const int32_t n = blockLength_;
    const size_t bytes = static_cast<size_t>(n) * sizeof(double);
    const bool apart = BuffersApart(in, out, channels_, frames);
    int32_t offset = 0;
    // Whether the block at `offset` went out with the step before.
    bool emitted = false;
    // A step; the block it makes is the output at `next` on, straight
    // there where that block lies whole in the buffers and they are apart.
    auto step = [&](BlockIo& io, int32_t next) {
        emitted = apart && frames - next >= n;
        if (emitted) {
            io.emit = out;
            io.emitAt = static_cast<size_t>(next);
        }
        stepBlock(io);
    };
    if (blockFill_ != 0) {
        // The block being filled, completed from the first samples.
        const int32_t count = n - blockFill_;
        stage(0, blockFill_, count);
        blockFill_ = 0;
        BlockIo io;
        step(io, count);
        offset = count;
    }
    for (; frames - offset >= n; offset += n) {
        BlockIo io;
        io.in = in;
        io.inAt = static_cast<size_t>(offset);
        // The detector delays the staged block in place, and a block that
        // may hold samples beyond the working range is mended there.
        if (truePeak_ || (silenceNonFinite_ && !callerBlocksInRange(in, io.inAt))) {
            for (int32_t c = 0; c < channels_; ++c) std::memcpy(channel_[c].inputBlock, in[c] + offset, bytes);
            io.in = nullptr;
        }
        if (!emitted) io.handOut = out;
        step(io, offset + n);
    }
    if (offset < frames) {
        stage(offset, 0, frames - offset);
        blockFill_ = frames - offset;
    }
}

bool Limiter::callerBlocksInRange(const double* const* in, size_t at) const noexcept {
    const double factor = workingRangeFactor();
    for (int32_t c = 0; c < channels_; ++c)
        if (!SurelyInWorkingRange(in[c] + at, blockLength_, factor)) return false;
    return true;
}

} // namespace limiter_core
