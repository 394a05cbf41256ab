/*
 * Provides the fixtures that the tests share: the loaded plug-in library, new instances and
 * parameter changes, and a reference render made by the core alone. CoreRender sets the defaults,
 * then the initial values, prepares the core and only then reads its latency. It processes in
 * pieces cut at the automation times and drops the first latency samples, so output lines up with
 * input.
 */
#include "clap_plugin/tests/reference.h"

#include <gtest/gtest.h>

#include "core/limiter.h"

#ifndef LIMITER_CLAP_PATH
#error "LIMITER_CLAP_PATH: the build names the .clap under test"
#endif

namespace clap_tests {
namespace {

// An unknown id fails the test and returns from this function only; the caller carries on without
// the change.
void Apply(limiter_core::Limiter& core, const test_host::Change& change) {
    const std::optional<int32_t> index = clap_limiter::IndexOf(change.id);
    ASSERT_TRUE(index.has_value()) << change.id;
    clap_limiter::Set(core, clap_limiter::Parameters[*index], change.value);
}

} // namespace

const test_host::Library& Plugins() {
    static const std::unique_ptr<test_host::Library> library = [] {
        std::string error;
        auto opened = test_host::Library::Open(LIMITER_CLAP_PATH, &error);
        if (opened == nullptr) ADD_FAILURE() << error;
        return opened;
    }();
    // A reference cannot be null, so without a library the program has to stop here.
    if (library == nullptr) std::abort();
    return *library;
}

std::unique_ptr<test_host::Instance> NewInstance(const std::string& id) {
    auto instance = test_host::Instance::Create(Plugins(), id);
    EXPECT_NE(instance, nullptr) << id;
    return instance;
}

test_host::Change At(uint32_t time, clap_limiter::Setting setting, double value) {
    return test_host::Change{time, IdOf(setting), value};
}

Channels CoreRender(int rate, const std::vector<test_host::Change>& initial, const Channels& input,
                    const std::vector<test_host::Change>& automation) {
    const int32_t channels = static_cast<int32_t>(input.size());
    limiter_core::Limiter core;
    core.setFullScale(1.0);
    // A fresh instance holds the table's defaults, the transparent law among them.
    for (const clap_limiter::Parameter& p : clap_limiter::Parameters) clap_limiter::Set(core, p, p.defaultValue());
    for (const test_host::Change& c : initial) Apply(core, c);
    core.prepare(rate, limiter_core::FullReservation(channels));
    const size_t frames = input[0].size();
    // Read once, before automation starts. A later lookahead change does not move the alignment.
    const size_t latency = static_cast<size_t>(core.latencySamples());
    // The extra zeros push the last input samples out through the delay.
    const size_t total = frames + latency;
    std::vector<std::vector<double>> buffer(input.size(), std::vector<double>(total, 0.0));
    for (size_t c = 0; c < input.size(); ++c) std::copy(input[c].begin(), input[c].end(), buffer[c].begin());
    std::vector<double*> pointers(input.size());
    size_t at = 0, next = 0;
    while (at < total) {
        while (next < automation.size() && automation[next].time <= at) Apply(core, automation[next++]);
        // Changes due at or before `at` are already applied, so `until` lies beyond it and each
        // piece makes progress. With 48500 samples in total and changes at 1001 and 5003, the
        // pieces start at 0, 1001 and 5003. Changes at or after the total are never applied.
        const size_t until = next < automation.size() && automation[next].time < total ? automation[next].time : total;
        for (size_t c = 0; c < input.size(); ++c) pointers[c] = buffer[c].data() + at;
        core.process(pointers.data(), pointers.data(), static_cast<int32_t>(until - at));
        at = until;
    }
    Channels out(input.size());
    for (size_t c = 0; c < input.size(); ++c)
        for (size_t i = latency; i < total; ++i) out[c].push_back(static_cast<float>(buffer[c][i]));
    return out;
}

} // namespace clap_tests
