#include "tools/limiter/loudness_estimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "core/settings.h"
#include "tools/limiter/limiter_bank.h"
#include "tools/limiter/loudness_meter.h"
#include "tools/limiter/work_lane.h"

namespace limiter_tool {
namespace {

// Each excerpt's measured part: a few of loudness's 400 ms blocks.
constexpr double MeasuredSeconds = 0.5;
// Before it, the limiter runs this many release times past its lookahead,
// so that its gain has forgotten the excerpt before.
constexpr double SettlingReleases = 4.0;
// Excerpts spread over an input whose length is known; one every
// UnknownLengthPeriodSeconds of one whose length is not.
constexpr int64_t WantedExcerpts = 40;
constexpr double UnknownLengthPeriodSeconds = 15.0;
// Fewer excerpts do not stand for the input; a larger share of it (their
// settling included) costs, over the gains tried, a good part of a pass.
constexpr int64_t FewestExcerpts = 8;
constexpr double LargestShare = 0.15;
// Samples kept for the excerpts, all channels, at most.
constexpr int64_t SampleBudget = int64_t{4} << 20;
// Runs the excerpts are limited in, each on a lane of its own.
constexpr int64_t Runs = 4;
// The coarse limiter's windows: a millisecond, or longer on an input so
// long that they would outgrow their budget; on an input of unknown
// length that does, there is no estimate.
constexpr double WindowSeconds = 0.001;
constexpr int64_t WindowBudget = int64_t{4} << 20;
// The coarse curve is searched until it meets the target this closely,
// with at most this many steps; a gain further from it than FarthestLu
// is no estimate.
constexpr double SolvedLu = 0.005;
constexpr int MostSteps = 16;
constexpr double FarthestLu = 0.05;
// The limiter runs on the excerpts again where the first gain found
// moved this far from the one they were run at.
constexpr double RerunStepDb = 0.05;
// How fast the coarse limiter's miss may change with the gain, as two runs
// on the excerpts find it, at most (LU per dB).
constexpr double SteepestOffsetPerDb = 0.5;
// The loudness gained per dB of input gain, as the search takes it
// between two steps: one to one while the limiter is idle, never so flat
// that a step leaps.
constexpr double SteepestSlope = 1.0;
constexpr double FlattestSlope = 0.05;
constexpr double MillisecondsPerSecond = 1000.0;
constexpr double DbPerDecade = 20.0;
constexpr double PowerDbPerDecade = 10.0;
// Under any sample a file holds: the peak of a silent window.
constexpr double SilentPeak = 1e-12;

// Where excerpt `index` starts within its period: spread by the golden
// ratio's fractions, so that material repeating with the period is not
// met at one phase only.
int64_t OffsetInPeriod(int64_t index, int64_t room) {
    constexpr double GoldenFraction = 0.6180339887498949;
    const double fraction = std::fmod(static_cast<double>(index + 1) * GoldenFraction, 1.0);
    return static_cast<int64_t>(fraction * static_cast<double>(room));
}

double ClampedGain(double db) {
    const ParameterBounds bounds = BoundsOf(limiter_core::Setting::InputGain);
    return std::clamp(db, bounds.minimum, bounds.maximum);
}

double LossDb(double kept, double energy) { return energy > 0.0 ? PowerDbPerDecade * std::log10(kept / energy) : 0.0; }

} // namespace

LoudnessEstimate::LoudnessEstimate(const RenderOptions& options, int channels, int rate, int64_t expectedFrames)
    : options_(options), channels_(channels), rate_(rate) {
    options_.inputLevels.reset();
    const std::unique_ptr<LimiterBank> bank = MakeCoreBank(options_, channels, rate);
    const EffectSettings& settings = bank->settings();
    thresholdDb_ = settings[limiter_core::Setting::Threshold];
    lookaheadMs_ = settings[limiter_core::Setting::Lookahead];
    releaseMs_ = settings[limiter_core::Setting::Release];
    settleFrames_ = static_cast<int64_t>(std::ceil((lookaheadMs_ + SettlingReleases * releaseMs_) / MillisecondsPerSecond * rate));
    measuredFrames_ = static_cast<int64_t>(std::ceil(MeasuredSeconds * rate));
    const int64_t excerptFrames = settleFrames_ + measuredFrames_;
    maximumExcerpts_ = std::max<int64_t>(1, SampleBudget / (excerptFrames * channels));
    // As many excerpts as are wanted, or as fit in the largest share.
    const int64_t fit = static_cast<int64_t>(LargestShare * static_cast<double>(expectedFrames)) / excerptFrames;
    const int64_t wanted = std::max<int64_t>(1, std::min({WantedExcerpts, maximumExcerpts_, fit}));
    periodFrames_ = expectedFrames > 0 ? std::max(excerptFrames, expectedFrames / wanted)
                                       : static_cast<int64_t>(UnknownLengthPeriodSeconds * rate);
    windowFrames_ =
        std::max<int64_t>({1, static_cast<int64_t>(WindowSeconds * rate), expectedFrames / WindowBudget + 1});
}

void LoudnessEstimate::Add(const double* interleaved, int64_t frames) {
    // The windows, with the window being filled carried from call to call.
    for (int64_t i = 0; i < frames;) {
        const int64_t n = std::min(frames - i, windowFrames_ - filled_);
        const double* from = interleaved + i * channels_;
        // Four lanes of sums, so that no step waits for the one before.
        std::array<double, 4> peak{peak_, 0.0, 0.0, 0.0}, energy{energy_, 0.0, 0.0, 0.0};
        const int64_t samples = n * channels_;
        int64_t k = 0;
        for (; k + 4 <= samples; k += 4)
            for (size_t j = 0; j < 4; ++j) {
                const double x = from[k + static_cast<int64_t>(j)];
                peak[j] = std::max(peak[j], std::fabs(x));
                energy[j] += x * x;
            }
        for (; k < samples; ++k) {
            peak[0] = std::max(peak[0], std::fabs(from[k]));
            energy[0] += from[k] * from[k];
        }
        peak_ = std::max({peak[0], peak[1], peak[2], peak[3]});
        energy_ = (energy[0] + energy[1]) + (energy[2] + energy[3]);
        filled_ += n;
        i += n;
        if (filled_ < windowFrames_) break;
        if (static_cast<int64_t>(windowEnergy_.size()) >= WindowBudget) windowsKept_ = false;
        if (windowsKept_) {
            windowPeak_.push_back(static_cast<float>(peak_));
            windowEnergy_.push_back(static_cast<float>(energy_));
        }
        peak_ = energy_ = 0.0;
        filled_ = 0;
    }

    const int64_t excerptFrames = settleFrames_ + measuredFrames_;
    const int64_t room = std::max<int64_t>(0, periodFrames_ - excerptFrames);
    for (int64_t done = 0; done < frames;) {
        const int64_t at = position_ + done;
        const int64_t index = at / periodFrames_;
        if (index >= maximumExcerpts_) break;
        const int64_t start = index * periodFrames_ + OffsetInPeriod(index, room);
        const int64_t end = start + excerptFrames;
        if (at < start) {
            done += std::min(frames - done, start - at);
            continue;
        }
        if (at >= end) {
            done += std::min(frames - done, (index + 1) * periodFrames_ - at);
            continue;
        }
        const int64_t n = std::min(frames - done, end - at);
        if (at == start)
            measuredWindows_.emplace_back((start + settleFrames_ + windowFrames_ - 1) / windowFrames_,
                                          end / windowFrames_);
        const double* from = interleaved + done * channels_;
        excerpts_.insert(excerpts_.end(), from, from + n * channels_);
        done += n;
    }
    position_ += frames;
}

bool LoudnessEstimate::Usable() const {
    const int64_t excerptFrames = settleFrames_ + measuredFrames_;
    const int64_t excerpts = static_cast<int64_t>(excerpts_.size()) / channels_ / excerptFrames;
    return !options_.useModule && windowsKept_ && excerpts >= FewestExcerpts &&
           static_cast<double>(excerpts * excerptFrames) <= LargestShare * static_cast<double>(position_);
}

LoudnessEstimate::Kept LoudnessEstimate::CoarseKept(double gainDb) const {
    const double windowMs = static_cast<double>(windowFrames_) / rate_ * MillisecondsPerSecond;
    const double decay = std::exp(-windowMs / releaseMs_);
    // Each window's gain: what the loudest sample within the lookahead
    // asks for, or the window before's, released toward unity.
    const double ceiling = std::pow(10.0, (thresholdDb_ - gainDb) / DbPerDecade);
    Kept kept;
    double gain = 1.0;
    size_t nextPart = 0;
    for (size_t w = 0; w < windowEnergy_.size(); ++w) {
        gain = std::min({1.0, ceiling * aheadInversePeak_[w], 1.0 - (1.0 - gain) * decay});
        const double left = windowEnergy_[w] * gain * gain;
        kept.whole += left;
        while (nextPart < measuredWindows_.size() && static_cast<int64_t>(w) >= measuredWindows_[nextPart].second)
            ++nextPart;
        if (nextPart < measuredWindows_.size() && static_cast<int64_t>(w) >= measuredWindows_[nextPart].first)
            kept.excerpts += left;
    }
    return kept;
}

double LoudnessEstimate::CoarseLufs(double gainDb, double inputLufs) const {
    return inputLufs + gainDb + LossDb(CoarseKept(gainDb).whole, wholeEnergy_);
}

std::optional<double> LoudnessEstimate::Solve(double targetLufs, double inputLufs, const Offset& offset,
                                              double fromGainDb) const {
    double gain = ClampedGain(fromGainDb);
    double best = gain, bestMiss = INFINITY;
    double lastGain = NAN, lastMiss = NAN;
    for (int k = 0; k < MostSteps; ++k) {
        const double miss = CoarseLufs(gain, inputLufs) + offset.At(gain) - targetLufs;
        if (std::fabs(miss) < std::fabs(bestMiss)) {
            best = gain;
            bestMiss = miss;
        }
        if (std::fabs(miss) <= SolvedLu) break;
        if (std::isfinite(lastGain) && lastGain != gain)
            slope_ = std::clamp((miss - lastMiss) / (gain - lastGain), FlattestSlope, SteepestSlope);
        lastGain = gain;
        lastMiss = miss;
        const double next = ClampedGain(gain - miss / slope_);
        if (next == gain) break;
        gain = next;
    }
    if (!(std::fabs(bestMiss) <= FarthestLu)) return std::nullopt;
    return best;
}

double LoudnessEstimate::ExcerptOffset(double gainDb) {
    const int64_t excerptFrames = settleFrames_ + measuredFrames_;
    const int64_t excerpts = static_cast<int64_t>(excerpts_.size()) / channels_ / excerptFrames;
    // The measured parts of `audio`, whose excerpt k starts at frame
    // k * excerptFrames + delay, into `meter`.
    const auto addMeasuredParts = [&](LoudnessMeter& meter, const std::vector<double>& audio, int64_t delay) {
        const int64_t frames = static_cast<int64_t>(audio.size()) / channels_ - delay;
        for (int64_t start = 0; start + excerptFrames <= frames; start += excerptFrames)
            meter.Add(audio.data() + (start + settleFrames_ + delay) * channels_, measuredFrames_);
    };
    if (!excerptLufs_) {
        LoudnessMeter asTheyAre(channels_, rate_);
        addMeasuredParts(asTheyAre, excerpts_, 0);
        excerptLufs_ = asTheyAre.IntegratedLufs();
    }

    // The excerpts in runs of their own, one a lane: a run's limiter
    // settles in each excerpt's first part as it does after the one before.
    // As many runs on one processor as on several, so that the gain found,
    // and the file, are the same on any machine.
    RenderOptions options = options_;
    options.effect[limiter_core::Setting::InputGain] = gainDb;
    const int64_t runs = std::min(Runs, excerpts);
    std::vector<std::vector<double>> limited(static_cast<size_t>(runs)); // each run's output, the latency first
    int64_t latency = 0;
    const auto limitRun = [&, excerpts, runs, excerptFrames](int64_t run) {
        const int64_t first = excerpts * run / runs * excerptFrames;
        const int64_t frames = excerpts * (run + 1) / runs * excerptFrames - first;
        const std::unique_ptr<LimiterBank> bank = MakeCoreBank(options, channels_, rate_);
        std::vector<double>& out = limited[static_cast<size_t>(run)];
        out.resize(static_cast<size_t>((frames + bank->latency()) * channels_));
        bank->Limit(excerpts_.data() + first * channels_, out.data(), frames);
        const std::vector<double> tail(static_cast<size_t>(bank->latency() * channels_), 0.0);
        bank->Limit(tail.data(), out.data() + frames * channels_, bank->latency());
        bank->Finish();
        if (run == 0) latency = bank->latency();
    };
    std::vector<std::unique_ptr<WorkLane>> lanes;
    for (int64_t run = 1; run < runs; ++run) {
        lanes.push_back(std::make_unique<WorkLane>(AvailableProcessors() > 1));
        lanes.back()->Submit([&limitRun, run] { limitRun(run); });
    }
    limitRun(0);
    const double coarseLoss = LossDb(CoarseKept(gainDb).excerpts, excerptEnergy_);
    for (const std::unique_ptr<WorkLane>& lane : lanes) lane->Drain();
    LoudnessMeter meter(channels_, rate_);
    for (const std::vector<double>& out : limited) addMeasuredParts(meter, out, latency);
    return meter.IntegratedLufs() - *excerptLufs_ - gainDb - coarseLoss;
}

std::optional<double> LoudnessEstimate::FirstGain(double targetLufs, double inputLufs) {
    if (!Usable()) return std::nullopt;
    // An excerpt the input ended in is left out, as the runs leave it out.
    const int64_t excerptFrames = settleFrames_ + measuredFrames_;
    measuredWindows_.resize(std::min(measuredWindows_.size(), excerpts_.size() / channels_ / excerptFrames));
    // The loudest sample within the lookahead of each window (as the
    // inverse the gain is found by), and the energies the losses are taken
    // of: all the coarse limiter needs.
    const double windowMs = static_cast<double>(windowFrames_) / rate_ * MillisecondsPerSecond;
    const auto ahead = static_cast<size_t>(std::ceil(lookaheadMs_ / windowMs));
    aheadInversePeak_.resize(windowPeak_.size());
    for (size_t w = 0; w < windowPeak_.size(); ++w) {
        const auto from = windowPeak_.begin() + static_cast<std::ptrdiff_t>(w);
        const auto to = windowPeak_.begin() + static_cast<std::ptrdiff_t>(std::min(windowPeak_.size(), w + ahead + 1));
        aheadInversePeak_[w] = static_cast<float>(1.0 / std::max<double>(*std::max_element(from, to), SilentPeak));
    }
    wholeEnergy_ = excerptEnergy_ = 0.0;
    for (float e : windowEnergy_) wholeEnergy_ += e;
    for (const auto& [first, end] : measuredWindows_)
        for (int64_t w = first; w < std::min<int64_t>(end, static_cast<int64_t>(windowEnergy_.size())); ++w)
            excerptEnergy_ += windowEnergy_[static_cast<size_t>(w)];

    // The coarse curve alone, then moved by what the excerpts show it
    // misses there, once more where that moved the gain.
    std::optional<double> gain = Solve(targetLufs, inputLufs, Offset{}, targetLufs - inputLufs);
    if (!gain) return std::nullopt;
    const double firstAt = *gain;
    const double first = ExcerptOffset(firstAt);
    if (!std::isfinite(first)) return std::nullopt;
    gain = Solve(targetLufs, inputLufs, Offset{firstAt, first, 0.0}, firstAt);
    if (gain && std::fabs(*gain - firstAt) > RerunStepDb) {
        // Moved by a second run there, and by how the miss changed between
        // the two.
        const double secondAt = *gain;
        const double second = ExcerptOffset(secondAt);
        if (!std::isfinite(second)) return std::nullopt;
        offsetPerDb_ = std::clamp((second - first) / (secondAt - firstAt), -SteepestOffsetPerDb, SteepestOffsetPerDb);
        gain = Solve(targetLufs, inputLufs, Offset{secondAt, second, offsetPerDb_}, secondAt);
    }
    // Only the coarse limiter is asked after this.
    std::vector<double>().swap(excerpts_);
    estimated_ = gain.has_value();
    return gain;
}

std::optional<double> LoudnessEstimate::GainAfter(double targetLufs, double inputLufs, double passGainDb,
                                                  double passLufs) const {
    if (!estimated_ || !std::isfinite(passLufs)) return std::nullopt;
    return Solve(targetLufs, inputLufs, Offset{passGainDb, passLufs - CoarseLufs(passGainDb, inputLufs), offsetPerDb_},
                 passGainDb);
}

} // namespace limiter_tool
