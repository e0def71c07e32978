// The virtual clock: time passes only when every participant waits, always to
// the earliest deadline, and the tick wraps like the system's.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "platform/VirtualClock.h"

namespace {

// A participating thread, started the way the system starts its threads.
// Its end is awaited on the clock, so that time can pass for it meanwhile.
class ParticipantThread {
public:
    // The thread is registered with the clock through AddThread before std::thread starts it. The
    // clock therefore counts it as running from the outset, and cannot move time forward in the
    // gap before its body begins.
    template <typename Body>
    explicit ParticipantThread(Body body) {
        platform::CurrentClock().AddThread();
        m_thread = std::thread([this, body] {
            // This is declared before the body, so it is destroyed at the lambda's end, after
            // m_done.Set(). The thread leaves the clock only once its work and its signal are
            // done.
            const platform::ClockThreadExit exit;
            body();
            m_done.Set();
        });
    }
    ~ParticipantThread() {
        // The destructor waits on m_done before joining, so the clock sees this thread as waiting
        // and other participants' deadlines can still come due while it blocks. By the time join
        // runs, the thread has already finished its body.
        m_done.Wait();
        m_thread.join();
    }

private:
    platform::Event m_done;
    std::thread m_thread;
};

TEST(VirtualClockTest, SleepCostsExactlyItsTime) {
    platform::ScopedVirtualClock clock(5000);
    platform::Sleep(300);
    EXPECT_EQ(clock->ElapsedMs(), 300u);
    EXPECT_EQ(platform::GetTickCount(), 5300u);
}

TEST(VirtualClockTest, TickWrapsFromMaximumToZero) {
    // The clock starts 10 ticks below the maximum. A 25 ms sleep passes the maximum after 10 ms
    // and lands at 15. The unsigned difference 15 - (2^32 - 10) wraps to 25.
    platform::ScopedVirtualClock clock(0xFFFFFFFFu - 9);
    const uint32_t start = platform::GetTickCount();
    platform::Sleep(25);
    const uint32_t now = platform::GetTickCount();
    EXPECT_EQ(now, 15u);
    EXPECT_EQ(static_cast<uint32_t>(now - start), 25u);
    EXPECT_EQ(clock->ElapsedMs(), 25u);
}

TEST(VirtualClockTest, TimeStandsStillWhileAParticipantRuns) {
    platform::ScopedVirtualClock clock;
    std::atomic<bool> sawTimePass{false};
    std::atomic<uint64_t> wokeAt{0};
    {
        ParticipantThread runner([&] {
            // Busy without waiting: the main thread's sleep must not end meanwhile.
            for (int i = 0; i < 20000; ++i) {
                // The runner never waits inside this loop, so the main thread's Sleep(100) cannot
                // end while the loop runs. Any nonzero reading here would show the clock advancing
                // past a running participant.
                if (clock->ElapsedMs() != 0) sawTimePass = true;
                std::this_thread::yield();
            }
            platform::Sleep(1000);
            wokeAt = clock->ElapsedMs();
        });
        // Both sleeps start at elapsed 0, with deadlines at 100 and 1000. The main thread wakes at
        // 100. Its wait in runner's destructor then lets time reach 1000 for the runner.
        platform::Sleep(100);
        EXPECT_EQ(clock->ElapsedMs(), 100u);
    }
    EXPECT_FALSE(sawTimePass);
    EXPECT_EQ(wokeAt.load(), 1000u);
}

TEST(VirtualClockTest, EarliestDeadlineWakesFirst) {
    platform::ScopedVirtualClock clock;
    std::mutex orderLock;
    std::vector<int> order;
    auto record = [&](int who) {
        std::lock_guard<std::mutex> lock(orderLock);
        order.push_back(who);
    };
    {
        ParticipantThread late([&] {
            platform::Sleep(700);
            record(700);
        });
        ParticipantThread early([&] {
            platform::Sleep(200);
            record(200);
        });
        // From 0, the deadlines are 200, 450 and 700, and each wakes in that order. The
        // destructors wait for both threads, which ends the clock at the last deadline.
        platform::Sleep(450);
        record(450);
    }
    EXPECT_EQ(order, (std::vector<int>{200, 450, 700}));
    EXPECT_EQ(clock->ElapsedMs(), 700u);
}

TEST(VirtualClockTest, ConditionMetBeforeDeadlineEndsTheWaitAtThatTime) {
    platform::ScopedVirtualClock clock;
    platform::Event event;
    bool signalled = false;
    {
        ParticipantThread setter([&] {
            platform::Sleep(120);
            event.Set();
        });
        // The limit is 5000, but the setter signals at 120. The wait returns true at that time
        // instead of running on to the limit.
        signalled = event.Wait(5000);
        EXPECT_EQ(clock->ElapsedMs(), 120u);
    }
    EXPECT_TRUE(signalled);
}

TEST(VirtualClockTest, AThreadThatEndsNoLongerHoldsTimeBack) {
    platform::ScopedVirtualClock clock;
    std::atomic<bool> release{false};
    // quitter is a participant that never waits, so the main thread's Sleep(50) can end only after
    // quitter ends.
    ParticipantThread quitter([&] {
        while (!release) std::this_thread::yield();  // runs, never waits, then ends
    });
    // releaser is not registered with the clock, so it runs regardless of the clock. It is what
    // lets quitter finish.
    std::thread releaser([&] { release = true; });  // not a participant
    platform::Sleep(50);
    releaser.join();
    EXPECT_EQ(clock->ElapsedMs(), 50u);
}

TEST(VirtualClockTest, LocalTimeFollowsElapsedSecondsAcrossMidnightAtItsFixedOffset) {
    platform::ScopedVirtualClock clock;
    // 23:59:58 plus 2.5 s is 00:00:00.5 on the next day. Whole seconds read 0, and the year, month
    // and day roll over while the -330 minute offset is kept.
    clock->SetLocalTime(platform::LocalTime{2026, 12, 31, 23, 59, 58, -330});
    platform::Sleep(2500);
    const platform::LocalTime now = platform::CurrentClock().GetLocalTime();
    EXPECT_EQ(now.year, 2027);
    EXPECT_EQ(now.month, 1);
    EXPECT_EQ(now.day, 1);
    EXPECT_EQ(now.hour, 0);
    EXPECT_EQ(now.minute, 0);
    EXPECT_EQ(now.second, 0);
    EXPECT_EQ(now.utcOffsetMinutes, -330);
}

TEST(VirtualClockDeathTest, EveryThreadWaitingWithoutLimitAborts) {
    // The threadsafe style runs the death statement in a freshly started copy of the test binary,
    // rather than a plain fork, which matters because this binary starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The only participant waits without a limit, so no deadline exists for time to reach. The
    // clock is expected to abort with a message containing "deadlock".
    EXPECT_DEATH(
        {
            platform::ScopedVirtualClock clock;
            platform::Event never;
            never.Wait();
        },
        "deadlock");
}

}  // namespace
