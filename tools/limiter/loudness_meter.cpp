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
constexpr double Unused = 0.0;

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

LoudnessMeter::LoudnessMeter(int channels, int sampleRate)
    : channels_(channels), weights_(WeightsFor(channels)), state_(static_cast<size_t>(channels)),
      stepFrames_((sampleRate + StepsPerSecond / 2) / StepsPerSecond), blockFrames_(stepFrames_ * StepsPerBlock) {
    const double rate = sampleRate;
    double k = std::tan(M_PI * ShelfHz / rate);
    const double vh = std::pow(10.0, ShelfGainDb / 20.0);
    const double vb = std::pow(vh, ShelfBoostExponent);
    const double shelfA0 = 1.0 + k / ShelfQ + k * k;
    const double pb[3] = {(vh + vb * k / ShelfQ + k * k) / shelfA0, 2.0 * (k * k - vh) / shelfA0,
                          (vh - vb * k / ShelfQ + k * k) / shelfA0};
    const double pa[3] = {1.0, 2.0 * (k * k - 1.0) / shelfA0, (1.0 - k / ShelfQ + k * k) / shelfA0};
    k = std::tan(M_PI * HighPassHz / rate);
    const double passA0 = 1.0 + k / HighPassQ + k * k;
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
        const int64_t n = std::min(frames, stepFrames_ - filled_);
        Filter(interleaved, n);
        interleaved += n * channels_;
        frames -= n;
        filled_ += n;
        if (filled_ == stepFrames_) CloseStep();
    }
    FlushSubnormals();
}

void LoudnessMeter::AddSideBySide(LoudnessMeter& first, const double* firstFrames, LoudnessMeter& second,
                                  const double* secondFrames, int64_t frames) {
    // One filter and one step framing serve both: the same rate, one
    // channel each, and the same frame of the stream.
    if (first.channels_ != 1 || second.channels_ != 1 || first.stepFrames_ != second.stepFrames_ ||
        first.filled_ != second.filled_ || first.weights_[0] == Unused || second.weights_[0] == Unused) {
        first.Add(firstFrames, frames);
        second.Add(secondFrames, frames);
        return;
    }
    ChannelState* const states[] = {&first.state_[0], &second.state_[0]};
    while (frames > 0) {
        const int64_t n = std::min(frames, first.stepFrames_ - first.filled_);
        first.FilterLanes(StreamPair{{firstFrames, secondFrames}}, states, n);
        firstFrames += n;
        secondFrames += n;
        frames -= n;
        for (LoudnessMeter* m : {&first, &second}) {
            m->filled_ += n;
            if (m->filled_ == m->stepFrames_) m->CloseStep();
        }
    }
    first.FlushSubnormals();
    second.FlushSubnormals();
}

// Decaying silence would leave the filters in subnormal numbers, which are
// slow on most processors and change no result.
void LoudnessMeter::FlushSubnormals() {
    for (ChannelState& s : state_)
        for (double& v : s.delay)
            if (std::fabs(v) < DBL_MIN) v = 0.0;
}

// The lanes' state in and out of the meter's channels, around the widest
// form of the filter this processor runs.
template <class Frames>
void LoudnessMeter::FilterLanes(Frames x, ChannelState* const* states, int64_t frames) const {
    if constexpr (std::is_same_v<Frames, InterleavedOne>) {
        ChannelState& s = *states[0];
        KLanes<double> lane = {s.delay[0], s.delay[1], s.delay[2], s.delay[3], 0.0};
        KWeightLanes(k_, x, lane, frames);
        s.delay = {lane.v1, lane.v2, lane.v3, lane.v4};
        s.squares += lane.squares;
    } else {
        ChannelState& s0 = *states[0];
        ChannelState& s1 = *states[1];
        KLanes<KPair> lanes = {KPair{s0.delay[0], s1.delay[0]}, KPair{s0.delay[1], s1.delay[1]},
                               KPair{s0.delay[2], s1.delay[2]}, KPair{s0.delay[3], s1.delay[3]}, KPair{0.0, 0.0}};
#if defined(LIMITER_X86_FORMS)
        if (simd::Widest() == simd::Form::Avx2)
            KWeightAvx2(k_, x, lanes, frames);
        else
#endif
            KWeightLanes(k_, x, lanes, frames);
        s0.delay = {lanes.v1[0], lanes.v2[0], lanes.v3[0], lanes.v4[0]};
        s1.delay = {lanes.v1[1], lanes.v2[1], lanes.v3[1], lanes.v4[1]};
        s0.squares += lanes.squares[0];
        s1.squares += lanes.squares[1];
    }
}

void LoudnessMeter::Filter(const double* interleaved, int64_t frames) {
    const auto used = [&](int c) { return c < channels_ && weights_[static_cast<size_t>(c)] != Unused; };
    for (int c = 0; c < channels_;) {
        if (!used(c)) {
            ++c;
        } else if (used(c + 1)) {
            ChannelState* const states[] = {&state_[static_cast<size_t>(c)], &state_[static_cast<size_t>(c) + 1]};
            FilterLanes(InterleavedPair{interleaved + c, channels_}, states, frames);
            c += 2;
        } else {
            ChannelState* const states[] = {&state_[static_cast<size_t>(c)]};
            FilterLanes(InterleavedOne{interleaved + c, channels_}, states, frames);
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
    steps_[static_cast<size_t>(stepsDone_ % StepsPerBlock)] = energy;
    ++stepsDone_;
    filled_ = 0;
    if (stepsDone_ < StepsPerBlock) return;
    double block = 0.0;
    for (double e : steps_) block += e;
    block /= static_cast<double>(blockFrames_);
    if (block >= LufsToEnergy(AbsoluteGateLufs)) blocks_.push_back(block);
}

double LoudnessMeter::IntegratedLufs() const {
    if (blocks_.empty()) return -HUGE_VAL;
    double sum = 0.0;
    for (double e : blocks_) sum += e;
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
