// The sleep guard around an update pass: in-process, on the virtual clock
// with the simulated bus.
#include <gtest/gtest.h>

#include <string>

#include "app/cli/tests/CliRun.h"
#include "app/cli/tests/SafePassFixture.h"

namespace {

class SafePassTest : public SafePassFixture<> {};

TEST_F(SafePassTest, SleepGuardIsHeldFromThePassStartToAfterItsLastReport) {
    RecordingSleepGuard guard(&box);
    const CliRun run = RunCli({"--cli"}, ToolHooks{&guard});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(guard.acquired, 1);
    EXPECT_EQ(guard.released, 1);
    EXPECT_EQ(guard.reportsWhenReleased, box.ReceivedReports().size());
    EXPECT_FALSE(Contains(run.err, "not kept awake")) << run.err;
}

TEST_F(SafePassTest, PassGoesOnWithoutSleepGuardAndSaysSoOnce) {
    RecordingSleepGuard guard(&box, false);
    const CliRun run = RunCli({"--cli"}, ToolHooks{&guard});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string note = "Note: the machine is not kept awake during the update (no system bus)\n";
    ASSERT_TRUE(Contains(run.err, note)) << run.err;
    EXPECT_EQ(run.err.find(note), run.err.rfind(note));
}

}  // namespace
