// platform::Event: manual reset, unsignalled at creation, waits bounded by the
// (virtual) clock.
#include <gtest/gtest.h>

#include <thread>

#include "platform/Event.h"
#include "platform/VirtualClock.h"

namespace {

// Under a virtual clock a wait that times out costs no real time, and the clock advances by
// exactly its 300 ms bound.
TEST(EventTest, StartsUnsignalledAndTimesOutAfterItsBound) {
    platform::ScopedVirtualClock clock;
    platform::Event event;
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(300));
    EXPECT_EQ(clock->ElapsedMs(), 300u);
}

// A set event makes each wait return true at once, leaving elapsed time at 0, and it stays set
// until Reset.
TEST(EventTest, StaysSetThroughWaitsUntilReset) {
    platform::ScopedVirtualClock clock;
    platform::Event event;
    event.Set();
    EXPECT_TRUE(event.Wait(300));
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.IsSet());
    EXPECT_EQ(clock->ElapsedMs(), 0u);
    event.Reset();
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(0));
}

// The setter is added to the clock before its thread starts. The infinite wait ends once the
// setter's 40 ms sleep is over and it sets the event, so exactly 40 ms have elapsed.
TEST(EventTest, SetFromAnotherThreadWakesTheWaiter) {
    platform::ScopedVirtualClock clock;
    platform::Event event;
    platform::CurrentClock().AddThread();
    std::thread setter([&] {
        const platform::ClockThreadExit exit;
        platform::Sleep(40);
        event.Set();
    });
    EXPECT_TRUE(event.Wait(platform::kInfinite));
    EXPECT_EQ(clock->ElapsedMs(), 40u);
    setter.join();
}

// Without a virtual clock only waits that return at once are used, so the test never sleeps.
TEST(EventTest, WorksOnTheRealClockWithoutWaiting) {
    platform::Event event;
    event.Set();
    EXPECT_TRUE(event.Wait(1000));  // already set: returns at once
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

}  // namespace
