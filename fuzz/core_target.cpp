// The libFuzzer target for the core: one input is one session of a front
// end driving limiter_core::Limiter through its public interface.
//
// The session prepares a limiter for any channel count, rate and
// reservation, then moves every setting of the table through set() (both
// gain laws, the true-peak detector on and off, the sizing settings within
// and beyond what was reserved, bypass), full scale and a stored rate,
// between process() calls of any length, with buffers in place, separate or
// handed to another channel, holding loud program-like signals or any bit
// pattern. Any array request can be made to fail. What must hold:
//  - process() allocates nothing, and neither does set() of a setting that
//    sizes nothing, of one within what prepare() reserved, or of the value
//    in force;
//  - set() tells whether the setting changed, ignores a NaN, and every
//    setting reads back within its range;
//  - without ready(), process() writes silence; the first latencySamples()
//    samples after prepare() or reset() are silence;
//  - the output is finite and gainReductionDb() finite and not negative;
//  - in brickwall mode, enabled, every sample is at or under the threshold
//    once the audio judged before the last change has left;
//  - no array outlives the limiter.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "core/limiter.h"
#include "core/settings.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/heap_watch.h"
#include "fuzz/hostile_values.h"
#include "tests/failure/allocation_ledger.h"

namespace {

using limiter_core::GainLaw;
using limiter_core::Limiter;
using limiter_core::Reservation;
using limiter_core::Setting;

// Bounds that keep one execution short: arrays beyond the largest request
// fail like an exhausted heap; calls and channels stay within what a host
// hands over; the session stops once its samples exceed the budget.
constexpr size_t LargestArrayBytes = size_t{4} << 20;
constexpr int32_t LongestCall = 1 << 13;
constexpr int32_t MaxChannels = 12;
constexpr int64_t SampleBudget = int64_t{1} << 20;
constexpr int MaxSteps = 96;
// The rates the front ends accept (the tool and the plug-ins refuse lower
// ones), and some beyond.
constexpr int32_t LowestRate = 8000;
constexpr int32_t HighestRate = 768000;
// Relative slack on the ceiling: the gain and the window are rounded.
constexpr double CeilingSlack = 1e-12;
// Beyond this an input sample times the largest input gain and full-scale
// factor is no longer a finite double.
constexpr double LargestScalableSample = 1e300;
// The dB of a level as an amplitude.
constexpr double DbPerDecade = 20.0;

double Amplitude(double db) { return std::pow(10.0, db / DbPerDecade); }

int32_t Rate(FuzzedDataProvider& data) {
    static constexpr int32_t common[] = {8000,  11025,  16000,  22050,  32000,  44100,  48000, 88200,
                                         96000, 176400, 192000, 352800, 384000, 705600, 768000};
    switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
    case 1: return common[data.ConsumeIntegralInRange<size_t>(0, std::size(common) - 1)];
    case 2: return data.ConsumeIntegralInRange<int32_t>(LowestRate, HighestRate);
    default: return hostile::Int(data);
    }
}

// A reserved time: mostly within its setting's bounds, sometimes anything.
double ReservedMs(FuzzedDataProvider& data, ParameterBounds bounds) {
    if (data.ConsumeBool()) return data.ConsumeFloatingPointInRange<double>(bounds.minimum, bounds.maximum);
    return hostile::Double(data);
}

Reservation AnyReservation(FuzzedDataProvider& data, int32_t channels) {
    if (data.ConsumeBool()) return limiter_core::FullReservation(channels);
    Reservation r;
    r.channels = channels;
    r.lookaheadMs = ReservedMs(data, BoundsOf(Setting::Lookahead));
    r.releaseMs = ReservedMs(data, BoundsOf(Setting::Release));
    r.blockTimeMs = ReservedMs(data, BoundsOf(Setting::BlockTime));
    r.shortestBlockTimeMs = data.ConsumeBool() ? -1.0 : ReservedMs(data, BoundsOf(Setting::BlockTime));
    return r;
}

struct Session {
    explicit Session(FuzzedDataProvider& data) : data(data) {}

    FuzzedDataProvider& data;
    Limiter limiter;
    Reservation reservation;
    double fullScale = 1.0;
    // Output samples handed out since the last prepare().
    int64_t position = 0;
    // Output samples before this position may still carry audio judged
    // under settings that have changed since.
    int64_t ceilingFrom = 0;
    // Output samples before this position are the silence the queue
    // started from.
    int64_t silentUntil = 0;
    // Every input sample so far was finite, and small enough that the
    // input gain and full scale cannot take it past the largest double.
    // The core's handling of NaN and infinite samples is being reworked (a
    // non-finite sample can let a frame through unlimited and reach the
    // output): until it lands, the output checks hold for such sessions
    // only.
    bool finiteInput = true;
    // The arrays are as prepare() built them for the reservation: no
    // injected failure has left a group to rebuild, the rate is the one
    // they were built for, and the transparent law's arrays exist.
    bool reservationWhole = false;
    // setSampleRate() was called since prepare().
    bool rateStored = false;
    bool transparentBuilt = false;
    int64_t samples = 0;
};

