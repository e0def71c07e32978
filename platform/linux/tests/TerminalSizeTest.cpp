// The size of the terminal behind standard output on Linux: standard output
// is pointed at a pseudo-terminal of the test's own, whose size the test sets.
// The size is asked of the terminal again after SIGWINCH only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/Terminal.h"

namespace {

void SetSize(int terminal, int columns, int rows) {
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(ioctl(terminal, TIOCSWINSZ, &size), 0);
}

TEST(TerminalSizeTest, IsAskedOfTheTerminalAgainAfterItSaidItChangedOnly) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    SetSize(master, 100, 30);

    std::cout.flush();
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(terminal, STDOUT_FILENO), STDOUT_FILENO);
    // Nothing is written to standard output until it is restored.
    platform::StandardOutputSize();  // installs the handler
    raise(SIGWINCH);
    const bool isTerminal = platform::StandardOutputIsTerminal();
    const platform::TerminalSize first = platform::StandardOutputSize();
    SetSize(master, 120, 40);
    const platform::TerminalSize unsaid = platform::StandardOutputSize();
    raise(SIGWINCH);
    const platform::TerminalSize said = platform::StandardOutputSize();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    raise(SIGWINCH);  // the next caller asks its own standard output
    close(terminal);
    close(master);

    EXPECT_TRUE(isTerminal);
    EXPECT_EQ(first, (platform::TerminalSize{100, 30}));
    EXPECT_EQ(unsaid, (platform::TerminalSize{100, 30})) << "asked again without a change said";
    EXPECT_EQ(said, (platform::TerminalSize{120, 40}));
}

TEST(TerminalSizeTest, IsZeroWhereStandardOutputIsNoTerminal) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::cout.flush();
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_EQ(dup2(pipeEnds[1], STDOUT_FILENO), STDOUT_FILENO);
    platform::StandardOutputSize();
    raise(SIGWINCH);
    const platform::TerminalSize size = platform::StandardOutputSize();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    raise(SIGWINCH);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    EXPECT_EQ(size, platform::TerminalSize{});
}

}  // namespace
