// The limiter's life cycle, settings and arrays.
//
// Arrays come in three groups, each built and released whole: the block
// arrays (staging, overlap, window), the queue (frames and their flags) and
// the release ramps. Every array is either absent (null) or allocated at its
// group's capacity; a release always comes before a replacement. An
// allocation that fails raises std::bad_alloc and leaves what was built
// before it with the instance and the failing group absent, so ready() is
// false until that group is built again.
#include "core/limiter.h"

#include <cmath>
#include <cstring>

#include "core/frame_demand.h"
#include "core/release_ramp.h"
#include "core/repeatable_math.h"
#include "core/stream_sizes.h"

namespace limiter_core {
namespace {

double Clamp(double v, ParameterBounds bounds) {
    if (v > bounds.maximum) return bounds.maximum;
    if (v < bounds.minimum) return bounds.minimum;
    return v;
}

template <typename T>
int64_t Larger(int64_t a, T b) {
    return a > static_cast<int64_t>(b) ? a : static_cast<int64_t>(b);
}

void Zero(double* array, int64_t count) {
    if (array != nullptr) std::memset(array, 0, static_cast<size_t>(count) * sizeof(double));
}

} // namespace

Reservation FullReservation(int32_t channels) {
    return Reservation{channels, LookaheadBounds.maximum, ReleaseBounds.maximum, DefaultBlockTimeMs,
                       BlockTimeBounds.minimum};
}

Limiter::~Limiter() { release(); }

Limiter::Limiter() noexcept : quietPeak_(QuietPeakFor(thresholdDb_)) {}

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

void Limiter::process(const double* const* in, double* const* out, int32_t frames) noexcept {
    if (frames <= 0) return;
    if (!ready()) {
        for (int32_t c = 0; c < channels_; ++c) Zero(out[c], frames);
        return;
    }
    const size_t bytesPerSample = sizeof(double);
    processStaged(frames, [&](int32_t offset, int32_t position, int32_t count) {
        const size_t bytes = static_cast<size_t>(count) * bytesPerSample;
        for (int32_t c = 0; c < channels_; ++c) std::memcpy(stagedInput(c) + position, in[c] + offset, bytes);
        for (int32_t c = 0; c < channels_; ++c) std::memcpy(out[c] + offset, stagedOutput(c) + position, bytes);
    });
}

double Limiter::get(Setting setting) const noexcept {
    switch (setting) {
    case Setting::Threshold: return thresholdDb_;
    case Setting::Ratio: return ratio_;
    case Setting::Brickwall: return brickwall_ ? 1.0 : 0.0;
    case Setting::Release: return releaseMs_;
    case Setting::Lookahead: return lookaheadMs_;
    case Setting::InputGain: return inputGainDb_;
    case Setting::Enabled: return bypass_ ? 0.0 : 1.0;
    case Setting::Mode: return gainLaw_ == GainLaw::Classic ? ClassicMode : TransparentMode;
    case Setting::TruePeak: return truePeak_ ? 1.0 : 0.0;
    case Setting::BlockTime: return blockTimeMs_;
    }
    return 0.0;
}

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
    }
}

