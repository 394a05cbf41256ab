// Limiter: the lookahead peak limiter itself, for any host.
//
// Samples are staged into blocks of blockTimeMs, joined into two-block
// frames under a triangular window, measured for their peak and queued for
// the lookahead time. A frame over the threshold gets one gain (to the
// threshold, or by the ratio) and hands it back to every queued frame that
// has none yet; after the last loud frame the gain returns to 1 along a
// linear release. That is the classic gain law; the transparent one
// (setGainLaw, transparent_gain.h) shapes the same frames' gains instead.
// The overlap-added frames come out latencySamples() later.
//
// Optionally (setTruePeak) a frame's peak is its true peak: the largest
// magnitude of the frame upsampled as ITU-R BS.1770's true-peak meter does,
// so that the reconstructed output, not only its samples, stays under the
// threshold. Off by default: then every output bit is as without it.
//
// Channels are linked: a frame's peak is the largest over all channels and
// one gain applies to every channel, so the stereo image holds still while
// limiting. With one channel this is exactly the module's engine.
//
// Life cycle, as in JUCE's dsp module: prepare() allocates everything for a
// sample rate and a reservation, reset() clears the audio state, process()
// streams. Setters may be called between process() calls from the same
// thread. process() is noexcept and never allocates, locks or calls out.
// The three sizing settings (lookahead, release, block time) reuse the
// reserved arrays while their sizes fit; only a change beyond the
// reservation allocates, and may throw std::bad_alloc.
//
// Not thread-safe: one thread at a time per instance.
#pragma once

#include <array>
#include <cstdint>

#include "core/settings.h"
#include "core/transparent_gain.h"
#include "core/true_peak_detector.h"
#include "vector/half_gain.h"

namespace limiter_core {

// What prepare() reserves for beyond the current settings, so that later
// changes up to these values never allocate while streaming. A zero (the
// default) reserves for the current value only.
struct Reservation {
    int32_t channels = 1;
    double lookaheadMs = 0.0;
    double releaseMs = 0.0;
    // The longest block time: it sizes the blocks.
    double blockTimeMs = 0.0;
    // The shortest block time: the lookahead holds the most frames there.
    // Any value below the rate's minimum (as 0 is not) means that minimum;
    // a negative value reserves for the current block time only.
    double shortestBlockTimeMs = -1.0;
};

// The most reduction gainReductionDb() reports: a frame brought down by
// more (a muted one, or one of absurd input) is more than this far under
// its input, below anything a meter shows.
inline constexpr double MaximumReportedReductionDb = 200.0;
inline constexpr double MinimumReportedGain = 1e-10; // -MaximumReportedReductionDb

// The largest values the settings' bounds allow: a host that lets the user
// move any control while streaming reserves this: block times from the
// rate's minimum up to the default.
Reservation FullReservation(int32_t channels);

// How the frames' peaks become gains.
enum class GainLaw {
    // Each frame's own gain, handed to every queued frame at once, and a
    // linear release after the last loud frame: the module's algorithm,
    // bit for bit.
    Classic,
    // Held over the longest period left undistorted, faded in across the
    // lookahead, rising no faster than the release (TransparentGain).
    Transparent,
};

class Limiter {
public:
    // Every setting at the settings table's default (core/settings.h).
    Limiter() noexcept;
    ~Limiter();
    Limiter(const Limiter&) = delete;
    Limiter& operator=(const Limiter&) = delete;

    // Builds every array for sampleRate and the reservation and starts from
    // silence. Throws std::bad_alloc when an array cannot be had (a size
    // beyond 2^29 elements counts as such); then ready() is false and
    // every array is absent or whole.
    void prepare(int32_t sampleRate, const Reservation& reservation);
    // Releases every array; process() then writes silence. Safe to repeat.
    void release() noexcept;
    // Silence in every queue and buffer, no release in progress.
    void reset() noexcept;
    // Every array that process() uses is present. Asked on every host
    // call, so kept rather than worked out: a call of one sample must cost
    // little more than the sample.
    bool ready() const noexcept { return ready_; }

