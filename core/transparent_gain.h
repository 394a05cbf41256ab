// TransparentGain: the transparent gain law, one gain per frame.
//
// The classic law gives each frame the gain its own peak asks for and hands
// it to every queued frame at once; below about 125 Hz the frames that miss
// a crest then get less reduction than their neighbours, so the gain moves
// inside each cycle, and a loud frame ducks the whole lookahead in one
// step. This law keeps the classic law's promise (no frame's gain above the
// gain its own peak asks for, so the overlap-added output stays under the
// threshold) and shapes the gain around it:
//
//  - hold: a frame's gain is at most the smallest asked for over the
//    frames that began within the last half cycle of the lowest tone in
//    the block (read from where the signs of the block, low-passed below
//    the tones whose cycles frames no longer span, change: a bass under
//    louder high material is read as the bass; a channel that has not
//    changed sign for longer than any hold, as a silent or constant one,
//    counts only if every channel is such), at most HoldMs; with each
//    frame two blocks long, that window spans a crest (of either sign) of
//    every tone down to about 25 Hz, which so sees one gain, while
//    material without a low tone (a snare, a kick high in its sweep) is
//    held for as short as its own cycles;
//  - lead: the frames queued within LeadMs before a loud frame that carry
//    the rise towards its crest (their peak within 12 dB of its, or within
//    24 dB and louder than the frame before) take its gain too, so the
//    rise of a low tone towards its first crest (a quarter cycle, 4 ms at
//    60 Hz) meets the full reduction, not a gain still falling; a hit that
//    starts at once over quieter material has no lead, even where the
//    frame that holds its first samples asks for less than the hit, nor has a deep fall onto material that was already loud at the
//    far end of the lookahead (a kick over a bass line), which the queued
//    frames fade into instead; both read the peaks of the channels that
//    move, so a silent or constant partner has no say in them;
//  - attack: the older queued frames fade from the gain going out now to
//    the loud frame's along a curve that leaves the frames furthest ahead
//    almost untouched, instead of a step;
//  - envelope: the held gains grow (or shrink) by the rate that the
//    smallest gain asked for moves from crest to crest, when it moves
//    alike over successive half cycles, or from the second crest on when
//    it moves by at least 0.05 dB at once (a note that starts and decays;
//    never a fall from the first crest of a note out of silence, which may
//    be lower than the note's own):
//    a decaying note then sees a gain that rises along its envelope
//    instead of one held for a half cycle and then lifted to the next
//    crest's. Before any half cycle has been read (a note out of silence
//    has changed sign less than twice), the crests are the frames that ask
//    for less than both their neighbours, and the slope from one to the
//    next, apart as far as their crests lie, is followed from the second
//    (only a rise: the first may lie in the note's onset); out of silence
//    the first sign the low-passed signal takes is where the material
//    starts, not a change of sign, so every phase of a note is read alike.
//    While nothing is over, the slope is read off the crests' peaks of a
//    tone under the threshold (where two in a row agree), so a swell is
//    followed from its first crest over, not held there for a half cycle;
//  - ramp: once a later queued frame that is still over asks for less
//    reduction than the frames held before it, or for at most 1 dB more,
//    those move towards it along a straight line from the gain going out
//    now (never above their own peaks' gains), instead of holding and then
//    stepping in the last frames: a decaying note climbs from crest to
//    crest, a swell falls into each crest, and crests that differ a
//    little (a twin tone's) are joined rather than stepped between;
//  - release: once the newest frame is under the threshold the gain rises
//    by at most one full scale per release time, and only once the hold has
//    passed; while the newest frame is still over (a decaying note, which
//    asks for a rising gain), up to FollowRiseFactor times as fast.
//
// The gains are the frames' own: the frames overlap by a block under the
// triangular window, so the gain on each sample moves linearly between the
// gains of the two frames that hold it, and both are at or below what the
// sample's peak asks for.
//
// Arrays come from allocate() (sized for the largest frame counts the
// limiter reserves); step() is noexcept and allocation-free.
#pragma once

#include <cstdint>

