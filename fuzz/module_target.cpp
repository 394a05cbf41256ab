// The libFuzzer target: one input is one session of a hostile host.
//
// The host creates up to two instances through LoadEffect and drives them
// through the 26 table entries by position, in any order and with any
// arguments; its answers to the callback (block size, sample rate,
// resolution, pin counts, the message-8 record) come from the input too.
// Audio arrives in every pin format with any bit pattern, in buffers exactly
// as long as the host announced, so AddressSanitizer sees every access
// outside them. Any array request can be made to fail. After every call the
// instance's invariants are checked; when the session ends every instance
// is unloaded and no engine array may remain.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "effect/host_protocol.h"
#include "effect/host_records.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/heap_watch.h"
#include "fuzz/hostile_values.h"
#include "fuzz/instance_invariants.h"
#include "effect_module/parameters.h"
#include "effect_module/plug_in.h"
#include "core/stream_sizes.h"
#include "tests/common/engine_probe.h"
#include "refhost/effect_table.h"
#include "tests/failure/allocation_ledger.h"

// Keeps a small model of each instance beside the real one and compares the two around the calls.
// LLVMFuzzerTestOneInput picks a HostSide slot and a step, CallEntry makes most table calls, and
// Callback, reached from inside such a call, finds the same slot through the host value stored in
// the instance and records what was asked. The model's samplesPerCall is carried from the calls
// that change it to CallProcess, which sizes its buffers from it. Both slots draw from one data
// provider, so what a call consumes shifts what every later step reads.
QO_EXPORT QoEffect* QO_EXPORT_CALL LoadEffect(HostCallback callback, intptr_t hostValueA, intptr_t hostValueB);
QO_EXPORT int32_t QO_EXPORT_CALL UnLoadEffect(QoEffect* effect);
QO_EXPORT void QO_EXPORT_CALL QoORVSDefProps(char* name, int32_t* number, EffectDefaults* defaults);