// What follows from a setting just stored. The sizes derive from the
// stored values together (frames from lookahead and block time, lengths
// from times and the rate), so settings may arrive in any order.
void Limiter::update(Setting changed) {
    const ReadyRefresh refresh{*this};
    switch (changed) {
    case Setting::InputGain: inputGain_ = Pow10(inputGainDb_ / DbPerDecade); break;
    case Setting::Threshold: quietPeak_ = QuietPeakFor(thresholdDb_); break;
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

// The queued frames are dropped: the queue restarts from silence.
void Limiter::resizeQueue() {
    if (!prepared_) return;
    if (queuePresent() && queueCapacityNeeded() <= queueCapacity_ && flagCapacityNeeded() <= flagCapacity_ &&
        (gainLaw_ == GainLaw::Classic || transparent_.fits(flagCapacityNeeded(), holdCapacityNeeded(), channels_))) {
        lookaheadFrames_ = LookaheadFramesFor(lookaheadMs_, blockTimeMs_);
        clearQueue();
    } else {
        releaseQueue();
        allocateQueue();
    }
}

// Everything sized by the block is rebuilt; all held audio is dropped.
void Limiter::resizeBlocks() {
    if (!prepared_) return;
    if (blockArraysPresent() && blockCapacityNeeded() <= blockCapacity_) {
        blockLength_ = BlockLengthFor(blockTimeMs_, sampleRate_);
        frameLength_ = 2 * blockLength_;
        clearBlockArrays();
    } else {
        releaseQueue(); // sized by the frame: rebuilt below in any case
        releaseBlockArrays();
        blockFill_ = 0; // the counters go with the arrays they index
        allocateBlockArrays();
    }
    resizeQueue();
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
    if (blockTimeAwaitsRate_ && blockTimeMs_ < minimumBlockTimeMs()) blockTimeMs_ = minimumBlockTimeMs();
    blockTimeAwaitsRate_ = false;
}

Limiter::Inspection Limiter::inspect() const noexcept {
    const Channel absent{};
    const Channel& first = channel_ != nullptr ? channel_[0] : absent;
    return Inspection{prepared_,       inputGain_,        inputScale_,      outputScale_,    blockLength_,
                      frameLength_,    lookaheadFrames_,  releaseLength_,   blockCapacity_,  flagCapacity_,
                      rampCapacity_,   queueCapacity_,    blockFill_,       queueHead_,      limiting_,
                      releasePosition_, releaseGain_,     first.inputBlock, first.outputBlock, first.previousBlock,
                      first.overlapTail, first.queue,     window_,          releaseRamp_,    releaseRampComplement_,
                      frameReduced_};
}

double Limiter::minimumBlockTimeMs() const noexcept { return MinimumBlockTimeMs(sampleRate_, BlockTimeBounds.maximum); }

int32_t Limiter::latencySamples() const noexcept {
    if (prepared_) return (lookaheadFrames_ + 1) * blockLength_ + (truePeak_ ? truePeakDetector_.delaySamples() : 0);
    return (LookaheadFramesFor(lookaheadMs_, blockTimeMs_) + 1) * BlockLengthFor(blockTimeMs_, sampleRate_) +
           (truePeak_ ? true_peak::InterpolationLatency(sampleRate_ > 0 ? sampleRate_ : 1, DetectorBand) : 0);
}

int32_t Limiter::blockCapacityNeeded() const {
    const int32_t now = BlockLengthFor(blockTimeMs_, sampleRate_);
    if (reservation_.blockTimeMs <= 0.0) return now;
    const int32_t reserved = BlockLengthFor(reservation_.blockTimeMs, sampleRate_);
    return reserved > now ? reserved : now;
}

// frames x frame length <= (lookahead / block + 1) x 2 x block x rate
// = 2 x (lookahead + block) x rate, for every block time up to the reserved
// one: the bound holds whatever block time is chosen later.
int64_t Limiter::queueCapacityNeeded() const {
    const int64_t now =
        int64_t{LookaheadFramesFor(lookaheadMs_, blockTimeMs_)} * 2 * BlockLengthFor(blockTimeMs_, sampleRate_);
    if (reservation_.lookaheadMs <= 0.0) return now;
    const double lookahead = reservation_.lookaheadMs > lookaheadMs_ ? reservation_.lookaheadMs : lookaheadMs_;
    const double block = reservation_.blockTimeMs > blockTimeMs_ ? reservation_.blockTimeMs : blockTimeMs_;
    constexpr double MsPerSecond = 1000.0;
    return Larger(now, SizeFromDouble(std::ceil(2.0 * (lookahead + block) * sampleRate_ / MsPerSecond)));
}

int32_t Limiter::flagCapacityNeeded() const {
    const int32_t now = LookaheadFramesFor(lookaheadMs_, blockTimeMs_);
    if (reservation_.lookaheadMs <= 0.0) return now;
    const double lookahead = reservation_.lookaheadMs > lookaheadMs_ ? reservation_.lookaheadMs : lookaheadMs_;
    const int32_t reserved = LookaheadFramesFor(lookahead, shortestBlockTimeNeeded());
    return reserved > now ? reserved : now;
}

double Limiter::shortestBlockTimeNeeded() const {
    double shortest = blockTimeMs_;
    if (reservation_.shortestBlockTimeMs >= 0.0) {
        const double floor = minimumBlockTimeMs();
        const double wanted = reservation_.shortestBlockTimeMs > floor ? reservation_.shortestBlockTimeMs : floor;
        if (wanted < shortest) shortest = wanted;
    }
    return shortest;
}

// Like the flags: the hold spans the most frames at the shortest block time.
int32_t Limiter::holdCapacityNeeded() const {
    const int32_t frames = TransparentGain::HoldFramesFor(shortestBlockTimeNeeded());
    return frames > 0 ? frames : 0;
}

int32_t Limiter::rampCapacityNeeded() const {
    const int32_t now = releaseLength_ > 1 ? releaseLength_ : 1;
    if (reservation_.releaseMs <= 0.0) return now;
    const int32_t reserved = ReleaseLengthFor(sampleRate_, reservation_.releaseMs);
    return reserved > now ? reserved : now;
}

void Limiter::allocateBlockArrays() {
    blockLength_ = BlockLengthFor(blockTimeMs_, sampleRate_);
    frameLength_ = 2 * blockLength_;
    // Capacities are set before the arrays, so a group that fails half-way
    // holds only arrays of the capacity it records.
    const int32_t capacity = blockCapacityNeeded();
    blockCapacity_ = capacity;
    for (int32_t c = 0; c < channels_; ++c) {
        Channel& ch = channel_[c];
        ch.inputBlock = AllocateZeroedDoubles(capacity);
        ch.outputBlock = AllocateZeroedDoubles(capacity);
        ch.previousBlock = AllocateZeroedDoubles(capacity);
        ch.overlapTail = AllocateZeroedDoubles(capacity);
    }
    window_ = AllocateDoubles(2 * int64_t{capacity});
    clearBlockArrays();
}

void Limiter::releaseBlockArrays() noexcept {
    if (channel_ != nullptr)
        for (int32_t c = 0; c < channels_; ++c) {
            Channel& ch = channel_[c];
            ReleaseArray(ch.inputBlock);
            ReleaseArray(ch.outputBlock);
            ReleaseArray(ch.previousBlock);
            ReleaseArray(ch.overlapTail);
        }
    ReleaseArray(window_);
    blockCapacity_ = 0;
}

void Limiter::clearBlockArrays() noexcept {
    for (int32_t c = 0; c < channels_; ++c) {
        const Channel& ch = channel_[c];
        Zero(ch.inputBlock, blockCapacity_);
        Zero(ch.outputBlock, blockCapacity_);
        Zero(ch.previousBlock, blockCapacity_);
        Zero(ch.overlapTail, blockCapacity_);
    }
    blockFill_ = 0;
    // Rising half 0 .. 1 and its mirror. Element k of the falling half and
    // element k of the next frame's rising half add up to 1, so frames that
    // overlap by one block sum to unity gain.
    if (window_ != nullptr)
        for (int32_t i = 0; i < blockLength_; ++i) {
            const double v = static_cast<double>(i) / static_cast<double>(blockLength_ - 1);
            window_[i] = v;
            window_[frameLength_ - 1 - i] = v;
        }
}

void Limiter::allocateQueue() {
    lookaheadFrames_ = LookaheadFramesFor(lookaheadMs_, blockTimeMs_);
    flagCapacity_ = flagCapacityNeeded();
    queueCapacity_ = queueCapacityNeeded();
    frameReduced_ = AllocateInts(flagCapacity_);
    frameGain_ = AllocateDoubles(flagCapacity_);
    // Only a limiter that uses the transparent law pays for its arrays.
    if (gainLaw_ == GainLaw::Transparent) transparent_.allocate(flagCapacity_, holdCapacityNeeded(), channels_);
    for (int32_t c = 0; c < channels_; ++c) channel_[c].queue = AllocateZeroedDoubles(queueCapacity_);
    clearQueue();
}

void Limiter::releaseQueue() noexcept {
    if (channel_ != nullptr)
        for (int32_t c = 0; c < channels_; ++c) ReleaseArray(channel_[c].queue);
    ReleaseArray(frameReduced_);
    ReleaseArray(frameGain_);
    transparent_.release();
    queueCapacity_ = 0;
    flagCapacity_ = 0;
}

void Limiter::clearQueue() noexcept {
    for (int32_t c = 0; c < channels_; ++c) Zero(channel_[c].queue, queueCapacity_);
    if (frameReduced_ != nullptr) std::memset(frameReduced_, 0, static_cast<size_t>(flagCapacity_) * sizeof(int32_t));
    for (int32_t k = 0; k < flagCapacity_; ++k) frameGain_[k] = 1.0;
    queueHead_ = 0;
    transparent_.configure(lookaheadFrames_, TransparentGain::HoldFramesFor(blockTimeMs_),
                           TransparentGain::LeadFramesFor(blockTimeMs_), blockLength_, channels_);
}

void Limiter::buildRamps() {
    releaseLength_ = ReleaseLengthFor(sampleRate_, releaseMs_);
    const int32_t capacity = rampCapacityNeeded();
    if (releaseRamp_ == nullptr || releaseRampComplement_ == nullptr || capacity > rampCapacity_) {
        releaseRamps();
        rampCapacity_ = capacity;
        releaseRamp_ = AllocateDoubles(capacity);
        releaseRampComplement_ = AllocateDoubles(capacity);
    }
    FillRamp(releaseRamp_, releaseRampComplement_, releaseLength_, 0.0, 1.0);
}

void Limiter::releaseRamps() noexcept {
    ReleaseArray(releaseRamp_);
    ReleaseArray(releaseRampComplement_);
    rampCapacity_ = 0;
}

} // namespace limiter_core
