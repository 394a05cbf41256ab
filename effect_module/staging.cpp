// Process: the host's pins through the limiter, in the pin's sample format.
//
// The limiter stages the samples into fixed blocks, which decouples the
// host's buffer length from the block length and adds exactly one block of
// latency. Here each run of samples is converted straight into the staged
// block and back out, so no intermediate buffer is needed whatever the
// host's buffer length.
//
// Called by the host on its audio thread, between Start and Stop. Allocates
// nothing, calls no host function, never throws.
#include <cstring>
#include <type_traits>

#include "effect_module/plug_in.h"
#include "effect_module/sample_formats.h"
#include "vector/vector_ops.h"

namespace {

// The input side of a run is read whole before its output side is written,
// so one host buffer may serve both pins.
template <typename Sample>
void StageRun(const void* input, void* output, int32_t offset, double* staged, const double* produced,
              int32_t count) noexcept {
    const Sample* in = static_cast<const Sample*>(input) + offset;
    for (int32_t i = 0; i < count; ++i) staged[i] = SampleCodec<Sample>::ToDouble(in[i]);
    if (output == nullptr) return;
    Sample* out = static_cast<Sample*>(output) + offset;
    for (int32_t i = 0; i < count; ++i) out[i] = SampleCodec<Sample>::FromDouble(produced[i]);
}

// The integer pins convert whole runs through the vector forms; a run
// shorter than one of their steps stays in the plain loop, where a call
// would cost more than the samples.
constexpr int32_t ShortestVectorRun = 8;

template <typename Sample>
void StageIntegerRun(void (*widen)(const Sample*, double*, int32_t), void (*narrow)(const double*, Sample*, int32_t),
                     const void* input, void* output, int32_t offset, double* staged, const double* produced,
                     int32_t count) noexcept {
    if (count < ShortestVectorRun) return StageRun<Sample>(input, output, offset, staged, produced, count);
    widen(static_cast<const Sample*>(input) + offset, staged, count);
    if (output != nullptr) narrow(produced, static_cast<Sample*>(output) + offset, count);
}

template <>
void StageRun<double>(const void* input, void* output, int32_t offset, double* staged, const double* produced,
                      int32_t count) noexcept {
    const double* in = static_cast<const double*>(input) + offset;
    double* out = output != nullptr ? static_cast<double*>(output) + offset : nullptr;
    // A run of one sample (a host buffer of one): a library call would
    // cost several times the sample.
    if (count == 1) {
        staged[0] = in[0];
        if (out != nullptr) out[0] = produced[0];
        return;
    }
    const size_t bytes = static_cast<size_t>(count) * sizeof(double);
    std::memcpy(staged, in, bytes);
    if (out != nullptr) std::memcpy(out, produced, bytes);
}

// The sample of a host buffer of one, as StageRun stages a run of one with
// an output pin.
template <typename Sample>
void StageOne(const void* input, void* output, double* staged, const double* produced) noexcept {
    if constexpr (std::is_same_v<Sample, double>) {
        *staged = *static_cast<const double*>(input);
        *static_cast<double*>(output) = *produced;
    } else {
        *staged = SampleCodec<Sample>::ToDouble(*static_cast<const Sample*>(input));
        *static_cast<Sample*>(output) = SampleCodec<Sample>::FromDouble(*produced);
    }
}

template <typename Sample>
void StreamAs(limiter_core::Limiter& core, const void* input, void* output, int32_t count) noexcept {
    // The engine's own format with both pins: the core reads and writes
    // the host's buffers itself, staging only the parts of blocks. A call
    // shorter than a block holds no whole block, and staged costs less.
    if constexpr (std::is_same_v<Sample, double>)
        if (output != nullptr && count >= core.blockLength()) {
            const double* const in[] = {static_cast<const double*>(input)};
            double* const out[] = {static_cast<double*>(output)};
            return core.process(in, out, count);
        }
    core.processStaged(count, [&](int32_t offset, int32_t position, int32_t run) {
        double* const staged = core.stagedInput(0) + position;
        const double* const produced = core.stagedOutput(0) + position;
        if constexpr (std::is_same_v<Sample, int32_t>)
            StageIntegerRun<int32_t>(VecFromInt32, VecToInt32, input, output, offset, staged, produced, run);
        else if constexpr (std::is_same_v<Sample, int16_t>)
            StageIntegerRun<int16_t>(VecFromInt16, VecToInt16, input, output, offset, staged, produced, run);
        else if constexpr (std::is_same_v<Sample, uint8_t>)
            StageIntegerRun<uint8_t>(VecFromUInt8, VecToUInt8, input, output, offset, staged, produced, run);
        else
            StageRun<Sample>(input, output, offset, staged, produced, run);
    });
}

// Silence in a pin's format, for a call that comes while the arrays are
// absent (before Start, after Stop, after a rebuild that failed): the host
// gets what a fresh Start would give, never its own stale buffer.
template <typename Sample>
void WriteSilence(void* output, int32_t count) noexcept {
    Sample* out = static_cast<Sample*>(output);
    for (int32_t i = 0; i < count; ++i) out[i] = SampleCodec<Sample>::FromDouble(0.0);
}

template <>
void WriteSilence<double>(void* output, int32_t count) noexcept {
    double* out = static_cast<double*>(output);
    for (int32_t i = 0; i < count; ++i) out[i] = 0.0;
}

void WriteSilenceAs(SampleFormat format, void* output, int32_t count) noexcept {
    switch (format) {
    case FormatFloat64: return WriteSilence<double>(output, count);
    case FormatFloat32: return WriteSilence<float>(output, count);
    case FormatInt32: return WriteSilence<int32_t>(output, count);
    case FormatInt16: return WriteSilence<int16_t>(output, count);
    case FormatUInt8: return WriteSilence<uint8_t>(output, count);
    case FormatNone: return;
    }
}

} // namespace