namespace {

using namespace refhost;

// Bounds that keep one execution short without hiding behaviour: arrays
// beyond the largest request fail like an exhausted heap; a host buffer
// longer than the longest one is never delivered; a Process call whose
// block steps would move more doubles than the budget is not made.
constexpr size_t LargestArrayBytes = size_t{4} << 20;
// 32768 samples, which at the widest sample of 8 bytes makes a buffer of 256 KiB.
constexpr int32_t LongestHostBuffer = 1 << 15;
// 2^23 = 8388608 doubles, compared in CallProcess with an estimate made before the call.
constexpr int64_t ProcessBudget = int64_t{1} << 23;
constexpr int MaxSteps = 64;
constexpr int MaxInstances = 2;
// Pin counts the host reports; ApplyPinType sends one message per pin.
constexpr int32_t MaxPinCount = 6;
// The range reaches below zero so that the effect also meets a negative count where it expects a
// number of pins.
constexpr int32_t MinPinCount = -3;
// Any nonzero byte pattern would do for telling an untouched buffer from one filled with silence,
// which is all zero bytes.
constexpr uint8_t Canary = 0xA5;

// The width of one sample of a pin as the host lays out its buffer: the
// first format whose mask the bits hold, 0 when none does.
size_t SampleWidth(int32_t format) {
    // The order of the tests decides when several bits are set: 0x46 holds both 0x42 and 0x04 and
    // gives 8, 0x28 holds 0x20 and 0x08 and gives 4. Bit 0 alone (0x01) matches no mask and gives
    // 0. The buffers are sized from this result, so the order has to agree with the one the effect
    // uses to pick its format.
    if (format & 0x42) return 8;
    if (format & 0x20) return 4;
    if (format & 0x04) return 4;
    if (format & 0x08) return 2;
    if (format & 0x10) return 1;
    return 0;
}

// One instance as the host sees it.
struct HostSide {
    // Has to be set before LoadEffect runs, because Callback draws its answers from it while the
    // instance is still being built.
    FuzzedDataProvider* data = nullptr;
    // Null marks a free slot, and the session loop loads a new instance into it when it next picks
    // the slot.
    QoEffect* instance = nullptr;
    InstanceInvariants invariants;
    // The host's own view of the instance's stream settings.
    int32_t blockSize = 0;
    // What the effect should hold as samplesPerCall. It may be zero or negative, since hostile
    // lengths are adopted as they come; CallProcess turns such values into empty buffers.
    int32_t samplesPerCall = 0;
    // Message counts of the call in progress.
    int parameterChanged = 0;
    // Both counts are cleared by the session loop before each call, so whatever LoadEffect
    // triggers does not leak into the first checked call.
    int pinInfoRequests = 0;
    // The length in the record as Callback left it, which the model adopts after a block size
    // change.
    int32_t lastPinInfoLength = 0;
    bool inProcess = false;
};

// The cast relies on LoadEffect building a PlugIn, and the slot must hold an instance: callers
// test for null first.
PlugIn& Engine(HostSide& host) { return *static_cast<PlugIn*>(host.instance); }

// Reads a record behind b whole, as a host would, so that a record too
// short for its type shows up as an invalid read.
template <typename Record>
Record ReadRecord(intptr_t b) {
    Record r;
    // Copying bytes instead of dereferencing a Record pointer asks nothing of the address's
    // alignment.
    std::memcpy(&r, reinterpret_cast<const void*>(b), sizeof r);
    return r;
}

int32_t QO_CALLBACK_CALL Callback(QoEffect* instance, int32_t code, int32_t a, intptr_t b) {
    intptr_t self;
    // Load passes the HostSide's address as the first host value, and it is read back from the
    // instance's own bytes. host.instance cannot serve here: during LoadEffect it is not assigned
    // yet, although messages already arrive. The effect must therefore have stored the host value
    // before it sends its first message.
    std::memcpy(&self, reinterpret_cast<const uint8_t*>(instance) + HostValueAOffset, sizeof self);
    HostSide& host = *reinterpret_cast<HostSide*>(self);
    FuzzedDataProvider& data = *host.data;
    FUZZ_CHECK(!host.inProcess, "Process calls no host function");
    switch (code) {
    case MsgGetStreamSetting: {
        FUZZ_CHECK(b == StreamSettingSelector, "stream settings are asked with the selector");
        const int32_t answer = hostile::Int(data);
        // Block size is the one setting the model remembers; Load compares it with what the
        // instance stored, and EntrySetBlockSize uses it to tell a new size from an unchanged one.
        if (a == StreamSettingBlockSize) host.blockSize = answer;
        return answer;
    }
    case MsgGetSampleResolution: return data.ConsumeIntegralInRange<int32_t>(0, 3);
    case MsgGetInputCount:
    case MsgGetOutputCount: return data.ConsumeIntegralInRange<int32_t>(MinPinCount, MaxPinCount);
    case MsgQueryInputCount:
    case MsgQueryOutputCount: return data.ConsumeIntegral<int32_t>();
    case MsgSetInputPinType:
    case MsgSetOutputPinType: {
        const PinInfo record = ReadRecord<PinInfo>(b);
        FUZZ_CHECK(record.isInput == (code == MsgSetInputPinType ? 1 : 0), "isInput tells the direction");
        return data.ConsumeIntegral<int32_t>();
    }
    case MsgGetPinInfo: {
        ++host.pinInfoRequests;
        PinInfo record = ReadRecord<PinInfo>(b);
        record.format = hostile::FormatBits(data);
        record.length = hostile::Int(data);
        record.lengthCopy = record.length;
        // A host may also leave the record as it found it.
        if (data.ConsumeBool()) std::memcpy(reinterpret_cast<void*>(b), &record, sizeof record);
        // Read back from the record instead of taken from the local copy, because when the host
        // left the record alone the length that counts is the one the effect wrote before asking.
        host.lastPinInfoLength = ReadRecord<PinInfo>(b).length;
        return data.ConsumeIntegral<int32_t>();
    }
    case MsgRegisterParameter: {
        const ParameterDescriptor d = ReadRecord<ParameterDescriptor>(b);
        FUZZ_CHECK(std::memchr(d.name, 0, sizeof d.name) != nullptr, "the name is terminated");
        if (d.kind == ParamKindContinuous) (void)ReadRecord<ParameterRange>(reinterpret_cast<intptr_t>(d.info));
        if (d.kind == ParamKindSwitch) (void)ReadRecord<ChoiceList>(reinterpret_cast<intptr_t>(d.info));
        return data.ConsumeIntegral<int32_t>();
    }
    case MsgUpdateParameter: (void)ReadRecord<ParameterDescriptor>(b); return data.ConsumeIntegral<int32_t>();
    case MsgParameterChanged:
        FUZZ_CHECK(a >= 0 && a < ParameterCount && b == 0, "a change names a parameter");
        ++host.parameterChanged;
        return data.ConsumeIntegral<int32_t>();
    // An unknown code counts as a broken invariant, so a new message in the effect needs its own
    // case here.
    default: FUZZ_CHECK(false, "the effect sends only its own message codes"); return 0;
    }
}

// A heap copy of exactly `bytes` bytes, so any access past it is caught.
struct ExactBuffer {
    explicit ExactBuffer(size_t bytes) : bytes(bytes), block(static_cast<uint8_t*>(std::malloc(bytes))) {}
    ~ExactBuffer() { std::free(block); }
    // Each buffer owns its block; a copy would free the same block twice.
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;
    size_t bytes;
    uint8_t* block;
};

void FillSamples(FuzzedDataProvider& data, ExactBuffer& buffer, size_t width) {
    // This also covers width 0, which comes with an empty buffer: the loop further down advances
    // by width and would not end with 0.
    if (buffer.bytes == 0) return;
    // Raw bytes reach every bit pattern, NaN payloads and subnormals among
    // them; a constant reaches a long run of one hostile value.
    if (data.ConsumeBool()) {
        const std::vector<uint8_t> bytes = data.ConsumeBytes<uint8_t>(buffer.bytes);
        std::memset(buffer.block, 0, buffer.bytes);
        if (!bytes.empty()) {
            // The input may run out before the buffer is full, so the bytes obtained are repeated.
            // With 3 bytes for a buffer of 8, the pattern is 0 1 2 0 1 2 0 1.
            for (size_t i = 0; i < buffer.bytes; ++i) buffer.block[i] = bytes[i % bytes.size()];
        }
        return;
    }
    const double v = hostile::Double(data);
    for (size_t i = 0; i + width <= buffer.bytes; i += width) {
        switch (width) {
        case 8: std::memcpy(buffer.block + i, &v, 8); break;
        case 4: {
            const float f = static_cast<float>(v);
            std::memcpy(buffer.block + i, &f, 4);
            break;
        }
        case 2: {
            // Converting a double that does not fit the integer type is undefined, so the value is
            // first brought within ±65536, then cast to a wide integer and narrowed: 40000.0
            // becomes 40000 and then -25536. Infinity and NaN become 0.
            const int16_t s = static_cast<int16_t>(static_cast<int64_t>(std::isfinite(v) ? std::fmod(v, 65536.0) : 0));
            std::memcpy(buffer.block + i, &s, 2);
            break;
        }
        // The sign is dropped before the remainder, which leaves a value from 0 to below 256 that
        // fits the byte: -300.0 becomes 44.
        default: buffer.block[i] = static_cast<uint8_t>(std::isfinite(v) ? std::fmod(std::fabs(v), 256.0) : 0); break;
        }
    }
}

void CallProcess(FuzzedDataProvider& data, HostSide& host) {
    EngineProbe e(Engine(host));
    // The model and the instance must agree before any buffer is sized. If they differed, the
    // effect would run past the buffers, or stop short, for a reason that lies in the model and
    // not in Process.
    FUZZ_CHECK(e.samplesPerCall() == host.samplesPerCall, "samplesPerCall is what the host announced");
    FUZZ_CHECK(e.shortCallLimit() == 0 ||
                   (e.samplesPerCall() == 1 && e.ready() && e.shortCallLimit() == e.blockLength() - 1),
               "a call is taken as short only on one sample a call, whole arrays and the block in force");
    // A negative length passes this test and reaches the effect unchanged in the records, with
    // empty buffers behind it.
    if (host.samplesPerCall > LongestHostBuffer) return;
    if (e.ready()) {
        // Estimates the work: block steps in this call, times the queue's frames plus a fixed
        // allowance of 8, times the frame length. With 1000 samples, 24 already staged and blocks
        // of 256, it is 1024 / 256 + 1 = 5 steps; with 4 lookahead frames and frames of 512 that
        // makes 5 * 12 * 512 = 30720 doubles. The 64-bit operands keep the sum and the products
        // from overflowing int32_t. The test for ready comes first because the division needs a
        // block length in force.
        const int64_t blocks = (int64_t{host.samplesPerCall} + e.blockFill()) / e.blockLength() + 1;
        if (blocks * (int64_t{e.lookaheadFrames()} + 8) * e.frameLength() > ProcessBudget) return;
    }
    const int32_t format = hostile::FormatBits(data);
    const size_t width = SampleWidth(format);
    const size_t count = host.samplesPerCall > 0 ? static_cast<size_t>(host.samplesPerCall) : 0;

    ExactBuffer input(count * width);
    ExactBuffer output(count * width);
    ExactBuffer threshold(count * 8); // "UpDown Threshold": the effect never touches it
    FillSamples(data, input, width);
    std::memset(output.block, Canary, output.bytes);
    std::memset(threshold.block, Canary, threshold.bytes);

    // Layouts 0 and 3 are the plain case with separate buffers, 1 has no output pointer, 2
    // processes in place with output and input in one buffer, and 4 has no input pointer.
    const int layout = data.ConsumeIntegralInRange<int>(0, 4);
    ExactBuffer inRecord(sizeof(PinInfo)), outRecord(sizeof(PinInfo)), thresholdRecord(sizeof(PinInfo));
    PinInfo in{}, out{}, thr{};
    in.data = layout == 4 ? nullptr : input.block;
    in.format = format;
    in.isInput = 1;
    in.length = host.samplesPerCall;
    out.data = layout == 1 ? nullptr : layout == 2 ? input.block : output.block;
    // Drawn separately from the input format, so the two usually disagree and an effect that read
    // this one would pick the wrong sample width.
    out.format = hostile::FormatBits(data); // never consulted
    out.length = host.samplesPerCall;
    thr.data = threshold.block;
    thr.format = out.format;
    // The records are handed over as heap copies of exact size too, so reading past a PinInfo is
    // caught like reading past the audio.
    std::memcpy(inRecord.block, &in, sizeof in);
    std::memcpy(outRecord.block, &out, sizeof out);
    std::memcpy(thresholdRecord.block, &thr, sizeof thr);
    PinInfo* inputs[1] = {reinterpret_cast<PinInfo*>(inRecord.block)};
    PinInfo* outputs[2] = {reinterpret_cast<PinInfo*>(outRecord.block), reinterpret_cast<PinInfo*>(thresholdRecord.block)};

    // Taken before the call, since it decides what the output should hold afterwards. A missing
    // input pointer counts the same as missing arrays: both must give silence.
    const bool ready = e.ready() && in.data != nullptr;
    const intptr_t reserved = data.ConsumeIntegral<intptr_t>();
    // Both counters are read after the buffers are built and the last argument is drawn, so the
    // harness's own allocations stay out of the comparison. One counts requests for engine arrays,
    // the other allocations on this thread.
    const int64_t requests = allocation_ledger::RequestCount();
    const int64_t heapBefore = heap_watch::ThisThreadAllocations();
    // Raised just around the call; Callback fails its check if a message arrives while it is set.
    host.inProcess = true;
    const int32_t result = EntryAt<ProcessFn>(host.instance, EntryProcess)(host.instance, inputs, outputs, reserved);
    host.inProcess = false;
    FUZZ_CHECK(result == 1, "Process returns 1");
    FUZZ_CHECK(allocation_ledger::RequestCount() == requests && heap_watch::ThisThreadAllocations() == heapBefore,
               "Process allocates nothing");
    for (size_t i = 0; i < threshold.bytes; ++i) FUZZ_CHECK(threshold.block[i] == Canary, "pin 1 is untouched");
    if (!ready && out.data != nullptr && width != 0) {
        // Follows out.data, not output.block, so that in layout 2 the check reads the shared
        // buffer and proves that the input was overwritten with zeros.
        const uint8_t* written = static_cast<const uint8_t*>(out.data);
        for (size_t i = 0; i < count * width; ++i) FUZZ_CHECK(written[i] == 0, "without arrays the output is silence");
    }
    if (width == 0 && layout == 0)
        for (size_t i = 0; i < output.bytes; ++i) FUZZ_CHECK(output.block[i] == Canary, "no format, nothing written");
}

// A parameter value of exactly the size its index takes; other indexes get
// a block of no bytes, which the instance must not read.
size_t ValueBytes(int32_t index) {
    switch (index) {
    case ParamBypass:
    case ParamBrickwall: return sizeof(int32_t);
    case ParamPinType: return sizeof(PinInfo);
    // The range test needs the indexes from ParamInputGain to ParamBlockTime to stay contiguous,
    // and they must be the ones ContinuousValue knows, since CallSetParameter checks those against
    // the double it sent.
    default: return index >= ParamInputGain && index <= ParamBlockTime ? sizeof(double) : 0;
    }
}

// The stored value of a continuous parameter; false for other indexes.
bool ContinuousValue(EngineProbe& e, int32_t index, double& value) {
    // When the index is not continuous, value keeps what the caller put in it.
    switch (index) {
    case ParamInputGain: value = e.inputGainDb(); return true;
    case ParamThreshold: value = e.thresholdDb(); return true;
    case ParamRatio: value = e.ratio(); return true;
    case ParamLookahead: value = e.lookaheadMs(); return true;
    case ParamRelease: value = e.releaseMs(); return true;
    case ParamBlockTime: value = e.blockTimeMs(); return true;
    default: return false;
    }
}

ParameterBounds ParameterBoundsOf(EngineProbe& e, int32_t index) {
    switch (index) {
    case ParamInputGain: return ::BoundsOf(limiter_core::Setting::InputGain);
    case ParamThreshold: return ::BoundsOf(limiter_core::Setting::Threshold);
    case ParamRatio: return ::BoundsOf(limiter_core::Setting::Ratio);
    case ParamLookahead: return ::BoundsOf(limiter_core::Setting::Lookahead);
    case ParamRelease: return ::BoundsOf(limiter_core::Setting::Release);
    default:
        // The lower bound of the block time depends on the sample rate, so it is computed from the
        // instance and not taken from the table. Indexes that are not continuous end up here as
        // well; CallSetParameter ignores their bounds.
        return {MinimumBlockTimeMs(e.sampleRate(), ::BoundsOf(limiter_core::Setting::BlockTime).maximum),
                ::BoundsOf(limiter_core::Setting::BlockTime).maximum};
    }
}

// A pin record of any content; records the host view of samplesPerCall.
void FillPinRecord(FuzzedDataProvider& data, PinInfo& record) {
    const std::vector<uint8_t> bytes = data.ConsumeBytes<uint8_t>(sizeof record);
    // ConsumeBytes returns fewer bytes than asked for when the input runs out, so the rest of the
    // record has to be defined as zero first.
    std::memset(&record, 0, sizeof record);
    if (!bytes.empty()) std::memcpy(&record, bytes.data(), bytes.size());
    // Random bytes must not act as an address, so the pointer is cleared. Format and length are
    // then drawn from the hostile values, which random bytes would seldom hit.
    record.data = nullptr;
    record.format = hostile::FormatBits(data);
    record.length = hostile::Int(data);
}

// Repeats the effect's rule for accepting a pin type: without bit 0 or bit 1 in the format nothing
// changes. 0x42 & 3 = 2 is accepted, 0x20 & 3 = 0 is ignored. The applied record is the one read
// back after the call, while length is the value the host sent, saved beforehand.
void NotePinTypeChange(HostSide& host, const PinInfo& applied, int32_t length) {
    if ((applied.format & 3) == 0) return;
    FUZZ_CHECK(applied.isInput == 0, "the pin-type change leaves isInput 0");
    host.samplesPerCall = length;
}

void CallSetParameter(FuzzedDataProvider& data, HostSide& host) {
    EngineProbe e(Engine(host));
    // The range runs past the known parameters at both ends, so indexes the effect must ignore are
    // tried too.
    const int32_t index = data.ConsumeIntegralInRange<int32_t>(-2, 10);
    ExactBuffer value(ValueBytes(index));
    double v = 0.0;
    int32_t length = 0;
    if (value.bytes == sizeof(double)) {
        v = hostile::Double(data);
        std::memcpy(value.block, &v, sizeof v);
    } else if (value.bytes == sizeof(int32_t)) {
        const int32_t i = hostile::Int(data);
        std::memcpy(value.block, &i, sizeof i);
    } else if (value.bytes == sizeof(PinInfo)) {
        PinInfo record;
        FillPinRecord(data, record);
        length = record.length;
        std::memcpy(value.block, &record, sizeof record);
    }
    double before = 0.0;
    // Old value, bounds and running state are captured before the call, because the checks below
    // compare the outcome with the state the call started from.
    const bool continuous = ContinuousValue(e, index, before);
    const ParameterBounds bounds = ParameterBoundsOf(e, index);
    const bool wasRunning = e.running();

    bool failed = false;
    try {
        EntryAt<SetParameterFn>(host.instance, EntrySetParameter)(host.instance, index, value.block,
                                                                  data.ConsumeIntegral<intptr_t>());
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    if (failed) {
        FUZZ_CHECK(wasRunning && (index == ParamLookahead || index == ParamRelease || index == ParamBlockTime),
                   "only a rebuild while running allocates");
        FUZZ_CHECK(host.parameterChanged == 0, "a failed rebuild sends no message 29");
    }
    if (continuous) {
        double stored = 0.0;
        ContinuousValue(e, index, stored);
        FUZZ_CHECK(!std::isnan(stored), "a stored value is a number");
        // NaN compares unequal to everything, itself included, so it needs its own test beside the
        // equality.
        if (v == before || std::isnan(v)) {
            FUZZ_CHECK(stored == before || (std::isnan(before) && std::isnan(stored)), "nothing stored");
            FUZZ_CHECK(host.parameterChanged == 0, "nothing confirmed");
        } else {
            // The comparison with the old value uses the value as sent, not as clamped. With
            // bounds 0 to 30 and 30 stored, sending 45 stores 30 again and must still be confirmed
            // once. Infinities end at the bounds in the same way.
            const double clamped = v > bounds.maximum ? bounds.maximum : v < bounds.minimum ? bounds.minimum : v;
            FUZZ_CHECK(stored == clamped, "the value is stored clamped, also when a rebuild fails");
            if (!failed) FUZZ_CHECK(host.parameterChanged == 1, "a stored value is confirmed once");
        }
        if (e.ready())
            FUZZ_CHECK(e.lookaheadFrames() == LookaheadFramesFor(e.lookaheadMs(), e.blockTimeMs()),
                   "lookaheadFrames follows the two times");
    }
    if (index == ParamPinType) {
        PinInfo applied;
        // Read back from the block given to the effect, because NotePinTypeChange checks a field
        // the effect is expected to have set there.
        std::memcpy(&applied, value.block, sizeof applied);
        NotePinTypeChange(host, applied, length);
    }
}

// Makes one table call and checks its result against the model. EntryDestroy is handled in the
// session loop instead, because it ends the instance and the slot must be emptied with it.
void CallEntry(FuzzedDataProvider& data, HostSide& host, int entry) {
    QoEffect* const e = host.instance;
    EngineProbe probe(Engine(host));
    const auto word = [&] { return data.ConsumeIntegral<intptr_t>(); };
    switch (entry) {
    case EntryGetName: {
        ExactBuffer name(EffectNameBytes);
        EntryAt<GetNameFn>(e, EntryGetName)(e, reinterpret_cast<char*>(name.block));
        // The comparison spans all EffectNameBytes, so the zero bytes after the name are checked
        // as well as the letters.
        FUZZ_CHECK(std::memcmp(name.block, "Limiter\0\0\0\0\0", EffectNameBytes) == 0, "the name");
        break;
    }
    case EntryStart: {
        bool failed = false;
        try {
            EntryAt<VoidFn>(e, EntryStart)(e);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        // Start may fail on any of its array requests, and an instance left half built must not
        // report that it is running.
        FUZZ_CHECK(probe.running() == !failed, "running tells whether Start completed");
        if (!failed) FUZZ_CHECK(probe.ready(), "a completed Start builds every array");
        FUZZ_CHECK(host.parameterChanged == 0, "Start confirms nothing");
        break;
    }
    case EntryProcess: CallProcess(data, host); break;
    case EntryStop:
        EntryAt<VoidFn>(e, EntryStop)(e);
        FUZZ_CHECK(!probe.running(), "stopped");
        // Checked whether or not Start ever ran, so Stop must leave null pointers also on an
        // instance that had no arrays.
        FUZZ_CHECK(probe.inputBlock() == nullptr && probe.frameQueue() == nullptr && probe.frameReducedArray() == nullptr &&
                       probe.releaseRamp() == nullptr && probe.releaseRampComplement() == nullptr && probe.window() == nullptr,
                   "Stop releases every array");
        break;
    case EntryGetPinName: {
        ExactBuffer name(17);
        EntryAt<GetPinNameFn>(e, EntryGetPinName)(e, data.ConsumeIntegralInRange<int32_t>(-1, 2),
                                                  data.ConsumeIntegralInRange<int32_t>(-1, 2),
                                                  reinterpret_cast<char*>(name.block));
        break;
    }
    case EntryGetInputCount: EntryAt<CountFn>(e, entry)(e); break;
    case EntryGetOutputCount: EntryAt<CountFn>(e, entry)(e); break;
    case EntryQueryInputCount:
    case EntryQueryOutputCount: EntryAt<QueryCountFn>(e, entry)(e, data.ConsumeIntegral<int32_t>(), word()); break;
    case EntrySetParameter: CallSetParameter(data, host); break;
    case EntryGetParameter: {
        const int32_t index = data.ConsumeIntegralInRange<int32_t>(-2, 10);
        ExactBuffer place(ValueBytes(index));
        FUZZ_CHECK(EntryAt<GetParameterFn>(e, entry)(e, index, place.block) == 0, "GetParameter returns 0");
        break;
    }
    case EntryGetPinInfo: {
        ExactBuffer record(sizeof(PinInfo));
        const int32_t direction = data.ConsumeIntegralInRange<int32_t>(-1, 2);
        const int32_t result = EntryAt<GetPinInfoFn>(e, entry)(e, word(), direction,
                                                               reinterpret_cast<PinInfo*>(record.block));
        // A valid direction is returned as it came, 0 or 1; the others drawn here, -1 and 2, must
        // give -1.
        FUZZ_CHECK(result == (direction == 0 || direction == 1 ? direction : -1), "GetPinInfo's result");
        break;
    }
    case EntryExtraQueryA: EntryAt<Query0Fn>(e, entry)(e); break;
    case EntryExtraQueryB: EntryAt<Query1Fn>(e, entry)(e, word()); break;
    case EntryExtraQueryC:
        EntryAt<Query7Fn>(e, entry)(e, word(), word(), word(), word(), word(), word(), word());
        break;
    case EntryExtraQueryD: EntryAt<Query2Fn>(e, entry)(e, word(), word()); break;
    case EntryExtraNotifyA:
    case EntryExtraNotifyB: EntryAt<VoidFn>(e, entry)(e); break;
    case EntrySetSampleRate:
        EntryAt<StreamSettingFn>(e, entry)(e, hostile::Int(data), data.ConsumeIntegralInRange<int32_t>(0, 2));
        break;
    case EntrySetBlockSize: {
        const int32_t size = hostile::Int(data);
        const int32_t selector = data.ConsumeIntegralInRange<int32_t>(0, 2);
        EntryAt<StreamSettingFn>(e, entry)(e, size, selector);
        // A new size must cause one pin info request and one parameter message. samplesPerCall
        // then follows the length in that record, not the size: going from 256 to 512 while the
        // host answers with length 480 leaves 480. With another selector or the same size, both
        // counts must stay 0.
        if (selector == StreamSettingSelector && size != host.blockSize) {
            FUZZ_CHECK(host.pinInfoRequests == 1 && host.parameterChanged == 1, "a new block size is announced");
            host.blockSize = size;
            host.samplesPerCall = host.lastPinInfoLength;
        } else {
            FUZZ_CHECK(host.pinInfoRequests == 0 && host.parameterChanged == 0, "an unchanged block size is quiet");
        }
        break;
    }
    case EntryExtraNotifyC: EntryAt<Notify3Fn>(e, entry)(e, word(), word(), word()); break;
    case EntrySetPinType: {
        ExactBuffer record(sizeof(PinInfo));
        PinInfo r;
        FillPinRecord(data, r);
        std::memcpy(record.block, &r, sizeof r);
        FUZZ_CHECK(EntryAt<SetPinTypeFn>(e, entry)(e, word(), word(), reinterpret_cast<PinInfo*>(record.block)) == 0,
                   "SetPinType returns 0");
        PinInfo applied;
        std::memcpy(&applied, record.block, sizeof applied);
        // Takes the length from the local r, which the effect cannot reach, while applied holds
        // whatever the effect left in the block.
        NotePinTypeChange(host, applied, r.length);
        break;
    }
    case EntryExtraQueryE: {
        intptr_t w[11];
        for (intptr_t& x : w) x = word();
        EntryAt<Query11Fn>(e, entry)(e, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10]);
        break;
    }
    case EntryExtraQueryF: EntryAt<Query4Fn>(e, entry)(e, word(), word(), word(), word()); break;
    case EntryRegisterParameters: EntryAt<VoidFn>(e, entry)(e); break;
    default: break;
    }
}

void Load(FuzzedDataProvider& data, HostSide& host) {
    // Comes before LoadEffect because messages sent during the build already use it. The instance
    // keeps the address of host, so the slot must not move while it is loaded; the fixed array in
    // the session loop guarantees that.
    host.data = &data;
    host.instance = LoadEffect(&Callback, reinterpret_cast<intptr_t>(&host), data.ConsumeIntegral<intptr_t>());
    FUZZ_CHECK(host.instance != nullptr, "LoadEffect builds an instance");
    PlugIn& p = Engine(host);
    FUZZ_CHECK(EngineProbe(p).blockSize() == host.blockSize, "blockSize is the host's answer");
    // With a block size of 0 the instance is expected to start from 4096 samples per call,
    // otherwise from the block size itself, negative values included.
    host.samplesPerCall = host.blockSize != 0 ? host.blockSize : 4096;
    // A slot can be loaded again after an unload, and what was remembered about the previous
    // instance must not be held against the new one.
    host.invariants = InstanceInvariants{};
    host.invariants.Check(p);
}

void Unload(HostSide& host) {
    FUZZ_CHECK(UnLoadEffect(host.instance) == 1, "UnLoadEffect returns 1");
    // Empties the slot, so the invariant check after the step skips it and a later step can load
    // it again.
    host.instance = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    heap_watch::Install();
    FuzzedDataProvider data(bytes, size);
    // A baseline instead of an expected zero, so the check at the end counts just the arrays this
    // input left behind.
    const size_t liveBefore = allocation_ledger::LiveCount();
    allocation_ledger::SetLargestRequest(LargestArrayBytes);
    HostSide hosts[MaxInstances];

    // Once the bytes are used up the provider returns fixed minimum values, so further steps would
    // repeat one another; 64 steps bound the rest.
    for (int step = 0; step < MaxSteps && data.remaining_bytes() > 0; ++step) {
        HostSide& host = hosts[data.ConsumeIntegralInRange<int>(0, MaxInstances - 1)];
        if (host.instance == nullptr) {
            Load(data, host);
            continue;
        }
        host.parameterChanged = 0;
        host.pinInfoRequests = 0;
        // Any array request of the next call may be the one that fails.
        allocation_ledger::FailNthRequest(data.ConsumeBool() ? data.ConsumeIntegralInRange<int64_t>(1, 14) : 0);
        // -2 unloads through the exported function, -1 asks for the default properties, and values
        // from 0 are positions in the table.
        const int entry = data.ConsumeIntegralInRange<int>(-2, TableEntryCount - 1);
        if (entry == -2) {
            Unload(host);
        } else if (entry == -1) {
            char name[EffectNameBytes];
            int32_t number = 0;
            EffectDefaults defaults{};
            QoORVSDefProps(name, &number, &defaults);
        } else if (entry == EntryDestroy) {
            // Without bit 0 the memory stays with the host, which frees it.
            const uint32_t flags = data.ConsumeIntegral<uint32_t>();
            // Kept for the comparison after the call, which looks at the pointer's value and not
            // at the memory behind it.
            QoEffect* e = host.instance;
            void* result = EntryAt<DestroyFn>(e, EntryDestroy)(e, flags);
            FUZZ_CHECK(result == e, "Destroy returns the instance");
            // Releases raw memory without running a destructor, as Destroy has already ended the
            // object. Flags 0x6 have bit 0 clear and are freed here; with 0x7 the memory is
            // already gone and a second delete would be a double free.
            if ((flags & DestroyReleasesMemory) == 0) ::operator delete(result);
            host.instance = nullptr;
        } else {
            CallEntry(data, host, entry);
        }
        // Disarms a failure the call did not reach. Left armed, it could strike in a later
        // LoadEffect, which Load expects to succeed.
        allocation_ledger::FailNthRequest(0);
        if (host.instance != nullptr) host.invariants.Check(Engine(host));
    }
    // Instances still loaded are released before the live count is compared; otherwise their
    // arrays would count as left behind.
    for (HostSide& host : hosts)
        if (host.instance != nullptr) Unload(host);
    FUZZ_CHECK(allocation_ledger::LiveCount() == liveBefore, "no array outlives its instance");
    allocation_ledger::SetLargestRequest(0);
    return 0;
}
