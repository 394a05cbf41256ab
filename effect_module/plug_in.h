// PlugIn: the lookahead peak limiter behind the effect interface.
//
// One instance limits one channel. PlugIn is the host's side of it:
// registration, messages, pins and sample formats; the limiting itself is
// a limiter_core::Limiter that knows nothing of the host. The host reaches
// the instance only through the table.
//
// Threads: none of its own. Every operation runs on the host's calling
// thread; the host must not overlap calls into one instance. Process and
// everything it calls allocates nothing, locks nothing, calls no host
// function and throws nothing.
#pragma once

#include <cstdint>

#include "core/limiter.h"
#include "effect/qo_effect.h"

class PlugIn final : public QoEffect {
public:
    // Asks the host for block size, sample rate and sample resolution.
    PlugIn(HostCallback callback, intptr_t hostValueA, intptr_t hostValueB);

    QoEffect* QO_TABLE_CALL Destroy(uint32_t flags) override;
    void QO_TABLE_CALL GetName(char* name) override;
    void QO_TABLE_CALL Start() override;
    int32_t QO_TABLE_CALL Process(PinInfo** inputs, PinInfo** outputs, HostWord reserved) noexcept override;
    void QO_TABLE_CALL Stop() override;
    bool QO_TABLE_CALL GetPinName(int32_t index, int32_t direction, char* name) override;
    int32_t QO_TABLE_CALL QueryInputCount(int32_t a, intptr_t b) override;
    int32_t QO_TABLE_CALL QueryOutputCount(int32_t a, intptr_t b) override;
    void QO_TABLE_CALL SetParameter(int32_t index, void* value, HostWord extra) override;
    int32_t QO_TABLE_CALL GetParameter(int32_t index, void* value) override;
    int32_t QO_TABLE_CALL GetPinInfo(HostWord unused, int32_t direction, PinInfo* info) override;
    void QO_TABLE_CALL SetSampleRate(int32_t rate, int32_t selector) override;
    void QO_TABLE_CALL SetBlockSize(int32_t size, int32_t selector) override;
    int32_t QO_TABLE_CALL SetPinType(HostWord unused1, HostWord unused2, PinInfo* info) override;
    void QO_TABLE_CALL RegisterParameters() override;

    // The pin-type change shared by SetPinType and parameter 7.
    void ApplyPinType(PinInfo& record);

    // A parameter change; throws std::bad_alloc only where it rebuilds arrays.
    void SetParameterOrThrow(int32_t index, void* value);

    // What the instance holds, read only, for the tests and the fuzz
    // target's invariants.
    struct Inspection {
        int32_t blockSize, sampleRate, samplesPerCall, bypass, brickwall, shortCallLimit;
        const limiter_core::Limiter* core;
    };
    Inspection inspect() const noexcept {
        return {blockSize, sampleRate, samplesPerCall, bypass, brickwall, shortCallLimit, &core_};
    }

private:
    // The whole of a Process call, which it returns; apart, and called
    // last, so that Process's short path saves no registers.
    [[gnu::noinline]] int32_t ProcessInFull(const PinInfo& input, void* output) noexcept;
    // Every operation that changes the limiter or samplesPerCall calls this
    // first, so that no call after it is taken as short on what held before.
    void ForgetShortCalls() noexcept { shortCallLimit = 0; }

    // Reached only through entry 0.
    ~PlugIn() = default;

    limiter_core::Limiter core_;
    // As the host reported and set them.
    int32_t blockSize;
    int32_t sampleRate;
    int32_t samplesPerCall;
    // Stored as the host passed them; the limiter reads non-zero as on.
    int32_t bypass = 0;
    int32_t brickwall;
    // A Process call whose sample would be staged short of this block
    // position may stage it and take the one produced, nothing else: the
    // block's last position while samplesPerCall is 1 and the arrays are
    // present, else 0. Set by every call that goes the whole way, so that
    // a short call asks only this and the position of the instance's
    // state: none of it changes between calls but through an operation of
    // this instance.
    int32_t shortCallLimit = 0;
    // The limiter's staged blocks, as the call that set shortCallLimit
    // found them; read only while it is not 0.
    double* shortCallInput = nullptr;
    const double* shortCallOutput = nullptr;
};
