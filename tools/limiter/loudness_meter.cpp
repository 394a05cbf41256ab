/*
 * Turns interleaved samples into one integrated loudness figure. The constructor derives a single
 * fourth-order filter from the sample rate. Frames then pass through it channel by channel, and
 * the squares gather in three stages: a channel's open sum for the current piece, its sum for the
 * 100 ms step, and the weighted energy of the last four steps. A closed step completes a 400 ms
 * block, which is kept if it reaches the absolute gate. The relative gate needs the mean of the
 * kept blocks, so it waits until the figure is asked for.
 */
#include "tools/limiter/loudness_meter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>

#include "simd/instruction_set.h"

namespace limiter_tool {
namespace {

// The K-weighting's two stages, as BS.1770 gives them at 48 kHz and
// libebur128 redesigns them for any rate (bilinear, prewarped).
constexpr double ShelfHz = 1681.974450955533;
constexpr double ShelfGainDb = 3.999843853973347;
constexpr double ShelfQ = 0.7071752369554196;
constexpr double ShelfBoostExponent = 0.4996667741545416;
constexpr double HighPassHz = 38.13547087602444;
constexpr double HighPassQ = 0.5003270373238773;

// The array steps_ has four slots and is indexed modulo this count, so the two must change
// together.
constexpr int StepsPerBlock = 4;           // 400 ms blocks every 100 ms
constexpr int StepsPerSecond = 10;
constexpr double LoudnessOffset = -0.691;  // LUFS of a mean square of 1
constexpr double AbsoluteGateLufs = -70.0;
constexpr double RelativeGateLu = -10.0;
constexpr double DbPerDecade = 10.0;       // energies

// libebur128's default channel map: L R C (unused) Ls Rs, the rest unused;
// four channels are L R Ls Rs and five L R C Ls Rs. Surrounds weigh 1.41.
constexpr double Front = 1.0;
constexpr double Surround = 1.41;
// Compared exactly: a weight of 0.0 also tells Filter to skip the channel.
constexpr double Unused = 0.0;

// Six channels get the whole default map; with eight, the last two keep a weight of 0 and add
// nothing to the loudness.
std::vector<double> WeightsFor(int channels) {
    if (channels == 4) return {Front, Front, Surround, Surround};
    if (channels == 5) return {Front, Front, Front, Surround, Surround};
    constexpr double Default[] = {Front, Front, Front, Unused, Surround, Surround};
    std::vector<double> w(static_cast<size_t>(channels), Unused);
    for (int c = 0; c < channels && c < 6; ++c) w[static_cast<size_t>(c)] = Default[c];
    return w;
}

double EnergyToLufs(double energy) { return DbPerDecade * (std::log(energy) / std::log(10.0)) + LoudnessOffset; }
double LufsToEnergy(double lufs) { return std::pow(10.0, (lufs - LoudnessOffset) / DbPerDecade); }

} // namespace

// The step is rounded to whole frames, and the block is four such steps rather than a rounding of
// its own, so blocks always end on a step. At 11025 Hz a step is (11025 + 5) / 10 = 1103 frames
// and a block 4412.
LoudnessMeter::LoudnessMeter(int channels, int sampleRate)
    : channels_(channels), weights_(WeightsFor(channels)), state_(static_cast<size_t>(channels)),
      stepFrames_((sampleRate + StepsPerSecond / 2) / StepsPerSecond), blockFrames_(stepFrames_ * StepsPerBlock) {
    const double rate = sampleRate;
    double k = std::tan(M_PI * ShelfHz / rate);
    const double vh = std::pow(10.0, ShelfGainDb / 20.0);
    // Nearly the square root of vh: about 1.26 for a shelf gain of about 1.58.
    const double vb = std::pow(vh, ShelfBoostExponent);
    const double shelfA0 = 1.0 + k / ShelfQ + k * k;
    const double pb[3] = {(vh + vb * k / ShelfQ + k * k) / shelfA0, 2.0 * (k * k - vh) / shelfA0,
                          (vh - vb * k / ShelfQ + k * k) / shelfA0};
    const double pa[3] = {1.0, 2.0 * (k * k - 1.0) / shelfA0, (1.0 - k / ShelfQ + k * k) / shelfA0};
    k = std::tan(M_PI * HighPassHz / rate);
    const double passA0 = 1.0 + k / HighPassQ + k * k;
    // Not divided by passA0, unlike the shelf's numerator; scaling it would shift every reading,
    // at 48 kHz by about 0.04 LU.
    const double rb[3] = {1.0, -2.0, 1.0};
    const double ra[3] = {1.0, 2.0 * (k * k - 1.0) / passA0, (1.0 - k / HighPassQ + k * k) / passA0};
    // The two sections multiplied into one.
    k_.b = {pb[0] * rb[0], pb[0] * rb[1] + pb[1] * rb[0], pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0],
            pb[1] * rb[2] + pb[2] * rb[1], pb[2] * rb[2]};
    k_.a = {pa[0] * ra[0], pa[0] * ra[1] + pa[1] * ra[0], pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0],
            pa[1] * ra[2] + pa[2] * ra[1], pa[2] * ra[2]};
}

