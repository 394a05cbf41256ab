// PlugIn: the lookahead peak limiter behind the effect interface.
//
// One instance limits one channel. Its data is declared in a fixed order and
// left public so that the engine's tests can see the state they pin; the
// host never sees it and reaches the instance only through the table.
//
// Threads: none of its own. Every operation runs on the host's calling
// thread; the host must not overlap calls into one instance. Process and
// everything it calls allocates nothing, locks nothing, calls no host
// function and throws nothing.
#pragma once

#include <cstdint>

#include "effect/qo_effect.h"

class PlugIn final : public QoEffect {
public:
    // Asks the host for block size, sample rate and sample resolution.
    PlugIn(HostCallback callback, intptr_t hostValueA, intptr_t hostValueB);

    QoEffect* QO_TABLE_CALL Destroy(uint32_t flags) override;
    void QO_TABLE_CALL GetName(char* name) override;
    void QO_TABLE_CALL Start() override;
    int32_t QO_TABLE_CALL Process(PinInfo** inputs, PinInfo** outputs, HostWord reserved) override;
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

    // Streaming state and buffers (buffers.cpp). These throw std::bad_alloc
    // when an array cannot be had, leaving every array absent or whole.
    void StartOrThrow();
    void AllocateBlockBuffers();
    void FreeBlockBuffers();
    void AllocateLookaheadQueue();
    void ReleaseLookaheadQueue();
    void BuildReleaseRamps();
    void ReleaseReleaseRamps();
    // True when every array that Process uses is present.
    bool BuffersReady() const;

    // One complete block of inputBlock becomes the next outputBlock.
    void ProcessBlock();

    // The pin-type change shared by SetPinType and parameter 7.
    void ApplyPinType(PinInfo& record);

    // A parameter change; throws only where it rebuilds arrays.
    void SetParameterOrThrow(int32_t index, void* value);

    int32_t blockSize;
    int32_t sampleRate;
    bool running = false;
    int32_t samplesPerCall;
    double inputScale;
    double outputScale;
    double blockTimeMs;
    int32_t blockLength;
    int32_t frameLength;
    double* window = nullptr;
    int32_t callPosition = 0;
    int32_t blockFill = 0;
    int32_t bypass = 0;
    int32_t brickwall;
    double inputGainDb;
    double inputGain;
    double thresholdDb;
    double ratio;
    double releaseMs;
    double lookaheadMs;
    double* releaseRamp = nullptr;
    double* releaseRampComplement = nullptr;
    int32_t releaseLength = 0;
    int32_t releasePosition = 0;
    int32_t lookaheadFrames;
    int32_t limiting = 0;
    double* scratchFrame = nullptr;
    double* frame = nullptr;
    double* previousBlock = nullptr;
    double* overlapTail = nullptr;
    double* frameQueue = nullptr;
    int32_t* frameReduced = nullptr;
    double* inputBlock = nullptr;
    double* outputBlock = nullptr;
    double releaseGain = 1.0;

private:
    // Reached only through entry 0.
    ~PlugIn();
};
