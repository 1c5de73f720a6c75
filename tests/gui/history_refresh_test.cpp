// Coalesced refreshes: debounce, minimum interval, single flight with a
// pending rerun, request tokens, and holding while the store changes.
#include <QTest>

#include <gtest/gtest.h>

#include "gui/history/coalesced_refresh.h"

using veltrano::CoalescedRefresh;
using veltrano::LatestOnly;

namespace {

// A refresh whose work never ends by itself: the test finishes it.
struct CoalescedRefreshTest : ::testing::Test {
    CoalescedRefresh refresh{120, 700};
    qint64 clock = 1'000'000;
    int runs = 0;
    std::optional<LatestOnly::Ticket> last_token;
    void SetUp() override {
        refresh.clock = [this] { return clock; };
        refresh.on_run = [this] {
            ++runs;
            if (auto token = refresh.begin()) last_token = token;
        };
    }
    // Fires the debounce timer now, as its end would.
    void fire() {
        ASSERT_TRUE(refresh.debounce_timer().isActive());
        refresh._on_debounce_timeout();
    }
    void settle() { QCoreApplication::processEvents(); }
};

TEST_F(CoalescedRefreshTest, BurstOfRequestsRunsOnceAfterTheLastOne) {
    // Real short timer: the burst happens before the event loop can fire it.
    CoalescedRefresh fast(5, 700);
    int fast_runs = 0;
    fast.on_run = [&] { ++fast_runs; };
    for (int i = 0; i < 4; ++i) fast.request();
    EXPECT_TRUE(QTest::qWaitFor([&] { return fast_runs > 0; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(fast_runs, 1);
    EXPECT_FALSE(fast.debounce_timer().isActive());
}

TEST_F(CoalescedRefreshTest, UnforcedRequestInsideTheIntervalWaitsForItsEndInsteadOfBeingLost) {
    refresh.request();
    fire();
    ASSERT_EQ(runs, 1);
    refresh.finish(*last_token, true);
    clock += 300;  // a second download finishes 300 ms later
    refresh.request();
    fire();
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(refresh.debounce_timer().isActive());
    EXPECT_EQ(refresh.debounce_timer().interval(), 400);  // the rest of the interval
    clock += 400;
    fire();
    EXPECT_EQ(runs, 2);
}

TEST_F(CoalescedRefreshTest, ForcedRequestIgnoresTheInterval) {
    refresh.request();
    fire();
    refresh.finish(*last_token, true);
    clock += 10;
    refresh.request();
    refresh.request(true);
    refresh.request();  // the force is kept until the timer ends
    fire();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(refresh.force_next());
}

TEST_F(CoalescedRefreshTest, FailedRefreshDoesNotStartTheInterval) {
    refresh.request();
    fire();
    refresh.finish(*last_token, false);
    EXPECT_EQ(refresh.last_success_ms(), 0);
    clock += 10;
    refresh.request();
    fire();
    EXPECT_EQ(runs, 2);
}

TEST_F(CoalescedRefreshTest, RunWhileInFlightIsRememberedOnceAndRunsAfter) {
    refresh.on_run();
    const LatestOnly::Ticket first = *last_token;
    refresh.on_run();
    refresh.on_run();
    EXPECT_TRUE(refresh.pending());
    EXPECT_TRUE(last_token->current());
    EXPECT_TRUE(refresh.finish(first, true));
    EXPECT_EQ(runs, 3);
    settle();
    EXPECT_EQ(runs, 4);  // exactly one rerun
    EXPECT_FALSE(first.current());
    EXPECT_FALSE(refresh.pending());
}

TEST_F(CoalescedRefreshTest, InvalidatedRunIsStaleAndHeldRunsWaitForTheRelease) {
    refresh.on_run();
    const LatestOnly::Ticket first = *last_token;
    refresh.invalidate();
    refresh.hold();
    EXPECT_FALSE(refresh.finish(first, true));
    EXPECT_EQ(refresh.last_success_ms(), 0);
    settle();
    EXPECT_EQ(runs, 1);  // held: the rerun waits
    refresh.on_run();    // a request meanwhile is only remembered
    EXPECT_FALSE(refresh.in_flight());
    refresh.release();
    settle();
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(refresh.in_flight());
    EXPECT_TRUE(refresh.finish(*last_token, true));
}

}  // namespace