// The whole of a Process call; it works out whether the calls after it
// may be short.
int32_t PlugIn::ProcessInFull(const PinInfo& input, void* output) noexcept {
    const SampleFormat format = FormatOf(input.format);
    if (!core_.ready() || input.data == nullptr) {
        if (output != nullptr) WriteSilenceAs(format, output, samplesPerCall);
        shortCallLimit = 0;
        return 1;
    }
    switch (format) {
    case FormatFloat64: StreamAs<double>(core_, input.data, output, samplesPerCall); break;
    case FormatFloat32: StreamAs<float>(core_, input.data, output, samplesPerCall); break;
    case FormatInt32: StreamAs<int32_t>(core_, input.data, output, samplesPerCall); break;
    case FormatInt16: StreamAs<int16_t>(core_, input.data, output, samplesPerCall); break;
    case FormatUInt8: StreamAs<uint8_t>(core_, input.data, output, samplesPerCall); break;
    case FormatNone:
        // Nothing staged, nothing written; the blocks still advance.
        core_.processStaged(samplesPerCall, [](int32_t, int32_t, int32_t) {});
        break;
    }
    shortCallLimit = samplesPerCall == 1 && core_.ready() ? core_.blockLength() - 1 : 0;
    if (shortCallLimit != 0) {
        shortCallInput = core_.stagedInput(0);
        shortCallOutput = core_.stagedOutput(0);
    }
    return 1;
}

// A host buffer of one sample mostly lands inside the block being filled:
// such a call, short of shortCallLimit, stages its sample and takes the one
// produced, converted as the whole path converts a run of one, with no
// block step. Every other call, and one on pins without a known format or
// a buffer, takes the whole path.
int32_t PlugIn::Process(PinInfo** inputs, PinInfo** outputs, HostWord) noexcept {
    // Called by the host on its audio thread, between Start and Stop.
    // A host that hands no pin records gets nothing done rather than a crash.
    if (inputs == nullptr || inputs[0] == nullptr || outputs == nullptr || outputs[0] == nullptr) return 1;
    const PinInfo& input = *inputs[0];
    void* const output = outputs[0]->data;
    // The pins are the host's, so asked on every call.
    if (core_.nextFramePosition() >= shortCallLimit || input.data == nullptr || output == nullptr)
        return ProcessInFull(input, output);
    const int32_t bits = input.format;
    auto stageOne = [&]<typename Sample>(Sample) {
        const int32_t position = core_.takeFramePosition();
        StageOne<Sample>(input.data, output, shortCallInput + position, shortCallOutput + position);
        return 1;
    };
    // The engine's own format first, as FormatOf tests it, without the
    // jump of the switch.
    if ((bits & FormatFloat64) != 0) return stageOne(double{});
    switch (FormatOf(bits)) {
    case FormatFloat64: return stageOne(double{});
    case FormatFloat32: return stageOne(float{});
    case FormatInt32: return stageOne(int32_t{});
    case FormatInt16: return stageOne(int16_t{});
    case FormatUInt8: return stageOne(uint8_t{});
    case FormatNone: break;
    }
    return ProcessInFull(input, output);
}