    // in[c] and out[c], c < channels(), hold `frames` samples each; out[c]
    // may be in[c] or any other channel's buffer. Output sample i is
    // input sample i - latencySamples(). Without ready(), writes zeros.
    // A block that lies whole in the buffers is read straight from in
    // (caller_blocks.cpp); where no output buffer shares a sample with an
    // input buffer, the block made from it is written straight to out as
    // well. Only the parts of blocks at either end are staged.
    void process(const double* const* in, double* const* out, int32_t frames) noexcept;

    // The same staging for a front end that converts its own sample
    // format: for each run of samples that stays within one block,
    // stage(offset, position, count) must read input samples
    // [offset, offset + count) of every channel into stagedInput(c) +
    // position, and only then write stagedOutput(c) + position to its
    // output [offset, offset + count). Requires ready().
    template <typename Stage>
    void processStaged(int32_t frames, Stage&& stage) noexcept {
        if (frames <= 0) return;
        // A short host buffer mostly stays inside the block being filled.
        if (stageWithinBlock(frames, stage)) return;
        int32_t offset = 0;
        while (offset < frames) {
            const int32_t toBlockEnd = blockLength_ - blockFill_;
            const int32_t toEnd = frames - offset;
            const int32_t count = toBlockEnd < toEnd ? toBlockEnd : toEnd;
            stage(offset, blockFill_, count);
            offset += count;
            blockFill_ += count;
            if (blockFill_ == blockLength_) {
                blockFill_ = 0;
                stepBlock();
            }
        }
    }
    // processStaged's first case alone: a run of `frames` (0 included)
    // that stays inside the block being filled is staged in one piece and
    // true returned; any other run is left alone (false). No block step
    // runs here, so the latency and the output gain stay as they were: a
    // front end that finds nothing else changed since its last call has
    // nothing but the samples to do. Requires ready().
    template <typename Stage>
    bool stageWithinBlock(int32_t frames, Stage&& stage) noexcept {
        if (!staysWithinBlock(frames)) return false;
        stage(0, blockFill_, frames);
        blockFill_ += frames;
        return true;
    }
    // Whether stageWithinBlock would take a run of `frames`: a front end
    // asks first where its other checks cost more. Unsigned, so that a
    // negative count is no short run.
    bool staysWithinBlock(int32_t frames) const noexcept {
        return static_cast<uint32_t>(frames) < static_cast<uint32_t>(blockLength_ - blockFill_);
    }
    // For a front end that stages single frames by its own test: the
    // position of the next frame in the block being filled, and that
    // position taken. A frame may be taken so while the position is short
    // of the block's last; no block step then runs.
    int32_t nextFramePosition() const noexcept { return blockFill_; }
    int32_t takeFramePosition() noexcept { return blockFill_++; }
    double* stagedInput(int32_t channel) noexcept { return channel_[channel].inputBlock; }
    const double* stagedOutput(int32_t channel) const noexcept { return channel_[channel].outputBlock; }

    // The settings by the table (core/settings.h): a NaN is ignored, a
    // continuous value is clamped to its bounds (the block time's lower end
    // to minimumBlockTimeMs()), a toggle is on above 0, a choice is rounded
    // to the nearest. Returns whether the setting changed; an unchanged one
    // does nothing, so a control moving past its bound restarts nothing.
    // A sizing change (lookahead, release, block time, mode) may allocate
    // beyond the reservation and throw std::bad_alloc, as its setter does.
    bool set(Setting setting, double value);
    // The value in force, in the table's units.
    double get(Setting setting) const noexcept;

