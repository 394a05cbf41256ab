// process() allocates nothing: not while streaming, not while every
// parameter moves within its bounds and past them, not while it takes a
// state loaded while active, in any block length up to the activated most,
// in float and double.
#include <gtest/gtest.h>

#include <cmath>

#include "clap_plugin/tests/reference.h"
#include "lv2/tests/allocation_watch.h"

namespace clap_tests {
namespace {

using test_host::Change;

// A value that sweeps a parameter's range and a little past both ends
// over the calls, with a NaN now and then.
double Sweep(const clap_limiter::Parameter& p, int call, int steps) {
    const int k = call % (steps + 3);
    if (k == steps + 2) return NAN;
    const double span = p.maximum() - p.minimum();
    return p.minimum() - 0.1 * span + 1.2 * span * k / (steps + 1);
}

template <typename Sample>
long CallsWhileProcessing(const char* id, double rate, uint32_t frames) {
    auto instance = NewInstance(id);
    EXPECT_TRUE(instance->activate(rate, frames));
    const size_t channels = static_cast<size_t>(instance->channels());
    const Channels material = Material(static_cast<int>(channels), static_cast<int>(rate), 0.05);
    std::vector<std::vector<Sample>> audio(channels, std::vector<Sample>(frames));
    std::vector<Sample*> io(channels);
    for (size_t c = 0; c < channels; ++c) {
        for (uint32_t i = 0; i < frames; ++i) audio[c][i] = material[c][i % material[c].size()];
        io[c] = audio[c].data();
    }
    auto other = NewInstance(id);
    other->flush({At(0, clap_limiter::Setting::Lookahead, 19), At(0, clap_limiter::Setting::Mode, 1)});
    const std::vector<uint8_t> state = other->save();
    long calls = 0;
    for (int call = 0; call < 48; ++call) {
        std::vector<Change> changes;
        int step = 3;
        for (const clap_limiter::Parameter& p : clap_limiter::Parameters)
            changes.push_back(Change{frames > 1 ? static_cast<uint32_t>((call * 7 + step) % frames) : 0, IdOf(p),
                                     Sweep(p, call, step++)});
        std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.time < b.time; });
        if (call % 16 == 5) {
            EXPECT_TRUE(instance->load(state));
        }
        // Lists are made first; the watch covers the plug-in's calls alone.
        const test_host::InputEvents events(changes), none({});
        std::vector<Change> sent;
        test_host::OutputEvents back(&sent);
        allocation_watch::Start();
        instance->process<Sample>(io.data(), io.data(), frames, events, back);
        instance->process<Sample>(io.data(), io.data(), 0, none, back);
        calls += allocation_watch::Stop();
    }
    return calls;
}

TEST(ClapAllocation, ProcessAllocatesNothingWhileParametersMove) {
    for (const char* id : {MonoId, StereoId})
        for (double rate : {8000.0, 48000.0, 768000.0})
            for (uint32_t frames : {1u, 32u, 512u, 4096u}) {
                SCOPED_TRACE(std::string(id) + " at " + std::to_string(rate) + " Hz, blocks of " +
                             std::to_string(frames));
                EXPECT_EQ(CallsWhileProcessing<float>(id, rate, frames), 0);
                EXPECT_EQ(CallsWhileProcessing<double>(id, rate, frames), 0);
            }
}

} // namespace
} // namespace clap_tests
