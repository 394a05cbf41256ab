// Allocation failure in Start and in each rebuild while running, injected
// through the test-only array allocator: every k-th request in turn fails,
// until the call completes without a failure.
//
// After a failed Start, running is false and every array is absent or
// whole. After a failed rebuild the new value is stored, no confirmation
// goes out, and every array the rebuild replaces is absent or a live block
// at the sizes now current (the ledger shows a field left pointing at a
// released block as not live). Either way the next Process writes silence, and Stop,
// a new Start and destruction behave, leaking nothing.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "effect/host_boundary.h"
#include "tests/common/engine_probe.h"
#include "effect_module/parameters.h"
#include "tests/failure/allocation_ledger.h"
#include "tests/failure/engine_host.h"

namespace failure_tests {
namespace {

struct ArrayView {
    const char* name;
    const void* block;
    int64_t bytes; // what the sizes current now give
};

std::vector<ArrayView> ArraysOf(PlugIn& p) {
    constexpr int64_t d = sizeof(double);
    const int64_t ramp = d * (EngineProbe(p).releaseLength() > 1 ? EngineProbe(p).releaseLength() : 1);
    return {
        {"inputBlock", EngineProbe(p).inputBlock(), d * EngineProbe(p).blockLength()},
        {"outputBlock", EngineProbe(p).outputBlock(), d * EngineProbe(p).blockLength()},
        {"previousBlock", EngineProbe(p).previousBlock(), d * EngineProbe(p).blockLength()},
        {"overlapTail", EngineProbe(p).overlapTail(), d * EngineProbe(p).blockLength()},
        {"window", EngineProbe(p).window(), d * EngineProbe(p).frameLength()},
        {"frameQueue", EngineProbe(p).frameQueue(), d * EngineProbe(p).lookaheadFrames() * EngineProbe(p).frameLength()},
        {"frameReduced", EngineProbe(p).frameReducedArray(), int64_t{sizeof(int32_t)} * EngineProbe(p).lookaheadFrames()},
        {"releaseRamp", EngineProbe(p).releaseRamp(), ramp},
        {"releaseRampComplement", EngineProbe(p).releaseRampComplement(), ramp},
    };
}

void ExpectEveryArrayAbsentOrWhole(PlugIn& p) {
    for (const ArrayView& a : ArraysOf(p))
        if (a.block != nullptr) {
            EXPECT_EQ(allocation_ledger::SizeOf(a.block), a.bytes) << a.name;
        }
}

// Runs body with the k-th array request failing. Returns whether that
// failure fired; checks that it reached the caller exactly where the host
// boundary lets it.
template <typename Body>
bool WithRequestFailing(int64_t k, Body&& body) {
    allocation_ledger::FailNthRequest(k);
    bool threw = false;
    try {
        body();
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    const bool fired = allocation_ledger::FailureFired();
    allocation_ledger::FailNthRequest(0);
    EXPECT_EQ(threw, fired && AllocationFailureReachesHost);
    return fired;
}

constexpr int32_t Block = 96; // blockLength at 48000 Hz and 2 ms
constexpr double Loud = 40000.0; // over the default threshold in the 16-bit scale

void ExpectSilence(const Float64Call& call) {
    EXPECT_EQ(call.result, 1);
    for (double v : call.output) ASSERT_EQ(v, 0.0);
}

// A stream after recovery: a quiet constant goes through at unity once the
// queue has filled ((lookaheadFrames + 1) blocks) and any release that the
// loud audio before left in progress has ended.
void ExpectAudioFlows(PlugIn& p) {
    ASSERT_TRUE(EngineProbe(p).ready());
    const int32_t calls = (EngineProbe(p).releaseLength() + (EngineProbe(p).lookaheadFrames() + 3) * EngineProbe(p).blockLength()) / Block + 2;
    Float64Call call;
    for (int i = 0; i < calls; ++i) call = ProcessFloat64(p, std::vector<double>(Block, 1000.0));
    EXPECT_EQ(call.result, 1);
    EXPECT_NEAR(call.output[Block / 2], 1000.0, 1e-9);
}

class StartFailure : public ::testing::TestWithParam<bool> {};

TEST_P(StartFailure, LeavesTheInstanceStoppedAndRecoverable) {
    const bool afterCompletedStart = GetParam();
    int64_t k = 1;
    for (;; ++k) {
        SCOPED_TRACE(k);
        EngineHost host;
        host.blockSize = Block;
        const size_t live = allocation_ledger::LiveCount();
        PlugIn* p = host.NewInstance();
        if (afterCompletedStart) p->Start();

        if (!WithRequestFailing(k, [&] { p->Start(); })) {
            EXPECT_TRUE(EngineProbe(*p).running());
            ExpectEveryArrayAbsentOrWhole(*p);
            DestroyInstance(p);
            break;
        }
        EXPECT_FALSE(EngineProbe(*p).running());
        EXPECT_FALSE(EngineProbe(*p).ready());
        ExpectEveryArrayAbsentOrWhole(*p);
        ExpectSilence(ProcessFloat64(*p, std::vector<double>(Block, Loud)));

        p->Stop();
        EXPECT_EQ(allocation_ledger::LiveCount(), live) << "Stop releases what the failed Start built";
        p->Start();
        EXPECT_TRUE(EngineProbe(*p).running());
        ExpectEveryArrayAbsentOrWhole(*p);
        ExpectAudioFlows(*p);
        DestroyInstance(p);
        EXPECT_EQ(allocation_ledger::LiveCount(), live);
    }
    EXPECT_EQ(k, 12) << "Start builds eleven arrays, the channel list among them";
}

INSTANTIATE_TEST_SUITE_P(FreshOrRestarted, StartFailure, ::testing::Bool());

// A failed Start is also released by destruction alone.
TEST(StartFailureCleanUp, DestructionReleasesAHalfBuiltStart) {
    for (int64_t k = 1; k <= 11; ++k) {
        EngineHost host;
        const size_t live = allocation_ledger::LiveCount();
        PlugIn* p = host.NewInstance();
        EXPECT_TRUE(WithRequestFailing(k, [&] { p->Start(); })) << k;
        DestroyInstance(p);
        EXPECT_EQ(allocation_ledger::LiveCount(), live) << k;
    }
}

struct Rebuild {
    const char* name;
    int32_t index;
    double value;      // differs from the default, so the change acts
    double laterValue; // a second change that rebuilds again
    std::vector<const char*> replaced;
    int64_t requests; // array requests of a rebuild that completes
};

void PrintTo(const Rebuild& r, std::ostream* os) { *os << r.name; }

class RebuildFailure : public ::testing::TestWithParam<Rebuild> {};

bool Contains(const std::vector<const char*>& names, const char* name) {
    for (const char* n : names)
        if (std::string(n) == name) return true;
    return false;
}

TEST_P(RebuildFailure, StoresTheValueAndSendsNoConfirmation) {
    const Rebuild& rebuild = GetParam();
    int64_t k = 1;
    for (;; ++k) {
        SCOPED_TRACE(k);
        EngineHost host;
        host.blockSize = Block;
        const size_t live = allocation_ledger::LiveCount();
        PlugIn* p = host.NewInstance();
        p->Start();
        for (int i = 0; i < 3; ++i) ProcessFloat64(*p, std::vector<double>(Block, Loud));
        std::vector<uint64_t> serialsBefore;
        for (const ArrayView& a : ArraysOf(*p)) serialsBefore.push_back(allocation_ledger::SerialOf(a.block));
        host.messages.clear();

        double value = rebuild.value;
        const bool fired = WithRequestFailing(k, [&] { p->SetParameter(rebuild.index, &value, 0); });
        double stored = 0.0;
        p->GetParameter(rebuild.index, &stored);
        EXPECT_EQ(stored, rebuild.value);
        EXPECT_TRUE(EngineProbe(*p).running());
        if (!fired) {
            EXPECT_EQ(host.CountOf(MsgParameterChanged), 1);
            ExpectEveryArrayAbsentOrWhole(*p);
            ExpectAudioFlows(*p);
            DestroyInstance(p);
            break;
        }
        EXPECT_EQ(host.CountOf(MsgParameterChanged), 0);
        EXPECT_FALSE(EngineProbe(*p).ready());
        const std::vector<ArrayView> after = ArraysOf(*p);
        for (size_t i = 0; i < after.size(); ++i) {
            const ArrayView& a = after[i];
            if (Contains(rebuild.replaced, a.name)) {
                // Absent (released before the failure, or not rebuilt yet),
                // the old block (not yet released when the failure came), or
                // built anew: a live block at the sizes now current.
                if (a.block == nullptr) continue;
                EXPECT_EQ(allocation_ledger::SizeOf(a.block), a.bytes) << a.name;
            } else {
                EXPECT_EQ(allocation_ledger::SerialOf(a.block), serialsBefore[i]) << a.name << " is not touched";
            }
        }
        ExpectSilence(ProcessFloat64(*p, std::vector<double>(Block, Loud)));

        // The next change of the same value rebuilds whole again.
        value = rebuild.laterValue;
        p->SetParameter(rebuild.index, &value, 0);
        EXPECT_EQ(host.CountOf(MsgParameterChanged), 1);
        ExpectEveryArrayAbsentOrWhole(*p);
        ExpectAudioFlows(*p);

        p->Stop();
        EXPECT_EQ(allocation_ledger::LiveCount(), live);
        p->Start();
        ExpectAudioFlows(*p);
        DestroyInstance(p);
        EXPECT_EQ(allocation_ledger::LiveCount(), live);
    }
    EXPECT_EQ(k, rebuild.requests + 1);
}

const std::vector<const char*> BlockSized = {"inputBlock", "outputBlock", "previousBlock",
                                             "overlapTail", "window", "frameQueue", "frameReduced"};

INSTANTIATE_TEST_SUITE_P(
    WhileRunning, RebuildFailure,
    ::testing::Values(// The flags, their gains and the queue.
                      Rebuild{"Lookahead", ParamLookahead, 10.0, 15.0, {"frameReduced", "frameQueue"}, 3},
                      Rebuild{"Release", ParamRelease, 150.0, 60.0, {"releaseRamp", "releaseRampComplement"}, 2},
                      // The six block-sized arrays, then the queue group.
                      Rebuild{"BlockTime", ParamBlockTime, 2.5, 3.0, BlockSized, 8}),
    [](const ::testing::TestParamInfo<Rebuild>& info) { return std::string(info.param.name); });

} // namespace
} // namespace failure_tests