    // The same settings one by one, through set().
    void setInputGainDb(double db) { set(Setting::InputGain, db); }
    void setThresholdDb(double db) { set(Setting::Threshold, db); }
    void setRatio(double ratio) { set(Setting::Ratio, ratio); }
    void setBrickwall(bool on) { set(Setting::Brickwall, on ? 1.0 : 0.0); }
    // Bypassed frames skip the input gain and are not judged; the delay,
    // and any gain already queued, stay.
    void setBypass(bool on) { set(Setting::Enabled, on ? 0.0 : 1.0); }
    // Queued audio restarts from silence when the frame count changes.
    void setLookaheadMs(double ms) { set(Setting::Lookahead, ms); }
    // A release in progress continues from its position on the new ramp.
    void setReleaseMs(double ms) { set(Setting::Release, ms); }
    // All held audio is dropped: blocks, queue and staging restart.
    void setBlockTimeMs(double ms) { set(Setting::BlockTime, ms); }
    // The two laws keep different state in the queue, so a change restarts
    // the queue from silence, as a new lookahead does. The transparent
    // law's arrays are built when it is first chosen on a prepared limiter
    // (or by prepare), sized by the reservation; that may throw
    // std::bad_alloc, leaving ready() false.
    void setGainLaw(GainLaw law) { set(Setting::Mode, law == GainLaw::Classic ? ClassicMode : TransparentMode); }
    // Judges each frame by its inter-sample peak (the true-peak detector,
    // built by prepare() for its rate). The latency grows by the
    // interpolator's latency while it is on; a change drops all held
    // audio, as reset() does.
    void setTruePeak(bool on) { set(Setting::TruePeak, on ? 1.0 : 0.0); }
    // On by default: NaN and infinite input samples are limited and sent on
    // as silence, and finite ones that the scaling would carry past the
    // working range as its largest level (finite_input.h), so the ceiling
    // holds and nothing non-finite comes out. Off, they go through the
    // block arithmetic as any sample does, for a front end whose host
    // relies on that.
    void setSilenceNonFinite(bool on) noexcept { silenceNonFinite_ = on; }

    // The sample value of full scale (0 dB): 1.0 for audio files, the
    // host range for integer-scaled hosts. Multiplied in before limiting
    // and back out after.
    void setFullScale(double value) noexcept;
    // Stored; sizes follow it when next built (prepare, block time,
    // release). A block time set before the first rate is raised to that
    // rate's floor here; later rates leave the stored block time as it is.
    void setSampleRate(int32_t rate) noexcept;

    int32_t channels() const noexcept { return channels_; }
    double inputGainDb() const noexcept { return inputGainDb_; }
    double thresholdDb() const noexcept { return thresholdDb_; }
    double ratio() const noexcept { return ratio_; }
    bool brickwall() const noexcept { return brickwall_; }
    bool bypass() const noexcept { return bypass_; }
    bool truePeak() const noexcept { return truePeak_; }
    bool silenceNonFinite() const noexcept { return silenceNonFinite_; }
    double lookaheadMs() const noexcept { return lookaheadMs_; }
    double releaseMs() const noexcept { return releaseMs_; }
    double blockTimeMs() const noexcept { return blockTimeMs_; }
    int32_t sampleRate() const noexcept { return sampleRate_; }
    GainLaw gainLaw() const noexcept { return gainLaw_; }
    // The lowest block time that keeps two samples per block at the rate.
    double minimumBlockTimeMs() const noexcept;

    // For a front end that measures the true-peak detector's points ahead
    // of the stream, on other threads (TruePeakDetector::supplyPoints): the
    // samples of each block step, the scale the block step takes the
    // staged samples into the working range by, and the points of the next
    // blocks. One value per block, the largest over the channels.
    int32_t blockLength() const noexcept { return blockLength_; }
    double workingRangeFactor() const noexcept { return bypass_ ? inputScale_ : inputGain_ * inputScale_; }
    void supplyTruePeakPoints(const double* points, int64_t blocks) noexcept {
        truePeakDetector_.supplyPoints(points, blocks);
    }

    // (lookahead frames + 1) x block length, in samples, plus the true-peak
    // detector's delay while it is on.
    int32_t latencySamples() const noexcept;
    // The gain of the block that process() handed out last, in dB of
    // reduction (0 to MaximumReportedReductionDb), for meters. Worked out
    // when asked: a meter reads it once a host buffer, the block step hands
    // out a gain a block.
    double gainReductionDb() const noexcept;
    // The linear gain behind gainReductionDb(): a meter that keeps its last
    // reading need work out the dB only when this moved.
    double lastOutputGain() const noexcept { return lastOutputGain_; }