void LoudnessMeter::Add(const double* interleaved, int64_t frames) {
    while (frames > 0) {
        // Never past the step's end, so filled_ reaches stepFrames_ exactly and CloseStep sees the
        // squares of one step only.
        const int64_t n = std::min(frames, stepFrames_ - filled_);
        Filter(interleaved, n);
        // Must come before CloseStep, which reads squares and not the open sums.
        EndPiece();
        interleaved += n * channels_;
        frames -= n;
        filled_ += n;
        if (filled_ == stepFrames_) CloseStep();
    }
    FlushSubnormals();
}

bool LoudnessMeter::SideBySide(int channels) { return channels == 1 || channels == 2; }

void LoudnessMeter::AddSideBySide(LoudnessMeter& first, const double* firstFrames, LoudnessMeter& second,
                                  const double* secondFrames, int64_t frames, PiecesEnd ends) {
    // One filter and one step framing serve both: the same rate, the same
    // channels (one, or two weighed alike), and the same frame of the stream.
    const int channels = first.channels_;
    const bool alike = SideBySide(channels) && second.channels_ == channels &&
                       first.stepFrames_ == second.stepFrames_ && first.filled_ == second.filled_ &&
                       first.weights_ == second.weights_ &&
                       std::count(first.weights_.begin(), first.weights_.end(), Unused) == 0;
    if (!alike) {
        first.Add(firstFrames, frames);
        second.Add(secondFrames, frames);
        return;
    }
    ChannelState* const monoStates[] = {&first.state_[0], &second.state_[0]};
    // With two channels, lanes 0 and 1 belong to the first meter and 2 and 3 to the second. The
    // array is built for one channel too, where channels - 1 is 0 and stays in range.
    ChannelState* const stereoStates[] = {&first.state_[0], &first.state_[channels - 1], &second.state_[0],
                                          &second.state_[channels - 1]};
    while (frames > 0) {
        // The first meter's room serves for both, since their fill and step length were found
        // equal and advance together.
        const int64_t n = std::min(frames, first.stepFrames_ - first.filled_);
        if (channels == 1)
            first.FilterLanes<KPair>(StreamPair{{firstFrames, secondFrames}}, monoStates, n);
        else
            first.FilterLanes<KQuad>(StereoStreamPair{{firstFrames, secondFrames}}, stereoStates, n);
        firstFrames += n * channels;
        secondFrames += n * channels;
        frames -= n;
        for (LoudnessMeter* m : {&first, &second}) {
            m->filled_ += n;
            // A step's end ends a piece, as in Add.
            if (m->filled_ == m->stepFrames_) {
                m->EndPiece();
                m->CloseStep();
            }
        }
    }
    // Without an end here the open sums stay in the channel states, and the next call goes on
    // adding to them.
    if (ends.first) {
        first.EndPiece();
        first.FlushSubnormals();
    }
    if (ends.second) {
        second.EndPiece();
        second.FlushSubnormals();
    }
}

// Decaying silence would leave the filters in subnormal numbers, which are
// slow on most processors and change no result.
void LoudnessMeter::FlushSubnormals() {
    for (ChannelState& s : state_)
        for (double& v : s.delay)
            if (std::fabs(v) < DBL_MIN) v = 0.0;
}

namespace {

// A plain double cannot be indexed, so this form lets FilterLanes treat one channel as a single
// lane.
double& Lane(double& v, int) { return v; }
double& Lane(KPair& v, int l) { return v[l]; }
double& Lane(KQuad& v, int l) { return v[l]; }

} // namespace

