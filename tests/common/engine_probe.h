// A read-only view of an instance for the engine's unit and failure tests
// and the fuzz target: the sizes, positions and arrays that they pin, under
// the names the engine uses, as PlugIn::inspect() and Limiter::inspect()
// give them at the moment each is asked. Arrays are those of the first channel; the queue is read by
// age (0: the oldest frame), whatever slot of the ring holds it.
#pragma once

#include "core/limiter.h"
#include "effect_module/plug_in.h"

struct EngineProbe {
    explicit EngineProbe(const PlugIn& p) : plugIn(&p), l(*p.inspect().core) {}
    explicit EngineProbe(const limiter_core::Limiter& core) : l(core) {}

    // The module's side.
    int32_t samplesPerCall() const { return plugIn->inspect().samplesPerCall; }
    int32_t blockSize() const { return plugIn->inspect().blockSize; }
    int32_t sampleRate() const { return plugIn->inspect().sampleRate; }
    int32_t brickwallSetting() const { return plugIn->inspect().brickwall; }
    int32_t bypassSetting() const { return plugIn->inspect().bypass; }
    int32_t shortCallLimit() const { return plugIn->inspect().shortCallLimit; }

    // The limiter's settings and sizes.
    bool running() const { return core().prepared; }
    bool ready() const { return l.ready(); }
    double inputGain() const { return core().inputGain; }
    double inputScale() const { return core().inputScale; }
    double outputScale() const { return core().outputScale; }
    double thresholdDb() const { return l.thresholdDb(); }
    double ratio() const { return l.ratio(); }
    double releaseMs() const { return l.releaseMs(); }
    double lookaheadMs() const { return l.lookaheadMs(); }
    double blockTimeMs() const { return l.blockTimeMs(); }
    double inputGainDb() const { return l.inputGainDb(); }
    int32_t blockLength() const { return core().blockLength; }
    int32_t frameLength() const { return core().frameLength; }
    int32_t lookaheadFrames() const { return core().lookaheadFrames; }
    int32_t releaseLength() const { return core().releaseLength; }
    int32_t latencySamples() const { return l.latencySamples(); }
    int32_t blockCapacity() const { return core().blockCapacity; }
    int64_t queueCapacity() const { return core().queueCapacity; }
    int32_t flagCapacity() const { return core().flagCapacity; }
    int32_t rampCapacity() const { return core().rampCapacity; }

    // Streaming state.
    int32_t blockFill() const { return core().blockFill; }
    int32_t limiting() const { return core().limiting; }
    int32_t releasePosition() const { return core().releasePosition; }
    double releaseGain() const { return core().releaseGain; }

    // Arrays (null while absent).
    const double* inputBlock() const { return core().inputBlock; }
    const double* outputBlock() const { return core().outputBlock; }
    const double* previousBlock() const { return core().previousBlock; }
    const double* overlapTail() const { return core().overlapTail; }
    const double* window() const { return core().window; }
    const double* releaseRamp() const { return core().releaseRamp; }
    const double* releaseRampComplement() const { return core().releaseRampComplement; }
    // The raw ring of queued frames and of their flags.
    const double* frameQueue() const { return core().queue; }
    const int32_t* frameReducedArray() const { return core().frameReduced; }
    // The queued frame `age` steps old, and its flag.
    const double* queuedFrame(int32_t age) const {
        return core().queue + static_cast<size_t>(ringIndex(age)) * static_cast<size_t>(core().frameLength);
    }
    int32_t frameReduced(int32_t age) const { return core().frameReduced[ringIndex(age)]; }

private:
    limiter_core::Limiter::Inspection core() const { return l.inspect(); }
    int32_t ringIndex(int32_t age) const {
        const int32_t k = core().queueHead + age;
        return k < core().lookaheadFrames ? k : k - core().lookaheadFrames;
    }

    const PlugIn* plugIn = nullptr;
    const limiter_core::Limiter& l;
};