    // What the limiter holds now, read only: for the unit tests and the
    // fuzz target's invariants, not needed to use it. Arrays are the first
    // channel's (null while absent); the rings start at queueHead.
    struct Inspection {
        bool prepared;
        double inputGain, inputScale, outputScale;
        int32_t blockLength, frameLength, lookaheadFrames, releaseLength;
        int32_t blockCapacity, flagCapacity, rampCapacity;
        int64_t queueCapacity;
        int32_t blockFill, queueHead, limiting, releasePosition;
        double releaseGain;
        const double *inputBlock, *outputBlock, *previousBlock, *overlapTail, *queue;
        const double *window, *releaseRamp, *releaseRampComplement;
        const int32_t* frameReduced;
    };
    Inspection inspect() const noexcept;

private:

    struct Channel {
        double* inputBlock = nullptr;
        double* outputBlock = nullptr;
        double* previousBlock = nullptr;
        double* overlapTail = nullptr;
        double* queue = nullptr; // lookaheadFrames_ frames, a ring from queueHead_
        // The newest block, measured: its largest magnitude that is not a
        // NaN, and whether its first sample is a NaN (which the peak of the
        // frame it begins then is, and so never wins). The classic law's
        // newest queued block, or previousBlock where that holds it (the
        // transparent law's, and the classic law's after a restart).
        double previousLargest = 0.0;
        bool previousStartsNaN = false;
    };

    // set()'s parts: the value the setting takes, storing it, and what
    // follows from it.
    double permitted(Setting setting, double value) const noexcept;
    void store(Setting setting, double value) noexcept;
    void update(Setting changed);
    void resizeQueue();
    void resizeBlocks();
    void changeGainLaw();

