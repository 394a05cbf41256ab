// Process: staging host buffers of any length into fixed blocks.
//
// The sample read from input position p is staged at block position k, and
// output position p receives outputBlock[k], which the block step produced
// for position k of the previous block. Staging so decouples the host's
// buffer length from blockLength and adds exactly one block of latency.
//
// Called by the host on its audio thread, between Start and Stop. Allocates
// nothing, calls no host function, never throws.
#include <cstring>

#include "limiter/plug_in.h"
#include "limiter/sample_formats.h"

namespace {

// The input side of a chunk is read whole before its output side is written,
// so one host buffer may serve both pins.
template <typename Sample>
void StageChunk(const void* input, void* output, int32_t offset, double* inputBlock, const double* outputBlock,
                int32_t chunk) {
    const Sample* in = static_cast<const Sample*>(input) + offset;
    for (int32_t i = 0; i < chunk; ++i) inputBlock[i] = SampleCodec<Sample>::ToDouble(in[i]);
    if (output == nullptr) return;
    Sample* out = static_cast<Sample*>(output) + offset;
    for (int32_t i = 0; i < chunk; ++i) out[i] = SampleCodec<Sample>::FromDouble(outputBlock[i]);
}

template <>
void StageChunk<double>(const void* input, void* output, int32_t offset, double* inputBlock,
                        const double* outputBlock, int32_t chunk) {
    const size_t bytes = static_cast<size_t>(chunk) * sizeof(double);
    std::memcpy(inputBlock, static_cast<const double*>(input) + offset, bytes);
    if (output != nullptr) std::memcpy(static_cast<double*>(output) + offset, outputBlock, bytes);
}

void StageChunkAs(SampleFormat format, const void* input, void* output, int32_t offset, double* inputBlock,
                  const double* outputBlock, int32_t chunk) {
    switch (format) {
    case FormatFloat64: return StageChunk<double>(input, output, offset, inputBlock, outputBlock, chunk);
    case FormatFloat32: return StageChunk<float>(input, output, offset, inputBlock, outputBlock, chunk);
    case FormatInt32: return StageChunk<int32_t>(input, output, offset, inputBlock, outputBlock, chunk);
    case FormatInt16: return StageChunk<int16_t>(input, output, offset, inputBlock, outputBlock, chunk);
    case FormatUInt8: return StageChunk<uint8_t>(input, output, offset, inputBlock, outputBlock, chunk);
    case FormatNone: return; // nothing staged, nothing written; the counters still advance
    }
}

// Silence in a pin's format, for a call that comes while the arrays are
// absent (before Start, after Stop, after a rebuild that failed): the host
// gets what a fresh Start would give, never its own stale buffer.
template <typename Sample>
void WriteSilence(void* output, int32_t count) {
    Sample* out = static_cast<Sample*>(output);
    for (int32_t i = 0; i < count; ++i) out[i] = SampleCodec<Sample>::FromDouble(0.0);
}

void WriteSilenceAs(SampleFormat format, void* output, int32_t count) {
    switch (format) {
    case FormatFloat64: {
        double* out = static_cast<double*>(output);
        for (int32_t i = 0; i < count; ++i) out[i] = 0.0;
        return;
    }
    case FormatFloat32: return WriteSilence<float>(output, count);
    case FormatInt32: return WriteSilence<int32_t>(output, count);
    case FormatInt16: return WriteSilence<int16_t>(output, count);
    case FormatUInt8: return WriteSilence<uint8_t>(output, count);
    case FormatNone: return;
    }
}

} // namespace

int32_t PlugIn::Process(PinInfo** inputs, PinInfo** outputs, HostWord) {
    // A host that hands no pin records gets nothing done rather than a crash.
    if (inputs == nullptr || inputs[0] == nullptr || outputs == nullptr || outputs[0] == nullptr) return 1;
    const PinInfo& input = *inputs[0];
    void* const output = outputs[0]->data;

    if (!BuffersReady() || input.data == nullptr) {
        if (output != nullptr) WriteSilenceAs(FormatOf(input.format), output, samplesPerCall);
        return 1;
    }

    while (callPosition < samplesPerCall) {
        const int32_t toBlockEnd = blockLength - blockFill;
        const int32_t toCallEnd = samplesPerCall - callPosition;
        const int32_t chunk = toBlockEnd < toCallEnd ? toBlockEnd : toCallEnd;
        StageChunkAs(FormatOf(input.format), input.data, output, callPosition, inputBlock + blockFill,
                     outputBlock + blockFill, chunk);
        callPosition += chunk;
        blockFill += chunk;
        if (blockFill == blockLength) {
            blockFill = 0;
            ProcessBlock();
        }
    }
    callPosition = 0;
    return 1;
}
