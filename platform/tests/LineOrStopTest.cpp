// The wait for a line or a stop: each of the three ends it, and a line is
// taken off the input.
#include <gtest/gtest.h>

#include <thread>

#include "platform/LineOrStop.h"
#include "platform/tests/InputPipe.h"

namespace {

TEST(LineOrStopTest, ALineEndsTheWaitAndIsTakenOffTheInput) {
    testing_support::InputPipe input;
    platform::StopRequest stop;
    input.Write("\n");
    platform::WaitForLineOrStop(input.ReadEnd(), &stop);
    EXPECT_FALSE(input.HasInput());
}

TEST(LineOrStopTest, TheEndOfTheInputEndsTheWait) {
    testing_support::InputPipe input;
    input.CloseWriteEnd();
    platform::WaitForLineOrStop(input.ReadEnd(), nullptr);  // a wait that never ends fails by the test's time-out
    EXPECT_TRUE(input.AtItsEnd()) << "still at its end";
}

TEST(LineOrStopTest, AStopFromAnotherThreadEndsTheWaitAndLeavesTheInput) {
    testing_support::InputPipe input;
    platform::StopRequest stop;
    std::thread raiser([&stop] { stop.Raise(); });
    platform::WaitForLineOrStop(input.ReadEnd(), &stop);
    raiser.join();
    input.Write("x");
    EXPECT_TRUE(input.HasInput());
}

}  // namespace