    // Where a block step reads its samples and puts the block it makes:
    // the staged blocks (all null), or the caller's buffers of process().
    struct BlockIo {
        // The block's samples at in[c] + inAt, already known to be in the
        // working range; null: the staged input block. Copied to the staged
        // input block as they are scaled, as staging would have left it.
        const double* const* in = nullptr;
        // Where the staged output block (the block made by the step
        // before) goes, at handOut[c] + inAt, once every channel's samples
        // are read; null: nowhere.
        double* const* handOut = nullptr;
        // The block the step makes, at emit[c] + emitAt; null: the staged
        // output block.
        double* const* emit = nullptr;
        size_t inAt = 0;
        size_t emitAt = 0;
    };
    // The block step of the law in force, a jump to it alone: the laws'
    // steps save their registers each for itself. Each law's step comes in
    // two forms: the staged one (CallerIo false), which never looks at a
    // BlockIo, and the one for process()'s blocks.
    void stepBlock() noexcept;
    void stepBlock(const BlockIo& io) noexcept;
    template <bool CallerIo>
    void stepTransparentBlock(const BlockIo& io) noexcept;
    // process() beyond the block being filled, apart so that a call that
    // stays inside it saves no registers.
    [[gnu::noinline]] void processBlocks(const double* const* in, double* const* out, int32_t frames) noexcept;
    // Samples [offset, offset + count) of every channel staged at
    // `position`, and the output there handed out.
    void stageRun(const double* const* in, double* const* out, int32_t offset, int32_t position,
                  int32_t count) noexcept;
    // Whether the caller's blocks at in[c] + at need no mending into the
    // working range (finite_input.h).
    bool callerBlocksInRange(const double* const* in, size_t at) const noexcept;
    // The staged output block to the caller's buffers, as BlockIo::handOut.
    void handOutStaged(const BlockIo& io) noexcept;
    // The block step's first parts, for either queue. Into the working
    // range, where 1.0 is 0 dB (bypass skips the input gain): the factor,
    // after the staged blocks are kept in range for it (the caller's own
    // blocks were checked before).
    double blockInputFactor(bool callerInput) noexcept;
    // With the detector on, scales channel c's staged block and delays it
    // in place, raising pointPeak to its points: the block is then taken as
    // it is (factor 1). Otherwise the factor is the input factor.
    double delayForTruePeak(int32_t c, double inputFactor, double& pointPeak) noexcept;
    // The frame's peak with the points of its two blocks, where the
    // detector is on.
    double withFramePoints(double peak, double pointPeak) noexcept;
    // The classic law keeps blocks in the queue, not frames (classic_step.cpp):
    // each block is queued once, as scaled, and windowed on its way out,
    // where it is the first half of the oldest frame and the second half of
    // the frame that left before it. The transparent law keeps whole
    // frames as they were measured, each multiplied by its gain as it
    // leaves, since later frames may still lower an earlier one's gain.
    template <bool CallerIo>
    void stepClassicBlock(const BlockIo& io) noexcept;
    // The block the frame queue held, measured into the classic ring as
    // its newest: the classic step's first part after a restart.
    void joinHeldBlock() noexcept;
    // The classic queue's block in ring slot `slot` (0 .. lookaheadFrames_).
    double* queuedBlock(const Channel& ch, int32_t slot) const noexcept;
    // Writes what the classic queue holds only implicitly into the block
    // arrays the frame queue keeps it in: the newest block into
    // previousBlock and the second half of the frame that left last, at its
    // gain, into overlapTail. Called before anything drops, resizes or
    // reinterprets the queue or changes the release ramp.
    void holdClassicQueue() noexcept;
    // The gain of the second half that meets the block in slot `leaving`.
    VecHalfGain laterHalf(int32_t leaving) const noexcept;
    // The part of the oldest frame that a release fades, from ramp element
    // `from` on: the overlap-add applies it as the frame goes out.
    struct ReleaseFade {
        int32_t length = 0;
        int32_t from = 0;
    };
    // The gain laws' halves of the block step, between the peak measurement
    // and the overlap-add; they leave the oldest frame at its gain, but for
    // the classic law's release fade, which they hand on.
    ReleaseFade applyClassicGain(double peak) noexcept;
    void applyTransparentGain(double peak) noexcept;
    // The most the newest frame may be planned at without a sample over
    // the ceiling (transparent_step.cpp); at least `required`.
    double allowedGain(double required, double peak) const noexcept;
    static constexpr double AllowedGainMargin = 1e-12;
    // The queued frame of one channel that is `age` steps old (0: oldest).
    double* slot(const Channel& ch, int32_t age) const noexcept;
    int32_t ringIndex(int32_t age) const noexcept {
        const int32_t k = queueHead_ + age;
        return k < lookaheadFrames_ ? k : k - lookaheadFrames_;
    }

    // ready() worked out from the arrays and the gain law.
    bool arraysReady() const noexcept {
        return blockArraysPresent() && queuePresent() && releaseRamp_ != nullptr && releaseRampComplement_ != nullptr &&
               truePeakDetector_.ready() && (gainLaw_ == GainLaw::Classic || transparent_.present());
    }
    // Declared first in every member that builds or releases arrays or
    // changes the gain law: on the way out, normal or by an exception,
    // ready() is brought up to date.
    struct ReadyRefresh {
        Limiter& limiter;
        ~ReadyRefresh() { limiter.ready_ = limiter.arraysReady(); }
    };
    // Each group's arrays are built in order and released together, so the
    // last of a group being present means the whole group is.
    bool blockArraysPresent() const noexcept { return window_ != nullptr; }
    bool queuePresent() const noexcept { return channel_ != nullptr && channel_[channels_ - 1].queue != nullptr; }
    void allocateBlockArrays();
    void releaseBlockArrays() noexcept;
    void clearBlockArrays() noexcept;
    void allocateQueue();
    void releaseQueue() noexcept;
    void clearQueue() noexcept;
    void buildRamps();
    void releaseRamps() noexcept;
    // Sizes for the current settings, raised to the reservation.
    int32_t blockCapacityNeeded() const;
    int64_t queueCapacityNeeded() const;
    int32_t flagCapacityNeeded() const;
    int32_t holdCapacityNeeded() const;
    // The block time at which the reservation holds the most frames.
    double shortestBlockTimeNeeded() const;
    int32_t rampCapacityNeeded() const;

