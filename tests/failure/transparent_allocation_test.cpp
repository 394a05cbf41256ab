// The transparent gain law's arrays: built with the queue when the law is
// chosen, never while streaming, and a failure to build them leaves the
// limiter not ready (writing silence) until a later build succeeds.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "core/limiter.h"
#include "tests/failure/allocation_ledger.h"

namespace failure_tests {
namespace {

using limiter_core::GainLaw;
using limiter_core::Limiter;

constexpr int32_t Rate = 48000;
constexpr double Loud = 3.0; // well over the default threshold

std::vector<double> Stream(Limiter& l, double level, int32_t n) {
    std::vector<double> in(static_cast<size_t>(n), level), out(static_cast<size_t>(n), 1.0);
    const double* ip[] = {in.data()};
    double* op[] = {out.data()};
    l.process(ip, op, n);
    return out;
}

TEST(TransparentLawArrays, StreamingAndChangingSettingsWithinTheReservationAllocateNothing) {
    Limiter l;
    l.setSampleRate(Rate);
    l.setGainLaw(GainLaw::Transparent);
    l.prepare(Rate, limiter_core::FullReservation(1));
    const int64_t before = allocation_ledger::RequestCount();
    for (int i = 0; i < 20; ++i) Stream(l, i % 3 == 0 ? Loud : 0.1, 777);
    l.setLookaheadMs(BoundsOf(limiter_core::Setting::Lookahead).maximum);
    l.setReleaseMs(BoundsOf(limiter_core::Setting::Release).maximum);
    Stream(l, Loud, 5000);
    EXPECT_EQ(allocation_ledger::RequestCount(), before);
}

TEST(TransparentLawArrays, AFailedBuildLeavesTheLimiterSilentAndRecoverable) {
    // Every request of choosing the law on a prepared limiter fails in
    // turn: the limiter is then not ready and writes silence; the next
    // choice of the law builds whole again.
    for (int64_t k = 1;; ++k) {
        SCOPED_TRACE(k);
        Limiter l;
        l.setSampleRate(Rate);
        l.prepare(Rate, {});
        const size_t live = allocation_ledger::LiveCount();
        allocation_ledger::FailNthRequest(k);
        bool threw = false;
        try {
            l.setGainLaw(GainLaw::Transparent);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        const bool fired = allocation_ledger::FailureFired();
        allocation_ledger::FailNthRequest(0);
        EXPECT_EQ(threw, fired);
        if (!fired) {
            EXPECT_TRUE(l.ready());
            break;
        }
        EXPECT_FALSE(l.ready());
        for (double v : Stream(l, Loud, 500)) ASSERT_EQ(v, 0.0);
        l.setLookaheadMs(DefaultOf(limiter_core::Setting::Lookahead) +
                         1.0); // rebuilds the queue, the law's arrays with it
        EXPECT_TRUE(l.ready());
        EXPECT_NE(Stream(l, 0.1, 2000).back(), 0.0);
        l.release();
        EXPECT_LT(allocation_ledger::LiveCount(), live);
    }
}

} // namespace
} // namespace failure_tests