namespace limiter_core {

class TransparentGain {
public:
    // The hold and the lead in milliseconds, converted to frames at the
    // block time in force (rounded up).
    static constexpr double HoldMs = 16.0;
    static constexpr double LeadMs = 4.0;
    // How much faster than the release the gain may rise while the newest
    // frame is still over the threshold.
    static constexpr double FollowRiseFactor = 3.0;
    // The most a crest read between samples may lie over the loudest sample
    // (0.007 dB, a 600 Hz tone's worst at 48 kHz): material that is no
    // sinusoid about its crest costs no more loudness than that, and a tone so
    // high that its samples may miss its crest by more is read at its samples
    // alone, at every frame alike.
    static constexpr double MaxCrestLift = 1.0008;
    // The most the crest read is carried along the level's move to the
    // frame's edge (0.035 dB, a swell of 8 dB/s over a frame of 2 ms
    // blocks): a swell asks for the same place in every frame, and material
    // whose crests only seem to move costs no more loudness than that.
    static constexpr double MaxCrestCarry = 1.004;

    TransparentGain() = default;
    ~TransparentGain();
    TransparentGain(const TransparentGain&) = delete;
    TransparentGain& operator=(const TransparentGain&) = delete;

    // Room for up to queueFrames queued frames and holdFrames held ones,
    // and the crossings of `channels` channels.
    // Throws std::bad_alloc; then present() is false.
    void allocate(int32_t queueFrames, int32_t holdFrames, int32_t channels);
    void release() noexcept;
    bool present() const noexcept { return framePeak_ != nullptr; }
    bool fits(int32_t queueFrames, int32_t holdFrames, int32_t channels) const noexcept {
        return present() && queueFrames <= queueCapacity_ && holdFrames <= holdCapacity_ &&
               channels <= channelCapacity_;
    }
    // The frame counts for the current block time, the block length in
    // samples and the channel count; within the capacities. Starts from
    // unity gain with nothing held.
    void configure(int32_t lookaheadFrames, int32_t holdFrames, int32_t leadFrames, int32_t blockLength,
                   int32_t channels, int32_t sampleRate) noexcept;
    // Unity gain, nothing held, nothing queued.
    void reset() noexcept;

    // The newest frame's sample peak on one channel (over both its blocks),
    // before the channel is observed.
    void measure(int32_t channel, double framePeak) noexcept { channelPeak_[channel] = framePeak; }
    // The newest block of one channel, before the frame asking for its gain
    // is stepped: where its sign changes tells how long a half cycle of the
    // lowest tone in it lasts, and so how long the hold must be.
    // framePeak: the frame's sample peak where the frame is over, so its
    // crest is wanted, else 0; blockPeak: the block's own sample peak (a
    // block whose every sample lies too far under the frame's peak holds
    // none of the crests read, and is not searched for them).
    void observe(int32_t channel, const double* block, int32_t n, double framePeak, double blockPeak) noexcept;
    // The crest of the newest frame, whose sample peak is `peak`, as the
    // sinusoids through three samples near its peak give it, carried along
    // the level's move from one block's crest to the next to the frame's
    // edge: a tone's sample peak moves with where its samples fall about
    // the crest, and with where in the frame its highest crest lies, so a
    // swell's frames ask for gains that move with it alone. Never under
    // `peak`, at most MaxCrestLift times MaxCrestCarry over it.
    double crestEstimate(double peak) const noexcept;
    // Every channel's newest block has been observed.
    void endBlock() noexcept;

    // The newest frame asks for requiredGain (1 or less); `judged` is false
    // for a frame that is not (bypassed): admitted to the hold and the envelope,
    // it is planned at the held gain, or higher where the envelope lifts it
    // (liftsNewest()).
    void admit(double requiredGain, bool judged) noexcept;
    bool liftsNewest() const noexcept { return newestGrown_ > newestRequired_; }
    // Then plans the admitted frame: allowedGain (at least its requiredGain)
    // is the most it may be planned at without a sample over the ceiling,
    // only wanted where liftsNewest(). The result is the gain of the oldest
    // queued frame, which leaves now. The gain may rise by at most one full
    // scale per releaseLength samples (at once where it is 0).
    double step(double allowedGain, int32_t releaseLength) noexcept;
    // The gain the frame stepped last is planned at (lookahead of 2 frames
    // or more).
    double lastPlannedGain() const noexcept { return plan_[ringIndex(lookaheadFrames_ - 2)]; }