    // Settings: every value in force, by the table's order (what get()
    // answers), and below it the copies the block step reads, in the form
    // it reads them; store() writes both.
    std::array<double, SettingCount> values_ = DefaultValues();
    double inputGainDb_ = DefaultOf(Setting::InputGain);
    double inputGain_ = 1.0;
    double thresholdDb_ = DefaultOf(Setting::Threshold);
    double ratio_ = DefaultOf(Setting::Ratio);
    bool brickwall_ = DefaultOf(Setting::Brickwall) != 0.0;
    bool bypass_ = DefaultOf(Setting::Enabled) == 0.0;
    bool truePeak_ = DefaultOf(Setting::TruePeak) != 0.0;
    bool silenceNonFinite_ = true;
    double inputScale_ = 1.0;
    double outputScale_ = 1.0;
    double lookaheadMs_ = DefaultOf(Setting::Lookahead);
    double releaseMs_ = DefaultOf(Setting::Release);
    double blockTimeMs_ = DefaultOf(Setting::BlockTime);
    int32_t sampleRate_ = 0;
    bool rateKnown_ = false; // set by setSampleRate() or prepare()
    bool blockTimeAwaitsRate_ = false;
    GainLaw gainLaw_ = DefaultOf(Setting::Mode) == ClassicMode ? GainLaw::Classic : GainLaw::Transparent;
    Reservation reservation_;
    bool prepared_ = false;
    bool ready_ = false; // arraysReady() as of the last ReadyRefresh

    // Sizes in force.
    int32_t channels_ = 1;
    int32_t blockLength_ = 0;
    int32_t frameLength_ = 0;
    int32_t lookaheadFrames_ = 0;
    int32_t releaseLength_ = 0;

    // Arrays and their capacities (elements per channel).
    Channel* channel_ = nullptr; // channels_ of them
    int32_t blockCapacity_ = 0;
    int64_t queueCapacity_ = 0;
    int32_t flagCapacity_ = 0;
    int32_t rampCapacity_ = 0;
    double* window_ = nullptr;
    // Rings from queueHead_, like the queues: whether each queued frame
    // carries a gain, and which: the oldest goes out with it, and the meter
    // reads the last one out.
    int32_t* frameReduced_ = nullptr;
    double* frameGain_ = nullptr;
    double* releaseRamp_ = nullptr;
    double* releaseRampComplement_ = nullptr;
    TransparentGain transparent_; // in the queue's group
    TruePeakDetector truePeakDetector_;

    // Streaming state.
    int32_t blockFill_ = 0;
    int32_t queueHead_ = 0; // the oldest frame's slot
    int32_t limiting_ = 0;
    int32_t releasePosition_ = 0;
    double releaseGain_ = 1.0;
    double lastOutputGain_ = 1.0; // the oldest frame's gain as it went out
    // The classic queue: the ring slot of the newest block, and where the
    // parts it shares with the frame queue are (true: in previousBlock and
    // overlapTail, as the frame queue keeps them; false: in the ring, the
    // tail to be made from the leaving block at pendingTail_'s gain).
    int32_t blockNewest_ = 0;
    bool previousHeld_ = true;
    bool tailHeld_ = true;
    // The second half of the frame that left last: its fade (elements,
    // first ramp element, the release gain it faded from) or its gain.
    struct PendingTail {
        int32_t faded = 0;
        int32_t from = 0;
        double fadeGain = 1.0;
        double gain = 1.0;
    };
    PendingTail pendingTail_;
    // The slot of the newest block when the queue last restarted, until it
    // leaves (else -1): the frames before it were dropped.
    int32_t silentTailSlot_ = -1;
    // QuietPeakFor(thresholdDb_), kept with the threshold by its setter.
    double quietPeak_ = 0.0;
    // The largest inter-sample point of the previous block over all
    // channels: the first half of the next frame.
    double previousPointPeak_ = 0.0;
};

} // namespace limiter_core