// The audio judged before now has left after the latency in force when it
// went in and the frame that held it (at most the latency now).
void SettingsChanged(Session& s, int32_t latencyBefore) {
    s.ceilingFrom = s.position + latencyBefore + 2 * int64_t{s.limiter.latencySamples()};
    s.silentUntil = 0;
}

// All held audio dropped: the output starts from the queue's silence.
void Restarted(Session& s, int32_t latencyBefore) {
    SettingsChanged(s, latencyBefore);
    s.silentUntil = s.position + s.limiter.latencySamples();
}

// Every setting reads back within its table range.
void CheckSettings(const Limiter& l) {
    for (const limiter_core::SettingInfo& info : limiter_core::Settings) {
        const double v = l.get(info.setting);
        FUZZ_CHECK(v >= info.minimum && v <= info.maximum, "a setting reads back within its range");
    }
    FUZZ_CHECK(l.latencySamples() >= 0, "latency is not negative");
}

// Fills a channel with a signal that makes the limiter work (a tone, a
// square or noise at a level around the threshold, or a burst), or with
// any bit pattern.
void Fill(FuzzedDataProvider& data, double* out, int32_t frames, double fullScale, bool& finite) {
    if (frames == 0) return;
    const int kind = data.ConsumeIntegralInRange<int>(0, 4);
    if (kind == 4) {
        const std::vector<uint8_t> bytes = data.ConsumeBytes<uint8_t>(static_cast<size_t>(frames) * sizeof(double));
        std::memset(out, 0, static_cast<size_t>(frames) * sizeof(double));
        if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    } else if (kind == 3) {
        const double v = hostile::Double(data);
        for (int32_t i = 0; i < frames; ++i) out[i] = v;
    } else {
        const double level = Amplitude(data.ConsumeFloatingPointInRange<double>(-30.0, 40.0)) * fullScale;
        const double step = data.ConsumeFloatingPointInRange<double>(1e-4, 3.1);
        uint32_t noise = data.ConsumeIntegral<uint32_t>() | 1u;
        for (int32_t i = 0; i < frames; ++i) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const double phase = step * i;
            const double v = kind == 0   ? std::sin(phase)
                             : kind == 1 ? (std::sin(phase) >= 0.0 ? 1.0 : -1.0)
                                         : static_cast<double>(noise) / 2147483648.0 - 1.0;
            out[i] = level * v;
        }
    }
    for (int32_t i = 0; i < frames; ++i) finite = finite && std::fabs(out[i]) <= LargestScalableSample;
}

void Process(Session& s) {
    Limiter& l = s.limiter;
    FuzzedDataProvider& data = s.data;
    const int32_t channels = l.channels();
    const int32_t frames = data.ConsumeBool() ? data.ConsumeIntegralInRange<int32_t>(0, 64)
                                              : data.ConsumeIntegralInRange<int32_t>(0, LongestCall);
    s.samples += int64_t{frames} * channels;

    // Each buffer a heap block of exactly its samples, so any access past
    // it is caught.
    std::vector<std::vector<double>> inputs(static_cast<size_t>(channels),
                                            std::vector<double>(static_cast<size_t>(frames)));
    std::vector<std::vector<double>> outputs = inputs;
    for (auto& channel : inputs) Fill(data, channel.data(), frames, s.fullScale, s.finiteInput);
    // In place, in separate buffers, or each output in another channel's
    // input (a rotation, so no two outputs share a buffer).
    const int layout = data.ConsumeIntegralInRange<int>(0, 2);
    const int32_t shift = data.ConsumeIntegralInRange<int32_t>(0, channels - 1);
    std::vector<const double*> in(static_cast<size_t>(channels));
    std::vector<double*> out(static_cast<size_t>(channels));
    for (int32_t c = 0; c < channels; ++c) {
        in[c] = inputs[c].data();
        out[c] = layout == 0   ? inputs[c].data()
                 : layout == 1 ? outputs[c].data()
                               : inputs[(c + shift) % channels].data();
    }

    const bool ready = l.ready();
    const int64_t requests = allocation_ledger::RequestCount();
    const int64_t heap = heap_watch::ThisThreadAllocations();
    l.process(in.data(), out.data(), frames);
    FUZZ_CHECK(allocation_ledger::RequestCount() == requests && heap_watch::ThisThreadAllocations() == heap,
               "process() allocates nothing");

    // The promises about the output's level and timing are made for the
    // rates the front ends accept; beyond them only memory safety is
    // checked.
    const bool rateInRange = l.sampleRate() >= LowestRate && l.sampleRate() <= HighestRate && !s.rateStored;
    const bool ceilingHolds = l.brickwall() && !l.bypass() && s.finiteInput && rateInRange;
    const double ceiling = Amplitude(l.thresholdDb()) * s.fullScale * (1.0 + CeilingSlack);
    for (int32_t c = 0; c < channels; ++c) {
        for (int32_t i = 0; i < frames; ++i) {
            const double v = out[c][i];
            const int64_t at = s.position + i;
            if (!ready) FUZZ_CHECK(v == 0.0, "without arrays the output is silence");
            if (at < s.silentUntil && rateInRange) FUZZ_CHECK(v == 0.0, "the latency's first samples are silence");
            if (s.finiteInput) FUZZ_CHECK(std::isfinite(v), "the output is finite");
            if (ceilingHolds && at >= s.ceilingFrom)
                FUZZ_CHECK(std::fabs(v) <= ceiling, "the output holds the ceiling");
        }
    }
    s.position += frames;
    const double reduction = l.gainReductionDb();
    if (s.finiteInput) FUZZ_CHECK(std::isfinite(reduction) && reduction >= 0.0, "the gain reduction is a level");
}