    static int32_t HoldFramesFor(double blockTimeMs);
    static int32_t LeadFramesFor(double blockTimeMs);

private:
    int32_t ringIndex(int32_t age) const noexcept;
    // Where the newest frame's crest lies, in samples from its gain point
    // (where its two blocks meet): up to a block either side.
    int32_t newestCrestAt() const noexcept;

    // The frame admitted last: what it asks for, its peak, and the held
    // gain grown along the envelope that it would be planned at.
    double newestRequired_ = 1.0;
    double newestPeak_ = 0.0;
    double newestGrown_ = 1.0;
    // The hold, in frames, in force when it was admitted.
    int32_t newestHold_ = 0;
    // The longest half cycle, in samples, of the channels that carry a
    // tone (0 for none), and the hold it needs, in frames, at most
    // holdFrames_.
    int32_t longestHalfCycle() const noexcept;
    int32_t holdFramesFor(int32_t halfCycle) const noexcept;
    // Reads the envelope's slope off the held minimum: from one crest's
    // gain (held, at frame heldFrame) to the next, per frame.
    // crest: the frame before the newest asked for less than both its
    // neighbours.
    // peakCrest: the frame before the newest is louder than both its
    // neighbours.
    // Inline: its one caller, admit(), runs once per frame.
    [[gnu::always_inline]] inline void followEnvelope(double held, uint32_t heldFrame, int32_t halfCycle, bool crest,
                                                      bool peakCrest) noexcept;
    // While nothing is over: the frame before the newest is a crest of the
    // tone (peakCrest), kept with the last ones.
    void noteUnderCrest(double period) noexcept;
    // The slope the hold follows from the first frame over, read off the
    // crests kept (1 where the last two slopes disagree).
    double underSlope(double period) const noexcept;
    // Before any half cycle is read: the slope from the note's last crest
    // to the one in the frame before the newest.
    void followFirstCrests() noexcept;
    // The growth per frame from the last complete crest to a later one (1
    // when they are too far apart in gain to be one envelope).
    double slopeTo(double gain, uint32_t frame, double period) const noexcept;

    int32_t queueCapacity_ = 0;
    int32_t holdCapacity_ = 0;
    int32_t lookaheadFrames_ = 1;
    int32_t holdFrames_ = 0;
    int32_t leadFrames_ = 0;

    // The planned gain of each queued frame, a ring from planHead_ (the
    // oldest). Each is at most what its own frame asks for.
    double* plan_ = nullptr;
    int32_t planHead_ = 0;
    // The peak each queued frame was measured at, in the same ring: the
    // lead reads it. It is the largest of the channels' own sample peaks
    // over the channels that are not constant over the frame (0 where none
    // moves): the lead and the bed judge the material that moves, so a
    // silent or DC-only partner leaves them as they are in mono.
    double* framePeak_ = nullptr;
    // The most each queued frame may be raised to, in the same ring.
    double* frameCap_ = nullptr;

