// The wait for a line or a stop: each of the three ends it, and a line is
// taken off the input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "platform/LineOrStop.h"

namespace {

class Pipe {
public:
    Pipe() { EXPECT_EQ(pipe(m_fds), 0); }
    ~Pipe() {
        CloseWriteEnd();
        close(m_fds[0]);
    }
    platform::InputHandle Input() const { return platform::InputHandle{m_fds[0]}; }
    void Write(const char* text, size_t size) { EXPECT_EQ(write(m_fds[1], text, size), static_cast<ssize_t>(size)); }
    void CloseWriteEnd() {
        if (m_fds[1] >= 0) close(m_fds[1]);
        m_fds[1] = -1;
    }
    // True when a byte is waiting on the read end.
    bool HasInput() const {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(m_fds[0], &set);
        timeval none{};
        return select(m_fds[0] + 1, &set, nullptr, nullptr, &none) > 0;
    }

private:
    int m_fds[2] = {-1, -1};
};

TEST(LineOrStopTest, ALineEndsTheWaitAndIsTakenOffTheInput) {
    Pipe input;
    platform::StopRequest stop;
    input.Write("\n", 1);
    platform::WaitForLineOrStop(input.Input(), &stop);
    EXPECT_FALSE(input.HasInput());
}

TEST(LineOrStopTest, TheEndOfTheInputEndsTheWait) {
    Pipe input;
    input.CloseWriteEnd();
    platform::WaitForLineOrStop(input.Input(), nullptr);  // a wait that never ends fails by the test's time-out
    char byte = 0;
    EXPECT_EQ(read(static_cast<int>(input.Input().native), &byte, 1), 0) << "still at its end";
}

TEST(LineOrStopTest, AStopFromAnotherThreadEndsTheWaitAndLeavesTheInput) {
    Pipe input;
    platform::StopRequest stop;
    std::thread raiser([&stop] { stop.Raise(); });
    platform::WaitForLineOrStop(input.Input(), &stop);
    raiser.join();
    input.Write("x", 1);
    EXPECT_TRUE(input.HasInput());
}

}  // namespace