// The lanes' state in and out of the meter's channels, around the widest
// form of the filter this processor runs. The squares add to each
// channel's open sum.
template <class Values, class Frames>
void LoudnessMeter::FilterLanes(Frames x, ChannelState* const* states, int64_t frames) const {
    constexpr int Lanes = sizeof(Values) / sizeof(double);
    KLanes<Values> lanes{};
    for (int l = 0; l < Lanes; ++l) {
        Lane(lanes.v1, l) = states[l]->delay[0];
        Lane(lanes.v2, l) = states[l]->delay[1];
        Lane(lanes.v3, l) = states[l]->delay[2];
        Lane(lanes.v4, l) = states[l]->delay[3];
        // Starts from the open sum rather than zero, so that a piece can run over several calls.
        Lane(lanes.squares, l) = states[l]->open;
    }
#if defined(LIMITER_X86_FORMS)
    if constexpr (Lanes > 1) {
        if (simd::Widest() == simd::Form::Avx2)
            KWeightAvx2(k_, x, lanes, frames);
        else
            KWeightLanes(k_, x, lanes, frames);
    } else
#endif
    {
        // Single lanes come here; without LIMITER_X86_FORMS the else above is gone and this block
        // runs for every width.
        KWeightLanes(k_, x, lanes, frames);
    }
    for (int l = 0; l < Lanes; ++l) {
        states[l]->delay = {Lane(lanes.v1, l), Lane(lanes.v2, l), Lane(lanes.v3, l), Lane(lanes.v4, l)};
        states[l]->open = Lane(lanes.squares, l);
    }
}

void LoudnessMeter::EndPiece() {
    for (ChannelState& s : state_) {
        s.squares += s.open;
        s.open = 0.0;
    }
}

// Takes neighbouring weighted channels in pairs and the rest singly. With six channels, 0 and 1
// run together, 2 runs alone because 3 is unused, 3 is skipped, and 4 and 5 run together.
void LoudnessMeter::Filter(const double* interleaved, int64_t frames) {
    // The range check comes first, so asking about the channel after the last one reads no weight.
    const auto used = [&](int c) { return c < channels_ && weights_[static_cast<size_t>(c)] != Unused; };
    for (int c = 0; c < channels_;) {
        if (!used(c)) {
            ++c;
        } else if (used(c + 1)) {
            ChannelState* const states[] = {&state_[static_cast<size_t>(c)], &state_[static_cast<size_t>(c) + 1]};
            FilterLanes<KPair>(InterleavedPair{interleaved + c, channels_}, states, frames);
            c += 2;
        } else {
            ChannelState* const states[] = {&state_[static_cast<size_t>(c)]};
            FilterLanes<double>(InterleavedOne{interleaved + c, channels_}, states, frames);
            ++c;
        }
    }
}

void LoudnessMeter::CloseStep() {
    double energy = 0.0;
    for (int c = 0; c < channels_; ++c) {
        ChannelState& s = state_[static_cast<size_t>(c)];
        energy += s.squares * weights_[static_cast<size_t>(c)];
        s.squares = 0.0;
    }
    // Overwrites the oldest of the four steps once the ring is full.
    steps_[static_cast<size_t>(stepsDone_ % StepsPerBlock)] = energy;
    ++stepsDone_;
    filled_ = 0;
    // The first three steps complete no block, so a stream shorter than four steps has no
    // loudness.
    if (stepsDone_ < StepsPerBlock) return;
    double block = 0.0;
    for (double e : steps_) block += e;
    block /= static_cast<double>(blockFrames_);
    // Compared as energy, which spares a logarithm per block: -70 LUFS is a mean square of about
    // 1.17e-7.
    if (block >= LufsToEnergy(AbsoluteGateLufs)) blocks_.push_back(block);
}

// Reads only finished blocks, so frames in a step not yet full do not count.
double LoudnessMeter::IntegratedLufs() const {
    if (blocks_.empty()) return -HUGE_VAL;
    double sum = 0.0;
    for (double e : blocks_) sum += e;
    // A tenth of the mean energy. Blocks of 1.0, 1.0 and 0.01 have a mean of 0.67 and a gate of
    // 0.067; the last drops out, and the other two give -0.691 LUFS.
    const double relativeGate = sum / static_cast<double>(blocks_.size()) * std::pow(10.0, RelativeGateLu / DbPerDecade);
    double gated = 0.0;
    int64_t passed = 0;
    for (double e : blocks_)
        if (e >= relativeGate) {
            gated += e;
            ++passed;
        }
    if (passed == 0) return -HUGE_VAL;
    return EnergyToLufs(gated / static_cast<double>(passed));
}

} // namespace limiter_tool