    // The smallest required gain over the last holdFrames_ + 1 frames: a
    // ring of candidates whose gains rise from the front (the smallest),
    // each with the frame number it arrived at.
    double* heldGain_ = nullptr;
    int32_t* heldFrame_ = nullptr;
    int32_t heldFront_ = 0;
    int32_t heldCount_ = 0;
    // The same window over the required gains as grown since they came
    // along the envelope (growth_ per frame): the gain the newest frame is
    // planned at.
    double* grownGain_ = nullptr;
    int32_t* grownFrame_ = nullptr;
    int32_t grownFront_ = 0;
    int32_t grownCount_ = 0;
    // The envelope: how much the smallest gain asked for grows per frame
    // (above 1 on a decaying note, below on a swell), read from crest to
    // crest.
    double growth_ = 1.0;
    double lastSlope_ = 1.0; // the growth read at the crest before
    // The largest magnitude looked at in the newest block over every
    // channel and where it is, and the same for the block before.
    double blockPeak_ = 0.0;
    int32_t blockPeakAt_ = 0;
    double previousPeak_ = 0.0;
    int32_t previousPeakAt_ = 0;
    // The last complete crest's gain and frame, and the crest under way.
    double crestGain_ = 1.0;
    uint32_t crestFrame_ = 0;
    double pendingGain_ = 1.0;
    uint32_t pendingFrame_ = 0;
    // Whether the last complete crest is the first since nothing was over,
    // and whether no tone was read when that began.
    bool firstCrest_ = false;
    bool fromQuiet_ = false;
    // The gains the two frames before the newest asked for, and where the
    // crest of the newest and of the one before lies (in samples from its
    // gain point, where its two blocks meet).
    double lastRequired_ = 1.0;
    double earlierRequired_ = 1.0;
    double crestOffset_ = 0.0;
    double lastCrestOffset_ = 0.0;
    // The last crest read before any half cycle was: its gain (1 for
    // none), frame and offset.
    double firstGain_ = 1.0;
    uint32_t firstFrame_ = 0;
    double firstOffset_ = 0.0;
    // The moving peaks of the two frames before the newest, and the last
    // crests read under the threshold (peak and frame, the newest first;
    // underCount_ of them).
    double lastPeak_ = 0.0;
    double earlierPeak_ = 0.0;
    static constexpr int32_t UnderCrests = 3;
    double underPeak_[UnderCrests] = {};
    uint32_t underFrame_[UnderCrests] = {};
    int32_t underCount_ = 0;
    // Counts frames modulo 2^32; ages are differences, so the wrap is harmless.
    uint32_t frameNumber_ = 0;

    double outputGain_ = 1.0;
    // How far along a straight line from the gain going out now to the
    // newest frame the frame before it lies: (lookahead - 1) / lookahead.
    double rampShare_ = 0.0;
    // The rise per frame for the release length it was worked out for.
    int32_t riseRelease_ = -1;
    double risePerFrame_ = 1.0;

    // Per channel: the sign last seen (-1 or 1), the samples since it last
    // changed and between its last two changes (both at most
    // crossingCap_, which means "longer than any hold").
    int32_t channelCapacity_ = 0;
    int32_t channels_ = 0;
    double* lastSign_ = nullptr;
    // Per channel: the last samples of the block before (the taps that
    // reach back into it), and the two low-pass stages whose sign is read.
    double* signHistory_ = nullptr;
    double* lowFirst_ = nullptr;
    double* lowSecond_ = nullptr;
    double lowCoefficient_ = 1.0;
    int32_t* sinceCrossing_ = nullptr;
    int32_t* crossingInterval_ = nullptr;
    int32_t crossingCap_ = 0;
    // Per channel: the newest frame's sample peak (measure()).
    double* channelPeak_ = nullptr;
    // The largest sample peak observed since the last frame was admitted
    // over the channels that are not constant, 0 for none.
    double movingPeak_ = 0.0;
    // The longest of the channels' half cycles (under crossingCap_) observed
    // since the last frame was admitted, 0 for none.
    int32_t blockLongestHalf_ = 0;
    int32_t blockLength_ = 1;
    // Where in the next block the signs are read from (the same for every
    // channel).
    int32_t signPhase_ = 0;
    int32_t crestPhase_ = 0;
    // What one block of blockLength_ samples adds to them, modulo their
    // strides.
    int32_t signPhaseStep_ = 0;
    int32_t crestPhaseStep_ = 0;
    // The highest crest read between the samples of the newest block over
    // every channel, and of the block before, and where they lie (in
    // samples from the newest block's start).
    double sampleCrest_ = 0.0;
    double previousSampleCrest_ = 0.0;
    double sampleCrestAt_ = 0.0;
    double previousSampleCrestAt_ = 0.0;
};

} // namespace limiter_core