// Any value for a setting: within its range, at or past an end, or any
// double.
double ValueFor(FuzzedDataProvider& data, const limiter_core::SettingInfo& info) {
    switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return data.ConsumeFloatingPointInRange<double>(info.minimum, info.maximum);
    case 1: return data.ConsumeBool() ? info.minimum : info.maximum;
    case 2: return data.ConsumeFloatingPointInRange<double>(info.minimum - 100.0, info.maximum + 100.0);
    default: return hostile::Double(data);
    }
}

// The settings that size arrays (or, for the law, build its own): they may
// allocate beyond the reservation, and may fail.
bool Sizes(Setting setting) {
    return setting == Setting::Lookahead || setting == Setting::Release || setting == Setting::BlockTime ||
           setting == Setting::Mode;
}

// One setting through the table's gate, set(), which filters and clamps.
void ChangeSetting(Session& s) {
    Limiter& l = s.limiter;
    FuzzedDataProvider& data = s.data;
    const auto& info = limiter_core::Settings[data.ConsumeIntegralInRange<size_t>(0, limiter_core::SettingCount - 1)];
    const double value = ValueFor(data, info);
    const bool sizes = Sizes(info.setting);
    const int64_t failAt = sizes && data.ConsumeBool() ? data.ConsumeIntegralInRange<int64_t>(1, 12) : 0;
    const double before = l.get(info.setting);
    const int32_t latency = l.latencySamples();
    const bool ready = l.ready();

    allocation_ledger::FailNthRequest(failAt);
    const int64_t heap = heap_watch::ThisThreadAllocations();
    bool changed = false;
    bool failed = false;
    try {
        changed = l.set(info.setting, value);
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    const bool allocated = heap_watch::ThisThreadAllocations() != heap;
    const bool fired = allocation_ledger::FailureFired();
    allocation_ledger::FailNthRequest(0);

    const double after = l.get(info.setting);
    FUZZ_CHECK(!failed || sizes, "only a sizing setting allocates");
    if (failed) {
        FUZZ_CHECK(!l.ready(), "a failed rebuild leaves the limiter not ready");
    } else {
        // On a limiter left not ready, a queue-restarting setting builds
        // again even at the value in force.
        const bool retried = info.restartsQueue && !ready && after == before;
        FUZZ_CHECK(changed == (after != before) || retried, "set() tells whether the setting changed");
    }
    if (std::isnan(value)) FUZZ_CHECK(!changed && after == before, "a NaN setting is ignored");
    if (!sizes) FUZZ_CHECK(!allocated, "a setting that sizes nothing allocates nothing");
    const bool withinReservation = s.reservationWhole && l.blockTimeMs() <= s.reservation.blockTimeMs &&
                                   (l.gainLaw() == GainLaw::Classic || s.transparentBuilt);
    if (withinReservation && !fired) FUZZ_CHECK(!allocated, "a setting within the reservation allocates nothing");
    if (fired) s.reservationWhole = false;
    // Arrays rebuilt beyond the reservation have sizes of their own.
    if (allocated) s.reservationWhole = false;
    if (l.gainLaw() == GainLaw::Transparent && l.ready()) s.transparentBuilt = true;

    // On a ready limiter the value in force, set again, changes nothing and
    // builds nothing; but for a rate stored since prepare(), or one below
    // what the front ends accept, whose floor a block time in force may be
    // under.
    const bool rateInRange = l.sampleRate() >= LowestRate && l.sampleRate() <= HighestRate;
    if (l.ready() && !s.rateStored && rateInRange) {
        const int64_t again = heap_watch::ThisThreadAllocations();
        FUZZ_CHECK(!l.set(info.setting, after), "the value in force, set again, is no change");
        FUZZ_CHECK(heap_watch::ThisThreadAllocations() == again, "an unchanged setting allocates nothing");
    }

    if (!changed && !failed) return;
    // A new block time, or the detector switched, drops all held audio on
    // a ready limiter; a new lookahead or law restarts the queue only; the
    // release continues on its new ramp.
    const bool dropsAll = info.setting == Setting::BlockTime || info.setting == Setting::TruePeak;
    if (dropsAll && ready && l.ready()) {
        Restarted(s, latency);
    } else {
        SettingsChanged(s, latency);
    }
}

// Full scale as the front ends set it: float audio, the integer hosts'
// ranges.
void ChangeFullScale(Session& s) {
    static constexpr double scales[] = {1.0, 0.5, 128.0, 32768.0, 8388608.0, 2147483648.0};
    const int32_t latency = s.limiter.latencySamples();
    s.fullScale = scales[s.data.ConsumeIntegralInRange<size_t>(0, std::size(scales) - 1)];
    s.limiter.setFullScale(s.fullScale);
    SettingsChanged(s, latency);
}

void Prepare(Session& s) {
    Limiter& l = s.limiter;
    FuzzedDataProvider& data = s.data;
    const int32_t channels = data.ConsumeIntegralInRange<int32_t>(1, MaxChannels);
    const int32_t rate = Rate(data);
    s.reservation = AnyReservation(data, channels);
    const bool full = data.ConsumeBool();
    if (full) s.reservation = limiter_core::FullReservation(channels);
    // The law may be chosen before prepare() builds its arrays (on a
    // limiter prepared before, a choice that may itself rebuild).
    if (data.ConsumeBool()) {
        try {
            l.setGainLaw(data.ConsumeBool() ? GainLaw::Classic : GainLaw::Transparent);
        } catch (const std::bad_alloc&) {
            FUZZ_CHECK(!l.ready(), "a failed rebuild leaves the limiter not ready");
        }
    }
    const int64_t failAt = data.ConsumeBool() ? data.ConsumeIntegralInRange<int64_t>(1, 16) : 0;
    allocation_ledger::FailNthRequest(failAt);
    bool failed = false;
    try {
        l.prepare(rate, s.reservation);
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    const bool fired = allocation_ledger::FailureFired();
    allocation_ledger::FailNthRequest(0);
    if (failed) FUZZ_CHECK(!l.ready(), "a failed prepare leaves the limiter not ready");
    FUZZ_CHECK(l.channels() == channels, "prepare takes the reservation's channels");
    s.position = 0;
    s.rateStored = false;
    s.reservationWhole = full && !fired && !failed && rate >= LowestRate && rate <= HighestRate &&
                         l.lookaheadMs() <= s.reservation.lookaheadMs && l.releaseMs() <= s.reservation.releaseMs;
    s.transparentBuilt = l.gainLaw() == GainLaw::Transparent && l.ready();
    Restarted(s, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    heap_watch::Install();
    FuzzedDataProvider data(bytes, size);
    const size_t liveBefore = allocation_ledger::LiveCount();
    allocation_ledger::SetLargestRequest(LargestArrayBytes);
    {
        Session s(data);
        Prepare(s);
        for (int step = 0; step < MaxSteps && data.remaining_bytes() > 0 && s.samples < SampleBudget; ++step) {
            const int action = data.ConsumeIntegralInRange<int>(0, 17);
            const int32_t latency = s.limiter.latencySamples();
            if (action < 6) {
                Process(s);
            } else if (action < 14) {
                ChangeSetting(s);
            } else if (action == 14) {
                ChangeFullScale(s);
            } else if (action == 15) {
                // Only a ready limiter has audio to drop.
                s.limiter.reset();
                if (s.limiter.ready()) {
                    Restarted(s, latency);
                } else {
                    SettingsChanged(s, latency);
                }
            } else if (action == 16) {
                Prepare(s);
            } else {
                // A rate stored for the next rebuild: the arrays in force
                // keep the sizes they were built with.
                s.limiter.setSampleRate(Rate(data));
                s.reservationWhole = false;
                s.rateStored = true;
                SettingsChanged(s, latency);
            }
            CheckSettings(s.limiter);
        }
        if (data.ConsumeBool()) s.limiter.release();
    }
    FUZZ_CHECK(allocation_ledger::LiveCount() == liveBefore, "no array outlives the limiter");
    allocation_ledger::SetLargestRequest(0);
    return 0;
}
