// The stop source on Linux: the stop signals go to the handler while
// intercepted and have their usual effect otherwise. The signals are sent to
// the whole process (kill), as a terminal or `kill` does.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/StopSource.h"
#include "platform/linux/tests/ScopedStopSignalsBlocked.h"

namespace {

TEST(StopSourceTest, InterceptedSignalsGoToTheHandlerEvenWhenTheyArriveJustBeforeTheEnd) {
    ScopedStopSignalsBlocked blocked;
    std::vector<int> seen;
    platform::StopSource watcher;
    ASSERT_TRUE(watcher.Active());
    watcher.Intercept([&seen](int signal) { seen.push_back(signal); });
    kill(getpid(), SIGHUP);
    EXPECT_EQ(watcher.StopIntercepting(), 1);
    EXPECT_EQ(seen, std::vector<int>{SIGHUP});
    EXPECT_EQ(watcher.StopIntercepting(), 0);
}

TEST(StopSourceTest, SignalIgnoredAtTheStartStaysIgnored) {
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &previous);
    {
        platform::StopSource watcher;
        watcher.Intercept([](int) { ADD_FAILURE() << "an ignored signal reached the handler"; });
        kill(getpid(), SIGHUP);
        EXPECT_EQ(watcher.StopIntercepting(), 0);
    }
    sigaction(SIGHUP, &previous, nullptr);
}

TEST(StopSourceDeathTest, OutsideInterceptionASignalEndsTheProgramAsUsual) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::StopSource watcher;
            watcher.Intercept([](int) {});
            watcher.StopIntercepting();
            kill(getpid(), SIGTERM);
            for (;;) pause();  // the watching thread ends the program
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

TEST(StopSourceTest, SigpipeIsIgnoredWhileTheWatcherLives) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    {
        platform::StopSource watcher;
        const char byte = 'x';
        EXPECT_EQ(write(fds[1], &byte, 1), -1);  // EPIPE, not the end of the program
        EXPECT_EQ(errno, EPIPE);
    }
    close(fds[1]);
    struct sigaction after {};
    sigaction(SIGPIPE, nullptr, &after);
    EXPECT_NE(after.sa_handler, SIG_IGN);
}

}  // namespace
