// A view of an instance's private state for the engine's unit and failure
// tests: the sizes, positions and arrays that the tests pin, under the
// names the engine uses. Arrays are those of the first channel; the queue
// is read by age (0: the oldest frame), whatever slot of the ring holds it.
#pragma once

#include "core/limiter.h"
#include "effect_module/plug_in.h"

struct EngineProbe {
    explicit EngineProbe(PlugIn& p) : plugIn(&p), l(p.core_) {}
    explicit EngineProbe(limiter_core::Limiter& core) : l(core) {}

    // The module's side.
    int32_t& samplesPerCall() { return plugIn->samplesPerCall; }
    int32_t& blockSize() { return plugIn->blockSize; }
    int32_t& sampleRate() { return plugIn->sampleRate; }
    int32_t brickwallSetting() const { return plugIn->brickwall; }
    int32_t bypassSetting() const { return plugIn->bypass; }

    // The limiter's settings and sizes.
    bool& running() { return l.prepared_; }
    bool ready() const { return l.ready(); }
    double inputGain() const { return l.inputGain_; }
    double inputScale() const { return l.inputScale_; }
    double outputScale() const { return l.outputScale_; }
    double thresholdDb() const { return l.thresholdDb_; }
    double ratio() const { return l.ratio_; }
    double releaseMs() const { return l.releaseMs_; }
    double lookaheadMs() const { return l.lookaheadMs_; }
    double blockTimeMs() const { return l.blockTimeMs_; }
    double inputGainDb() const { return l.inputGainDb_; }
    int32_t& blockLength() { return l.blockLength_; }
    int32_t& frameLength() { return l.frameLength_; }
    int32_t& lookaheadFrames() { return l.lookaheadFrames_; }
    int32_t& releaseLength() { return l.releaseLength_; }
    int32_t latencySamples() const { return l.latencySamples(); }
    int32_t blockCapacity() const { return l.blockCapacity_; }
    int64_t queueCapacity() const { return l.queueCapacity_; }
    int32_t flagCapacity() const { return l.flagCapacity_; }
    int32_t rampCapacity() const { return l.rampCapacity_; }

    // Streaming state.
    int32_t& blockFill() { return l.blockFill_; }
    int32_t& limiting() { return l.limiting_; }
    int32_t& releasePosition() { return l.releasePosition_; }
    double& releaseGain() { return l.releaseGain_; }

    // Arrays (null while absent).
    double* inputBlock() { return channel().inputBlock; }
    double* outputBlock() { return channel().outputBlock; }
    double* previousBlock() { return channel().previousBlock; }
    double* overlapTail() { return channel().overlapTail; }
    double* window() { return l.window_; }
    double* releaseRamp() { return l.releaseRamp_; }
    double* releaseRampComplement() { return l.releaseRampComplement_; }
    // The raw ring of queued frames and of their flags.
    double* frameQueue() { return channel().queue; }
    int32_t* frameReducedArray() { return l.frameReduced_; }
    // The queued frame `age` steps old, and its flag.
    double* queuedFrame(int32_t age) { return l.slot(channel(), age); }
    int32_t& frameReduced(int32_t age) { return l.frameReduced_[l.ringIndex(age)]; }

    // One block step on whatever inputBlock() holds.
    void stepBlock() { l.stepBlock(); }

private:
    const limiter_core::Limiter::Channel& channel() const {
        static const limiter_core::Limiter::Channel absent{};
        return l.channel_ != nullptr ? l.channel_[0] : absent;
    }

    PlugIn* plugIn = nullptr;
    limiter_core::Limiter& l;
};
