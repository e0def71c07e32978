// How a person stops the program on Linux: a Ctrl+C only where the program
// has a controlling terminal, runs in its foreground and does not ignore
// SIGINT; otherwise SIGTERM, unless that is ignored too. Each case runs in a
// child process of its own session, set up the way a shell, a service or
// nohup would start it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Terminal.h"

namespace {

enum class Setting { NoTerminal, Foreground, Background };

struct StopWayCase {
    const char* name;
    Setting setting;
    bool ignoreInterrupt;
    bool ignoreTerminate;
    platform::StopWay expected;
};

// The way WayToStop answers in a child set up as `row` says; -1 when the
// child could not be set up.
int WayInChild(const StopWayCase& row, const char* terminalName) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // A session of its own: no controlling terminal yet.
        if (setsid() < 0) _exit(100);
        if (row.setting != Setting::NoTerminal) {
            // The first terminal a session leader opens becomes its controlling
            // terminal, with the leader's group in its foreground.
            const int terminal = open(terminalName, O_RDWR);
            if (terminal < 0) _exit(101);
            if (row.setting == Setting::Background) {
                // A group of its own beside the leader's, as a shell puts a job
                // started with `&` (the leader itself cannot leave its group).
                const pid_t job = fork();
                if (job < 0) _exit(102);
                if (job > 0) {
                    int status = 0;
                    if (waitpid(job, &status, 0) != job || !WIFEXITED(status)) _exit(103);
                    _exit(WEXITSTATUS(status));
                }
                if (setpgid(0, 0) < 0) _exit(104);
            }
        }
        // Whatever the test program was started with.
        signal(SIGINT, row.ignoreInterrupt ? SIG_IGN : SIG_DFL);
        signal(SIGTERM, row.ignoreTerminate ? SIG_IGN : SIG_DFL);
        _exit(static_cast<int>(platform::WayToStop()));
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class StopWayTest : public ::testing::TestWithParam<StopWayCase> {};

TEST_P(StopWayTest, NamesOnlyAStopThatReachesTheProgram) {
    const StopWayCase& row = GetParam();
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int way = WayInChild(row, ptsname(master));
    close(master);
    EXPECT_EQ(way, static_cast<int>(row.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StopWayTest,
    ::testing::Values(
        StopWayCase{"ForegroundOfItsTerminal", Setting::Foreground, false, false, platform::StopWay::CtrlC},
        StopWayCase{"ForegroundIgnoringSigint", Setting::Foreground, true, false, platform::StopWay::Signal},
        StopWayCase{"BackgroundJob", Setting::Background, false, false, platform::StopWay::Signal},
        StopWayCase{"NoTerminal", Setting::NoTerminal, false, false, platform::StopWay::Signal},
        StopWayCase{"NoTerminalIgnoringSigterm", Setting::NoTerminal, false, true, platform::StopWay::None},
        StopWayCase{"ForegroundIgnoringBoth", Setting::Foreground, true, true, platform::StopWay::None}),
    [](const ::testing::TestParamInfo<StopWayCase>& row) { return std::string(row.param.name); });

}  // namespace
