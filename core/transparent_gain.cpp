#include "core/transparent_gain.h"

#include "core/stream_sizes.h"

#include <cmath>
#include <limits>

namespace limiter_core {
namespace {

// The sign is read every this many samples, off the sum of every other
// sample over that stride (SignTaps of them): zero at every multiple of
// the thinned rate up to the highest below half the sampling rate, so the
// thinning folds nothing from there onto the low tones. The crest of a
// block is looked for every CrestStride samples.
constexpr int32_t SignStride = 16;
constexpr int32_t SignTaps = SignStride / 2;
constexpr int32_t SignHistory = SignStride - 1;
// The taps b[0], b[2], ... b[14], summed in one order wherever they come from.
static_assert(SignStride == 16 && SignTaps == 8);
inline double TapSum(const double* b) {
    return ((b[0] + b[2]) + (b[4] + b[6])) + ((b[8] + b[10]) + (b[12] + b[14]));
}

constexpr int32_t CrestStride = 4;
// The samples read for a crest lie within this fraction of the frame's
// peak (0.13 dB): about the crests that may be its highest, and wide enough
// that one of every CrestStride samples lies inside it about the crest of
// any tone whose crest is read (cos(2 w) = 0.987 at the highest, where a
// sample may miss the crest by MaxCrestLift): a crest missed by the grid
// would leave its frame at its loudest sample, a dip in the gains asked for
// wherever the grid misses.
constexpr double CrestNear = 0.985;

// The amplitude of the sinusoid through three successive samples a, b, c
// (a + c = 2 b cos w, c - a = -2 A sin(w t) sin w about b), and in `at`
// where its crest lies from b (in samples, within CrestStride); 0 where
// they fit none, or the sinusoid is so high that its samples may miss its
// crest by more than MaxCrestLift (by up to 1 / cos(w / 2)).
double SinusoidCrest(double a, double b, double c, double& at) {
    if (!(b != 0.0)) return 0.0;
    const double cosine = (a + c) / (2.0 * b);
    const double sineSquared = 1.0 - cosine * cosine;
    if (!(cosine > 0.0) || !(sineSquared > 0.0)) return 0.0;
    constexpr double Lift = TransparentGain::MaxCrestLift;
    if (2.0 / (1.0 + cosine) > Lift * Lift) return 0.0;
    const double slope = 0.5 * (c - a);
    // w t from tan(w t) = -slope / (b sin w), both small near a crest.
    const double offset = slope / (b * sineSquared);
    at = offset < -CrestStride ? -CrestStride : (offset > CrestStride ? CrestStride : offset);
    return std::sqrt(b * b + slope * slope / sineSquared);
}

// The signs are read below this frequency: a low tone's, not those of the
// higher material over it. The two stages take a tone 20 times higher down
// by 52 dB.
constexpr double LowToneHz = 150.0;
constexpr double TwoPi = 6.283185307179586;
// Below this level the low-passed signal is taken for silence.
constexpr double RestLevel = 1e-30;

// A fall towards a later frame shallower than this over the lookahead
// (1 dB) is made along a straight line; a deeper one (a hit) keeps the
// fade and the lead.
constexpr double GentleFall = 0.8912509381337456;

// The envelope the hold follows: the smallest gain asked for moves from
// one crest to the next by at most this ratio per half cycle (3 dB, a note
// falling by 180 dB/s at 30 Hz); a larger move is a hit or a new note. A
// crest less than EnvelopeMinApart of a half cycle after the last is the
// same one.
constexpr double MaxEnvelopeStep = 1.4125375446227544;
constexpr double EnvelopeMinApart = 0.5;
// Two slopes read in a row agree to this fraction, or none is followed.
constexpr double EnvelopeAgreement = 0.3;
// A slope followed from a crest's arrival, before a second agrees with
// it: it moves the gain by at least this fraction per half cycle (0.05 dB,
// as a swell of 6 dB/s does at 50 Hz); smaller moves are as often the
// jitter of crests that other material rides on (a twin tone's high tone
// on its low one's crests).
constexpr double EarlyEnvelopeStep = 0.0057731;
// The shortest half cycle, in frames, whose envelope is read.
constexpr double EnvelopeMinFrames = 2.0;

// A queued frame takes the loud frame's gain as part of the lead only if
// its peak is at least this fraction of the loud frame's (-24 dB): the
// rise of a tone towards its first crest is, a quiet bed before a hit is
// not.
constexpr double LeadPeakFraction = 0.0625;
// Below this fraction of the loud frame's peak (-12 dB), a queued frame
// carries the rise only if it is louder than the frame before it: the rise
// is under way there. A bed under a hit keeps its level, and a frame that
// holds only the first samples of a hit asks for less than the hit, so the
// bed is within LeadPeakFraction of it; the frames before a low tone's
// first crest rise towards it.
constexpr double LeadNearFraction = 0.25;

// How far the fade has gone at fraction u of its frames: u^4, so the
// frames furthest ahead of a peak are barely touched (the audio before a
// hit is not ducked) and most of the fall comes in the frames just before
// the lead, where the loud frame's gain must be met anyway.
double FadeShape(double u) {
    const double square = u * u;
    return square * square;
}

// A fall deeper than this (2 dB) onto material that was already within
// LoudBedFraction (-15 dB) of the loud frame's peak at the far end of the
// lookahead (a kick over a bass line) has no lead: the frames before it
// carry that material, not the rise of a new tone, and ducking them all
// at once would step its gain a whole lead ahead of the hit. They fade
// along BedFadeShape over the whole lookahead instead, which spreads the
// fall over every queued frame while leaving the audio well ahead of the
// hit little touched. A tone rising from quieter material (a note, a
// burst) keeps its lead.
constexpr double DeepFall = 0.8;
constexpr double LoudBedFraction = 0.18;
double BedFadeShape(double u) { return u * u; }

} // namespace

TransparentGain::~TransparentGain() { release(); }

int32_t TransparentGain::HoldFramesFor(double blockTimeMs) {
    return LookaheadFramesFor(HoldMs, blockTimeMs);
}

int32_t TransparentGain::LeadFramesFor(double blockTimeMs) {
    return LookaheadFramesFor(LeadMs, blockTimeMs);
}

void TransparentGain::allocate(int32_t queueFrames, int32_t holdFrames, int32_t channels) {
    release();
    // Capacities before arrays: a group that fails half-way records only
    // what it holds.
    queueCapacity_ = queueFrames;
    holdCapacity_ = holdFrames;
    channelCapacity_ = channels;
    lastSign_ = AllocateDoubles(channels);
    signHistory_ = AllocateDoubles(int64_t{channels} * SignHistory);
    lowFirst_ = AllocateDoubles(channels);
    lowSecond_ = AllocateDoubles(channels);
    sinceCrossing_ = AllocateInts(channels);
    crossingInterval_ = AllocateInts(channels);
    channelPeak_ = AllocateDoubles(channels);
    plan_ = AllocateDoubles(queueFrames);
    heldGain_ = AllocateDoubles(int64_t{holdFrames} + 1);
    heldFrame_ = AllocateInts(int64_t{holdFrames} + 1);
    grownGain_ = AllocateDoubles(int64_t{holdFrames} + 1);
    grownFrame_ = AllocateInts(int64_t{holdFrames} + 1);
    frameCap_ = AllocateDoubles(queueFrames);
    framePeak_ = AllocateDoubles(queueFrames); // last: present() reads it
}

void TransparentGain::release() noexcept {
    ReleaseArray(plan_);
    ReleaseArray(heldGain_);
    ReleaseArray(heldFrame_);
    ReleaseArray(grownGain_);
    ReleaseArray(grownFrame_);
    ReleaseArray(framePeak_);
    ReleaseArray(frameCap_);
    ReleaseArray(lastSign_);
    ReleaseArray(signHistory_);
    ReleaseArray(lowFirst_);
    ReleaseArray(lowSecond_);
    ReleaseArray(sinceCrossing_);
    ReleaseArray(crossingInterval_);
    ReleaseArray(channelPeak_);
    queueCapacity_ = 0;
    holdCapacity_ = 0;
    channelCapacity_ = 0;
}

void TransparentGain::configure(int32_t lookaheadFrames, int32_t holdFrames, int32_t leadFrames,
                                int32_t blockLength, int32_t channels, int32_t sampleRate) noexcept {
    if (!present()) return;
    // Each stage is the backward-Euler one-pole at LowToneHz, stepped once
    // per SignStride samples (its gain at DC is one per summed tap).
    const double w = sampleRate > 0 ? TwoPi * LowToneHz * SignStride / static_cast<double>(sampleRate) : 1.0;
    lowCoefficient_ = w / (1.0 + w);
    channels_ = channels < channelCapacity_ ? channels : channelCapacity_;
    lookaheadFrames_ = lookaheadFrames;
    holdFrames_ = holdFrames;
    blockLength_ = blockLength > 0 ? blockLength : 1;
    riseRelease_ = -1;
    rampShare_ =
        lookaheadFrames > 0 ? static_cast<double>(lookaheadFrames - 1) / static_cast<double>(lookaheadFrames) : 0.0;
    signPhaseStep_ = (SignStride - blockLength_ % SignStride) % SignStride;
    crestPhaseStep_ = (CrestStride - blockLength_ % CrestStride) % CrestStride;
    // Twice the longest hold: a half cycle read a little longer than the
    // hold reaches (the low-pass filter delays the first sign change of a
    // note) still counts as a tone, whose envelope is read; its hold is the
    // longest.
    crossingCap_ = 2 * (holdFrames + 1) * blockLength_;
    // The newest frame is always at its own gain; the lead never takes
    // the whole queue, so the oldest frame can still fade.
    const int32_t maxLead = lookaheadFrames - 1;
    leadFrames_ = leadFrames < maxLead ? leadFrames : (maxLead > 0 ? maxLead - 1 : 0);
    if (leadFrames_ < 0) leadFrames_ = 0;
    reset();
}

void TransparentGain::reset() noexcept {
    if (!present()) return;
    for (int32_t k = 0; k < lookaheadFrames_; ++k) {
        plan_[k] = 1.0;
        framePeak_[k] = 0.0;
        frameCap_[k] = 1.0;
    }
    planHead_ = 0;
    heldFront_ = 0;
    heldCount_ = 0;
    grownFront_ = 0;
    grownCount_ = 0;
    growth_ = 1.0;
    lastSlope_ = 1.0;
    blockPeak_ = 0.0;
    blockPeakAt_ = 0;
    previousPeak_ = 0.0;
    previousPeakAt_ = 0;
    sampleCrest_ = 0.0;
    previousSampleCrest_ = 0.0;
    sampleCrestAt_ = 0.0;
    previousSampleCrestAt_ = 0.0;
    crestGain_ = 1.0;
    crestFrame_ = 0;
    pendingGain_ = 1.0;
    pendingFrame_ = 0;
    firstCrest_ = false;
    fromQuiet_ = false;
    lastRequired_ = 1.0;
    earlierRequired_ = 1.0;
    crestOffset_ = 0.0;
    lastCrestOffset_ = 0.0;
    firstGain_ = 1.0;
    firstFrame_ = 0;
    firstOffset_ = 0.0;
    lastPeak_ = 0.0;
    earlierPeak_ = 0.0;
    underCount_ = 0;
    frameNumber_ = 0;
    blockLongestHalf_ = 0;
    movingPeak_ = 0.0;
    outputGain_ = 1.0;
    signPhase_ = SignStride - 1;
    crestPhase_ = CrestStride - 1;
    for (int64_t k = 0; k < int64_t{channelCapacity_} * SignHistory; ++k) signHistory_[k] = 0.0;
    // Nothing seen yet: as if no sign had changed for longer than any hold.
    for (int32_t c = 0; c < channelCapacity_; ++c) {
        lastSign_[c] = 1.0;
        lowFirst_[c] = 0.0;
        lowSecond_[c] = 0.0;
        channelPeak_[c] = 0.0;
        sinceCrossing_[c] = crossingCap_;
        crossingInterval_[c] = crossingCap_;
    }
}

void TransparentGain::observe(int32_t channel, const double* block, int32_t n, double framePeak,
                              double blockPeak) noexcept {
    // The signs are read off the block low-passed (every other sample
    // summed over SignStride, then two one-pole stages at LowToneHz): a low
    // tone under louder high material then changes sign as often as it
    // does, not as often as the high material. Thinning to every
    // SignStride-th sum can miss a pair of changes, which makes a half
    // cycle look longer and the hold longer, never shorter, so it costs
    // loudness at most.
    bool negative = lastSign_[channel] < 0.0;
    int32_t since = sinceCrossing_[channel];
    int32_t interval = crossingInterval_[channel];
    double low = lowFirst_[channel], lower = lowSecond_[channel];
    double* history = signHistory_ + static_cast<size_t>(channel) * SignHistory;
    const double a = lowCoefficient_;
    // One look: the tap sum through both low-pass stages, and a change of
    // sign ends the half cycle at the look's sample.
    const auto readSign = [&](double sum, int32_t at) {
        const double before = lower;
        low += a * (sum - low);
        lower += a * (low - lower);
        const bool now = lower < 0.0;
        if (now != negative) {
            // Out of rest (silence), the first sign is where material
            // starts, whichever it is, not the end of a half cycle.
            if (before != 0.0) {
                interval = since + at + 1;
                since = -(at + 1);
            }
            negative = now;
        }
    };
    // The samples looked at keep their spacing across blocks of any length;
    // the taps before the block come from the samples kept from the last.
    int32_t i = signPhase_;
    for (; i < n && i < SignStride - 2; i += SignStride) {
        double b[SignStride - 1];
        for (int32_t k = 0; k < SignStride - 1; k += 2) {
            const int32_t at = i - (SignStride - 2) + k;
            b[k] = at >= 0 ? block[at] : history[at + SignHistory];
        }
        readSign(TapSum(b), i);
    }
    for (; i < n; i += SignStride) readSign(TapSum(block + i - (SignStride - 2)), i);
    // Counted in samples, wherever the block ends: the half cycle under way
    // is as long for blocks of any length.
    since += n;
    // The last SignHistory samples, for the taps of the next block, where
    // its first look reaches back into this one (a block as long as the
    // history leaves none of the older samples wanted; at a block length
    // that is a multiple of SignStride the looks never reach back).
    if (n >= SignHistory) {
        const int32_t next = signPhase_ + signPhaseStep_;
        if (next < SignStride - 2 || (next >= SignStride && next - SignStride < SignStride - 2))
            for (int32_t k = 0; k < SignHistory; ++k) history[k] = block[n - SignHistory + k];
    } else {
        for (int32_t k = 0; k + n < SignHistory; ++k) history[k] = history[k + n];
        for (int32_t k = 0; k < n; ++k) history[SignHistory - n + k] = block[k];
    }
    // A channel is constant over the frame where its newest block is one
    // value throughout and no sample of the frame is louder (a silent
    // channel, a DC offset, also where it has just stepped to it): it
    // carries nothing that moves, so it has no say in how the lead and the
    // bed read the frames, nor in where the crest lies. Its first and last
    // samples and the frame's peak rule out nearly every block that moves
    // before any other sample is read.
    const double own = channelPeak_[channel];
    const auto constant = [&] {
        const double first = block[0];
        if (!(std::fabs(first) >= own && block[n - 1] == first)) return false;
        for (int32_t j = 1; j < n - 1; ++j)
            if (block[j] != first) return false;
        return true;
    };
    if (own > movingPeak_ && !constant()) movingPeak_ = own;
    // The highest crest read off every CrestStride-th sample near the
    // frame's peak (a sinusoid's amplitude and crest are read off any three
    // successive samples of it): on a swell the loudest sample may lie
    // about an earlier, lower, crest than the last. Only wanted where the
    // frame may be over.
    const double bar = framePeak * CrestNear;
    if (framePeak > 0.0 && n >= 3 && blockPeak > bar) {
        double highest = sampleCrest_;
        for (int32_t j = 1; j < n - 1; j += CrestStride) {
            if (!(std::fabs(block[j]) > bar)) continue;
            double at = 0.0;
            const double crest = SinusoidCrest(block[j - 1], block[j], block[j + 1], at);
            if (crest > highest) {
                highest = crest;
                sampleCrestAt_ = static_cast<double>(j) + at;
            }
        }
        sampleCrest_ = highest;
    }
    // Where the block's crest lies is only wanted while the hold follows
    // an envelope.
    if (growth_ != 1.0 && !constant())
        for (int32_t j = crestPhase_; j < n; j += CrestStride) {
            const double magnitude = std::fabs(block[j]);
            if (magnitude > blockPeak_) {
                blockPeak_ = magnitude;
                blockPeakAt_ = j;
            }
        }
    // A filter that has settled to far below any audio level is at rest:
    // its state must not decay into subnormal numbers.
    if (std::fabs(lower) < RestLevel && std::fabs(low) < RestLevel) low = lower = 0.0;
    lowFirst_[channel] = low;
    lowSecond_[channel] = lower;
    lastSign_[channel] = negative ? -1.0 : 1.0;
    const int32_t sinceKept = since < crossingCap_ ? since : crossingCap_;
    const int32_t intervalKept = interval < crossingCap_ ? interval : crossingCap_;
    sinceCrossing_[channel] = sinceKept;
    crossingInterval_[channel] = intervalKept;
    // The longest half cycle over the channels observed for this block
    // (see longestHalfCycle).
    const int32_t half = sinceKept > intervalKept ? sinceKept : intervalKept;
    if (half < crossingCap_ && half > blockLongestHalf_) blockLongestHalf_ = half;
}

double TransparentGain::crestEstimate(double peak) const noexcept {
    const bool newer = sampleCrest_ >= previousSampleCrest_;
    const double crest = newer ? sampleCrest_ : previousSampleCrest_;
    const double at = newer ? sampleCrestAt_ : previousSampleCrestAt_;
    // Where the level moves from one block's crest to the next, the
    // frame's highest crest lies wherever its tone's phase puts it: the
    // level is carried on to the frame's end (rising) or back to its start
    // (falling), which a swell reaches at the same place in every frame.
    // The crest itself lies at most MaxCrestLift over the loudest sample;
    // the carry is bounded on its own, so that a swell is carried alike
    // wherever its crest lies in the frame, rather than cut at one bound
    // in some frames and not in others.
    const double most = peak * MaxCrestLift;
    double level = crest < most ? crest : most;
    const double apart = sampleCrestAt_ - previousSampleCrestAt_;
    if (sampleCrest_ > 0.0 && previousSampleCrest_ > 0.0 && apart > 0.0) {
        const double slope = (sampleCrest_ / previousSampleCrest_ - 1.0) / apart;
        const double edge = slope > 0.0 ? blockLength_ : -blockLength_;
        const double carry = 1.0 + slope * (edge - at);
        level *= carry < MaxCrestCarry ? carry : MaxCrestCarry;
    }
    return level > peak ? level : peak;
}

void TransparentGain::endBlock() noexcept {
    crestOffset_ = sampleCrest_ >= previousSampleCrest_ ? sampleCrestAt_ : previousSampleCrestAt_;
    previousSampleCrest_ = sampleCrest_;
    previousSampleCrestAt_ = sampleCrestAt_ - blockLength_;
    sampleCrest_ = 0.0;
    sampleCrestAt_ = 0.0;
}

int32_t TransparentGain::longestHalfCycle() const noexcept {
    // The longest half cycle of any channel: the last one completed, or the
    // one under way if it has already lasted longer. A channel that has not
    // changed sign for longer than any hold (silent, constant, or a tone
    // below the hold's reach) counts only if every channel is such: a muted
    // or DC-only partner must not hold the others' gain.
    // Every channel's newest block has been observed, each adding its own.
    const int32_t longest = blockLongestHalf_;
    return longest > 0 || channels_ == 0 ? longest : crossingCap_;
}

int32_t TransparentGain::holdFramesFor(int32_t halfCycle) const noexcept {
    // The held window is hold + 1 frames of two blocks each, hopping by one:
    // hold + 2 blocks of samples. Spanning a whole half cycle, it always
    // holds a crest (of either sign) of the tone.
    const int32_t frames = (halfCycle + blockLength_ - 1) / blockLength_ - 2;
    if (frames < 0) return 0;
    return frames < holdFrames_ ? frames : holdFrames_;
}

void TransparentGain::followEnvelope(double held, uint32_t heldFrame, int32_t halfCycle, bool crest,
                                     bool peakCrest) noexcept {
    const double period = static_cast<double>(halfCycle) / static_cast<double>(blockLength_);
    // The envelope is read crest by crest only while something is over,
    // where the hold spans the half cycle and a half cycle spans frames: a
    // tone lower than the longest hold, or one whose crests every frame
    // holds, has none here.
    if (!(held < 1.0) || period < EnvelopeMinFrames) {
        growth_ = 1.0;
        lastSlope_ = 1.0;
        crestGain_ = 1.0;
        pendingGain_ = held;
        pendingFrame_ = heldFrame;
        firstGain_ = 1.0;
        // Under the threshold a tone's envelope is read off its crests'
        // peaks, so that a swell is followed from its first crest over.
        if (period >= EnvelopeMinFrames && halfCycle < crossingCap_) {
            if (peakCrest) noteUnderCrest(period);
        } else {
            underCount_ = 0;
        }
        return;
    }
    // The first frame over after a tone's crests were read under the
    // threshold: the hold follows their envelope from here.
    if (!(pendingGain_ < 1.0)) {
        if (underCount_ == UnderCrests && halfCycle < crossingCap_) {
            const double slope = underSlope(period);
            if (slope != 1.0) {
                growth_ = slope;
                lastSlope_ = slope;
            }
        }
        underCount_ = 0;
    }
    // No half cycle read yet (a note out of silence): the hold cannot tell
    // its crests apart, but they show as the frames that ask for less than
    // both neighbours.
    if (halfCycle >= crossingCap_) {
        crestGain_ = 1.0;
        pendingGain_ = held;
        pendingFrame_ = heldFrame;
        if (crest) followFirstCrests();
        return;
    }
    if (heldFrame == pendingFrame_) return;
    // A new smallest gain within half a half cycle of the last belongs to
    // the same crest (a neighbouring frame, the rise towards it or the fall
    // after it): the crest is the smallest of them.
    if (static_cast<double>(heldFrame - pendingFrame_) < EnvelopeMinApart * period) {
        if (held <= pendingGain_) {
            pendingGain_ = held;
            pendingFrame_ = heldFrame;
        }
        return;
    }
    // The pending crest is complete: the slope from the crest before it.
    if (crestGain_ < 1.0) {
        double perFrame = slopeTo(pendingGain_, pendingFrame_, period);
        // The first crest of a note out of silence may be the onset, or a
        // crest it was still rising into, lower than the note: a fall from
        // it is no envelope (a swell rises into the threshold from a tone
        // already read, and keeps its fall).
        if (firstCrest_ && perFrame < 1.0) perFrame = 1.0;
        // An envelope moves alike from crest to crest; crests that jitter
        // (a tone whose crests other material rides on) do not, nor does a
        // hit or a new note, which moves by more than the bound.
        const double change = perFrame - 1.0, before = lastSlope_ - 1.0;
        const bool steady = before == 0.0 || (change * before > 0.0 &&
                                              std::fabs(change - before) <= EnvelopeAgreement * std::fabs(before));
        growth_ = steady ? perFrame : 1.0;
        lastSlope_ = perFrame;
    }
    firstCrest_ = !(crestGain_ < 1.0) && fromQuiet_;
    crestGain_ = pendingGain_;
    crestFrame_ = pendingFrame_;
    pendingGain_ = held;
    pendingFrame_ = heldFrame;
    // A crest that moves far from the last at once (a note that starts
    // and decays) is followed from its arrival, a crest sooner than the
    // agreement of two slopes allows: the first half cycles of the note
    // are where a held gain distorts it most.
    if (growth_ == 1.0 && crestGain_ < 1.0) {
        const double early = slopeTo(pendingGain_, pendingFrame_, period);
        const double perHalf = std::fabs(early - 1.0) * period;
        if (perHalf >= EarlyEnvelopeStep && !(firstCrest_ && early < 1.0)) growth_ = early;
    }
}

void TransparentGain::noteUnderCrest(double period) noexcept {
    const uint32_t frame = frameNumber_ - 1;
    if (underCount_ > 0 && static_cast<double>(frame - underFrame_[0]) < EnvelopeMinApart * period) {
        // Still the same crest: the loudest frame of it.
        if (lastPeak_ > underPeak_[0]) {
            underPeak_[0] = lastPeak_;
            underFrame_[0] = frame;
        }
        return;
    }
    for (int32_t k = UnderCrests - 1; k > 0; --k) {
        underPeak_[k] = underPeak_[k - 1];
        underFrame_[k] = underFrame_[k - 1];
    }
    underPeak_[0] = lastPeak_;
    underFrame_[0] = frame;
    if (underCount_ < UnderCrests) ++underCount_;
}

double TransparentGain::underSlope(double period) const noexcept {
    // The gain a peak asks for goes as its inverse: the slope from one
    // crest to the next as slopeTo reads it, followed only where the last
    // two agree.
    const auto slope = [&](int32_t older, int32_t newer) {
        const double apart = static_cast<double>(underFrame_[newer] - underFrame_[older]);
        const double halves = static_cast<double>(static_cast<int32_t>(apart / period + 0.5));
        const double span = (halves > 1.0 ? halves : 1.0) * period;
        const double ratio = underPeak_[older] / underPeak_[newer];
        const double bound = 1.0 + (MaxEnvelopeStep - 1.0) * span / period;
        if (!(ratio < bound && ratio * bound > 1.0)) return 1.0;
        const double y = (ratio - 1.0) / (ratio + 1.0);
        return (span + y) / (span - y);
    };
    const double before = slope(2, 1) - 1.0, last = slope(1, 0);
    const double change = last - 1.0;
    const bool steady = change * before > 0.0 && std::fabs(change - before) <= EnvelopeAgreement * std::fabs(before);
    return steady ? last : 1.0;
}

void TransparentGain::followFirstCrests() noexcept {
    const uint32_t frame = frameNumber_ - 1;
    const double n = static_cast<double>(blockLength_);
    const double gain = lastRequired_;
    const double at = static_cast<double>(frame - firstFrame_) * n + lastCrestOffset_ - firstOffset_;
    if (firstGain_ < 1.0 && at < EnvelopeMinFrames * n) {
        // Still the same crest: the smallest gain of it.
        if (gain < firstGain_) {
            firstGain_ = gain;
            firstFrame_ = frame;
            firstOffset_ = lastCrestOffset_;
        }
        return;
    }
    const double ratio = gain / firstGain_;
    // Only a rise: the first crest of a note out of silence may lie in its
    // onset, lower than the note; and within the bound of an envelope.
    if (firstGain_ < 1.0 && at < static_cast<double>(crossingCap_) && ratio > 1.0 && ratio < MaxEnvelopeStep) {
        const double span = at / n;
        const double y = (ratio - 1.0) / (ratio + 1.0);
        growth_ = (span + y) / (span - y);
        lastSlope_ = growth_;
        // The candidates held from before this crest were not grown along
        // the envelope: from here, this crest is the envelope the hold
        // follows, its gain carried from where the crest lies to the frame
        // after it (which the grown window is about to step to).
        const int32_t heldRing = holdFrames_ + 1;
        while (grownCount_ > 1) {
            grownFront_ = grownFront_ + 1 < heldRing ? grownFront_ + 1 : 0;
            --grownCount_;
        }
        if (grownCount_ == 1 && static_cast<uint32_t>(grownFrame_[grownFront_]) == frame)
            grownGain_[grownFront_] = gain * (1.0 + (growth_ - 1.0) * (-lastCrestOffset_ / n));
    }
    firstGain_ = gain;
    firstFrame_ = frame;
    firstOffset_ = lastCrestOffset_;
}

double TransparentGain::slopeTo(double gain, uint32_t frame, double period) const noexcept {
    const double apart = static_cast<double>(frame - crestFrame_);
    // Whole half cycles between the two crests.
    const double halves = static_cast<double>(static_cast<int32_t>(apart / period + 0.5));
    const double span = (halves > 1.0 ? halves : 1.0) * period;
    const double ratio = gain / crestGain_;
    const double bound = 1.0 + (MaxEnvelopeStep - 1.0) * span / period;
    if (!(ratio < bound && ratio * bound > 1.0)) return 1.0;
    // ratio^(1 / span), from the Pade forms of the logarithm and the
    // exponential: within 1e-6 of it over the bound's range.
    const double y = (ratio - 1.0) / (ratio + 1.0);
    return (span + y) / (span - y);
}

int32_t TransparentGain::newestCrestAt() const noexcept {
    return previousPeak_ > blockPeak_ ? previousPeakAt_ - blockLength_ : blockPeakAt_;
}

int32_t TransparentGain::ringIndex(int32_t age) const noexcept {
    const int32_t k = planHead_ + age;
    return k < lookaheadFrames_ ? k : k - lookaheadFrames_;
}

void TransparentGain::admit(double requiredGain, bool judged) noexcept {
    const int32_t heldRing = holdFrames_ + 1;
    const double peak = judged ? movingPeak_ : 0.0;
    movingPeak_ = 0.0;
    const int32_t halfCycle = longestHalfCycle();
    blockLongestHalf_ = 0;
    const int32_t hold = holdFramesFor(halfCycle);
    newestHold_ = hold;
    // Every channel's block has been observed: the first sample to look at
    // in the next one.
    signPhase_ += signPhaseStep_;
    if (signPhase_ >= SignStride) signPhase_ -= SignStride;
    crestPhase_ += crestPhaseStep_;
    if (crestPhase_ >= CrestStride) crestPhase_ -= CrestStride;

    // The held minimum: drop candidates that have aged out at the front and
    // those at the back that the new frame undercuts, then add it.
    while (heldCount_ > 0 && frameNumber_ - static_cast<uint32_t>(heldFrame_[heldFront_]) >
                                 static_cast<uint32_t>(hold)) {
        heldFront_ = heldFront_ + 1 < heldRing ? heldFront_ + 1 : 0;
        --heldCount_;
    }
    while (heldCount_ > 0) {
        int32_t back = heldFront_ + heldCount_ - 1;
        if (back >= heldRing) back -= heldRing;
        if (heldGain_[back] < requiredGain) break;
        --heldCount_;
    }
    int32_t slot = heldFront_ + heldCount_;
    if (slot >= heldRing) slot -= heldRing;
    heldGain_[slot] = requiredGain;
    heldFrame_[slot] = static_cast<int32_t>(frameNumber_);
    ++heldCount_;
    // The first frame over since nothing was: whether any tone was read
    // before it (a note out of silence has none yet; a DC partner counts
    // as none, as for the hold).
    if (!(pendingGain_ < 1.0) && requiredGain < 1.0) fromQuiet_ = halfCycle >= crossingCap_;
    // The frame before is a crest where it asks for less than both its
    // neighbours.
    const bool crest = lastRequired_ < 1.0 && lastRequired_ < earlierRequired_ && !(requiredGain < lastRequired_);
    const bool peakCrest = lastPeak_ > earlierPeak_ && !(peak > lastPeak_);
    followEnvelope(heldGain_[heldFront_], static_cast<uint32_t>(heldFrame_[heldFront_]), halfCycle, crest, peakCrest);
    earlierRequired_ = lastRequired_;
    lastRequired_ = requiredGain;
    earlierPeak_ = lastPeak_;
    lastPeak_ = peak;
    lastCrestOffset_ = crestOffset_;

    // The same window over the gains grown along the envelope: every
    // candidate grows by the same factor, so their order, and so the
    // candidates worth keeping, stay as they were.
    if (growth_ != 1.0)
        for (int32_t k = 0, at = grownFront_; k < grownCount_; ++k, at = at + 1 < heldRing ? at + 1 : 0)
            grownGain_[at] *= growth_;
    while (grownCount_ > 0 && frameNumber_ - static_cast<uint32_t>(grownFrame_[grownFront_]) >
                                  static_cast<uint32_t>(hold)) {
        grownFront_ = grownFront_ + 1 < heldRing ? grownFront_ + 1 : 0;
        --grownCount_;
    }
    // The newest frame's crest lies up to a block either side of the
    // frame's gain point (where its two blocks meet), and the envelope
    // grows from the crest: the candidate starts as grown, or not yet
    // grown, by as much. Its own frame still gets no more than it asks for.
    const int32_t crestAt = newestCrestAt();
    const double sinceCrest = -static_cast<double>(crestAt) / static_cast<double>(blockLength_);
    const double entering = growth_ != 1.0 ? requiredGain * (1.0 + (growth_ - 1.0) * sinceCrest) : requiredGain;
    previousPeak_ = blockPeak_;
    previousPeakAt_ = blockPeakAt_;
    blockPeak_ = 0.0;
    blockPeakAt_ = 0;
    while (grownCount_ > 0) {
        int32_t back = grownFront_ + grownCount_ - 1;
        if (back >= heldRing) back -= heldRing;
        if (grownGain_[back] < entering) break;
        --grownCount_;
    }
    slot = grownFront_ + grownCount_;
    if (slot >= heldRing) slot -= heldRing;
    grownGain_[slot] = entering;
    grownFrame_[slot] = static_cast<int32_t>(frameNumber_);
    ++grownCount_;
    ++frameNumber_;
    newestRequired_ = requiredGain;
    newestPeak_ = peak;
    newestGrown_ = grownGain_[grownFront_];
}

double TransparentGain::step(double allowedGain, int32_t releaseLength) noexcept {
    const int32_t l = lookaheadFrames_;
    // The release allows one full scale of rise per release time. Between
    // two frames' gains the window moves the gain over blockLength_ equal
    // sample steps, so blockLength_ - 1 release samples' worth per frame
    // stays under it; with no release samples the gain may jump back.
    // Worked out again only when the release changes.
    if (releaseLength != riseRelease_) {
        riseRelease_ = releaseLength;
        risePerFrame_ = releaseLength > 0 ? static_cast<double>(blockLength_ - 1) / static_cast<double>(releaseLength) : 1.0;
    }
    const double risePerFrame = risePerFrame_;
    const double requiredGain = newestRequired_, peak = newestPeak_;
    double held = newestGrown_ < allowedGain ? newestGrown_ : allowedGain;
    // A frame planned over its own gain holds the frame before it at that
    // one's plan (below). Where that plan lies under the straight line from
    // the gain going out now to this frame's own gain (a decaying note's
    // next crest, asking for less reduction than the envelope read so far
    // gave the frames before it), the frames before could not rise along
    // it, and the whole rise would come as a step at its end: the frame
    // takes its own gain instead.
    if (held > requiredGain && l >= 2 &&
        plan_[ringIndex(l - 2)] < outputGain_ + (requiredGain - outputGain_) * rampShare_)
        held = requiredGain;

    // The newest frame, then the lead frames before it at the new gain,
    // then the fade over the older ones from the gain going out now.
    plan_[ringIndex(l - 1)] = held;
    framePeak_[ringIndex(l - 1)] = peak;
    // What each queued frame may be raised to: its own peak's gain, or,
    // once the frame after it has been planned above its own from the
    // gain this one is planned at, no more than that.
    frameCap_[ringIndex(l - 1)] = requiredGain;
    if (held > requiredGain && l >= 2) {
        double& cap = frameCap_[ringIndex(l - 2)];
        const double planned = plan_[ringIndex(l - 2)];
        if (planned < cap) cap = planned;
    }
    // The lead covers only the frames that carry the rise towards the loud
    // frame's crest: a hit that starts at once over quieter material has
    // none, and the fade then spans the whole lookahead before it.
    // On a swell the gain the newest frame asks for is where a falling
    // envelope has got to: the frames before it are met at the envelope's
    // earlier, higher, gain (one growth step per frame back), not all at
    // the newest one's, which would hold the gain flat before every crest.
    const double back = growth_ < 1.0 ? 1.0 / growth_ : 1.0;
    const double leadPeak = peak * LeadPeakFraction;
    const double nearPeak = peak * LeadNearFraction;
    const bool overLoudBed = requiredGain < outputGain_ * DeepFall && framePeak_[planHead_] >= peak * LoudBedFraction;
    int32_t firstLead = l - 1;
    double target = requiredGain;
    // A newest frame that is not over has nothing to lead (nor to fade to).
    // Where nothing is held, every frame spans a crest of each tone in it,
    // so there is no rise between frames to lead: a gentle fall (a swell)
    // meets each frame at its own gain, where the lead would pull the
    // frames before it down to the newest's and let the gain creep back up
    // to the swell over the next 25 ms.
    const bool gentle = newestHold_ == 0 && requiredGain >= outputGain_ * GentleFall;
    const bool leads = !overLoudBed && requiredGain < 1.0 && !gentle;
    const auto carriesRise = [&](int32_t age) {
        const double p = framePeak_[ringIndex(age)];
        return p >= nearPeak || (p >= leadPeak && (age == 0 || p > framePeak_[ringIndex(age - 1)]));
    };
    while (leads && firstLead > 0 && firstLead > l - 1 - leadFrames_ && carriesRise(firstLead - 1)) {
        --firstLead;
        target *= back;
        double& g = plan_[ringIndex(firstLead)];
        if (target < g) g = target;
    }
    if (requiredGain < outputGain_ && firstLead > 0) {
        // Ages 0 .. firstLead - 1 fade, along FadeShape of (age + 1) / (firstLead + 1),
        // towards the envelope's gain at each.
        const double step = 1.0 / static_cast<double>(firstLead + 1);
        for (int32_t age = firstLead - 1; age >= 0; --age) {
            target *= back;
            if (!(target < outputGain_)) break;
            const double u = static_cast<double>(age + 1) * step;
            const double faded = outputGain_ + (target - outputGain_) * (overLoudBed ? BedFadeShape(u) : FadeShape(u));
            double& g = plan_[ringIndex(age)];
            if (faded < g) g = faded;
        }
    }

    // Once a later frame is seen to need less reduction than the frames
    // held before it, those rise towards it along a straight line from the
    // gain going out now, the steepest that passes under every later
    // frame's plan, and never above their own peaks' gains: a decaying
    // note's gain then climbs from one crest's to the next instead of
    // holding the first and jumping in the last frames before the second.
    // Only towards a frame still over: after the last one the hold and the
    // release bring the gain back, so a burst that stops is not lifted
    // under its own last half cycle.
    // Nothing to raise while no reduction is going out or planned last.
    if (outputGain_ != 1.0 || plan_[ringIndex(l - 1)] != 1.0) {
        double slope = (plan_[ringIndex(l - 1)] - outputGain_) / static_cast<double>(l);
        bool overAfter = frameCap_[ringIndex(l - 1)] < 1.0;
        for (int32_t age = l - 2; age >= 0; --age) {
            const int32_t at = ringIndex(age);
            const double steps = static_cast<double>(age + 1);
            if (overAfter && outputGain_ + static_cast<double>(l) * slope > outputGain_ * GentleFall) {
                const double ramp = outputGain_ + steps * slope;
                const double raised = ramp < frameCap_[at] ? ramp : frameCap_[at];
                if (raised > plan_[at]) plan_[at] = raised;
            }
            const double own = (plan_[at] - outputGain_) / steps;
            if (own < slope) slope = own;
            if (frameCap_[at] < 1.0) overAfter = true;
        }
    }

    // The oldest frame leaves at its planned gain, or lower where the
    // release slope does not allow the rise.
    const double oldest = plan_[planHead_];
    // While the newest frame is still over, the material is still being
    // limited: a decaying note asks for a gain that rises with it, and the
    // hold already keeps one gain over each of its half cycles, so the gain
    // may follow FollowRiseFactor times as fast. Once nothing new is over,
    // it returns at the release rate.
    const double rise = requiredGain < 1.0 ? FollowRiseFactor * risePerFrame : risePerFrame;
    const double risen = outputGain_ + rise;
    outputGain_ = oldest < risen ? oldest : risen;
    plan_[planHead_] = 1.0; // becomes the newest slot, overwritten next step
    planHead_ = ringIndex(1);
    return outputGain_;
}

} // namespace limiter_core
