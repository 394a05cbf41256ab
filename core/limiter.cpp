// The limiter's life cycle and settings. Its arrays are sized and built in
// reserved_arrays.cpp, the block steps in block_step.cpp and classic_step.cpp.
#include "core/limiter.h"

#include <algorithm>
#include <cmath>

#include "core/frame_demand.h"
#include "core/repeatable_math.h"
#include "core/stream_sizes.h"

namespace limiter_core {
namespace {

double Clamp(double v, ParameterBounds bounds) {
    if (v > bounds.maximum) return bounds.maximum;
    if (v < bounds.minimum) return bounds.minimum;
    return v;
}

} // namespace

Reservation FullReservation(int32_t channels) {
    return Reservation{channels, BoundsOf(Setting::Lookahead).maximum, BoundsOf(Setting::Release).maximum,
                       DefaultOf(Setting::BlockTime), BoundsOf(Setting::BlockTime).minimum};
}

Limiter::~Limiter() { release(); }

// A frame's peak under quietPeak_ asks either law for nothing, whatever its
// value: the detector need not measure points under it.
Limiter::Limiter() noexcept : quietPeak_(QuietPeakFor(thresholdDb_)) { truePeakDetector_.setFloor(quietPeak_); }

void Limiter::prepare(int32_t sampleRate, const Reservation& reservation) {
    const ReadyRefresh refresh{*this};
    // prepared_ is set last, so a prepare that fails leaves it false, also
    // when an earlier one had set it.
    release();
    releaseGain_ = 1.0;
    limiting_ = 0;
    lastOutputGain_ = 1.0;
    setSampleRate(sampleRate);
    reservation_ = reservation;
    // The counters index the block arrays: they restart with them, before
    // anything can fail, so a later rebuild never meets stale positions.
    blockFill_ = 0;
    queueHead_ = 0;
    const int32_t channels = reservation.channels > 1 ? reservation.channels : 1;
    channels_ = channels;
    channel_ = new Channel[static_cast<size_t>(channels)];
    allocateBlockArrays();
    allocateQueue();
    buildRamps();
    truePeakDetector_.prepare(channels, sampleRate);
    previousPointPeak_ = 0.0;
    releasePosition_ = releaseLength_; // no release in progress
    prepared_ = true;
}

void Limiter::release() noexcept {
    const ReadyRefresh refresh{*this};
    prepared_ = false;
    releaseBlockArrays();
    releaseQueue();
    releaseRamps();
    truePeakDetector_.release();
    // Last: the groups above find their per-channel arrays through it.
    delete[] channel_;
    channel_ = nullptr;
}

void Limiter::reset() noexcept {
    if (!arraysReady()) return;
    clearBlockArrays();
    clearQueue();
    releaseGain_ = 1.0;
    limiting_ = 0;
    releasePosition_ = releaseLength_;
    lastOutputGain_ = 1.0;
    truePeakDetector_.reset();
    previousPointPeak_ = 0.0;
}

double Limiter::get(Setting setting) const noexcept { return values_[static_cast<size_t>(setting)]; }

double Limiter::permitted(Setting setting, double value) const noexcept {
    const SettingInfo& info = settingInfo(setting);
    switch (info.kind) {
    case SettingKind::Toggle: return value > 0.0 ? 1.0 : 0.0;
    case SettingKind::Choice: return std::round(Clamp(value, ParameterBounds{info.minimum, info.maximum}));
    case SettingKind::Continuous: break;
    }
    // Before the rate is known the block time keeps to the table's bounds;
    // setSampleRate() raises it to the rate's floor.
    const bool rateFloor = setting == Setting::BlockTime && rateKnown_;
    return Clamp(value, ParameterBounds{rateFloor ? minimumBlockTimeMs() : info.minimum, info.maximum});
}

bool Limiter::set(Setting setting, double value) {
    if (std::isnan(value)) return false;
    const double v = permitted(setting, value);
    // A sizing change whose build failed is tried again by the same value.
    const bool rebuild = settingInfo(setting).restartsQueue && prepared_ && !ready_;
    if (v == get(setting) && !rebuild) return false;
    store(setting, v);
    if (setting == Setting::BlockTime && !rateKnown_) blockTimeAwaitsRate_ = true;
    update(setting);
    return true;
}

void Limiter::store(Setting setting, double v) noexcept {
    values_[static_cast<size_t>(setting)] = v;
    // A setting without a copy here is read through get().
    switch (setting) {
    case Setting::Threshold: thresholdDb_ = v; break;
    case Setting::Ratio: ratio_ = v; break;
    case Setting::Brickwall: brickwall_ = v != 0.0; break;
    case Setting::Release: releaseMs_ = v; break;
    case Setting::Lookahead: lookaheadMs_ = v; break;
    case Setting::InputGain: inputGainDb_ = v; break;
    case Setting::Enabled: bypass_ = v == 0.0; break;
    case Setting::Mode: gainLaw_ = v == ClassicMode ? GainLaw::Classic : GainLaw::Transparent; break;
    case Setting::TruePeak: truePeak_ = v != 0.0; break;
    case Setting::BlockTime: blockTimeMs_ = v; break;
    default: break;
    }
}

// What follows from a setting just stored. The sizes derive from the
// stored values together (frames from lookahead and block time, lengths
// from times and the rate), so settings may arrive in any order.
void Limiter::update(Setting changed) {
    const ReadyRefresh refresh{*this};
    switch (changed) {
    case Setting::InputGain: inputGain_ = Pow10(inputGainDb_ / DbPerDecade); break;
    case Setting::Threshold:
        quietPeak_ = QuietPeakFor(thresholdDb_);
        truePeakDetector_.setFloor(quietPeak_);
        break;
    case Setting::Ratio:
    case Setting::Brickwall:
    case Setting::Enabled: break; // read by the next block step as they are
    case Setting::Release:
        // A release in progress continues from its position on the new ramp.
        if (prepared_) buildRamps();
        break;
    case Setting::Lookahead: resizeQueue(); break;
    case Setting::BlockTime: resizeBlocks(); break;
    case Setting::Mode: changeGainLaw(); break;
    case Setting::TruePeak:
        // The delay comes or goes: what is held no longer lines up.
        reset();
        break;
    }
}

// The classic law keeps its gains in the queued samples, the transparent
// one beside them: neither can take over the other's queue, which restarts.
void Limiter::changeGainLaw() {
    if (!prepared_) return;
    if (gainLaw_ == GainLaw::Transparent && queuePresent() &&
        !transparent_.fits(flagCapacityNeeded(), holdCapacityNeeded(), channels_)) {
        releaseQueue();
        allocateQueue();
    }
    if (!arraysReady()) return;
    clearQueue();
    releaseGain_ = 1.0;
    limiting_ = 0;
    releasePosition_ = releaseLength_;
}

void Limiter::setFullScale(double value) noexcept {
    inputScale_ = 1.0 / value;
    outputScale_ = 1.0 / inputScale_;
}

void Limiter::setSampleRate(int32_t rate) noexcept {
    sampleRate_ = rate;
    rateKnown_ = true;
    // A block time set before the rate was known meets the rate's floor.
    if (blockTimeAwaitsRate_ && blockTimeMs_ < minimumBlockTimeMs()) store(Setting::BlockTime, minimumBlockTimeMs());
    blockTimeAwaitsRate_ = false;
}

Limiter::Inspection Limiter::inspect() const noexcept {
    const Channel absent{};
    const Channel& first = channel_ != nullptr ? channel_[0] : absent;
    return Inspection{prepared_,         inputGain_,       inputScale_,      outputScale_,      blockLength_,
                      frameLength_,      lookaheadFrames_, releaseLength_,   blockCapacity_,    flagCapacity_,
                      rampCapacity_,     queueCapacity_,   blockFill_,       queueHead_,        limiting_,
                      releasePosition_,  releaseGain_,     first.inputBlock, first.outputBlock, first.previousBlock,
                      first.overlapTail, first.queue,      window_,          releaseRamp_,      releaseRampComplement_,
                      frameReduced_};
}

double Limiter::minimumBlockTimeMs() const noexcept {
    return MinimumBlockTimeMs(sampleRate_, BoundsOf(Setting::BlockTime).maximum);
}

int32_t Limiter::latencySamples() const noexcept {
    // Each size fits in 32 bits, their product need not (sizes for a rate
    // no array can hold): worked out in 64 bits, saturated.
    const int64_t frames = prepared_ ? lookaheadFrames_ : LookaheadFramesFor(lookaheadMs_, blockTimeMs_);
    const int64_t block = prepared_ ? blockLength_ : BlockLengthFor(blockTimeMs_, sampleRate_);
    const int64_t detector =
        !truePeak_ ? 0
        : prepared_ ? truePeakDetector_.delaySamples()
                    : true_peak::InterpolationLatency(sampleRate_ > 0 ? sampleRate_ : 1, DetectorBand);
    const int64_t latency = (frames + 1) * block + detector;
    constexpr int64_t Largest = INT32_MAX;
    return static_cast<int32_t>(latency < Largest ? latency : Largest);
}

} // namespace limiter_core
