// --recover on the command line: parsed, named by --help, and handed to the
// pass of --cli (a simulated box in its loader is recovered only with it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli/tests/CliRun.h"
#include "app/launch/CommandLine.h"
#include "app/pass/tests/TestSupport.h"
#include "platform/VirtualClock.h"

namespace {

struct RecoverOptionRow {
    std::vector<std::string> arguments;
    bool recover;
    std::string error;  // empty: none expected
};

class RecoverOption : public ::testing::TestWithParam<RecoverOptionRow> {};

TEST_P(RecoverOption, Parses) {
    const ParsedCommandLine parsed = ParseCommandLine(GetParam().arguments);
    EXPECT_EQ(parsed.error, GetParam().error);
    if (GetParam().error.empty()) {
        EXPECT_EQ(parsed.options.recover, GetParam().recover);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecoverOption,
    ::testing::Values(RecoverOptionRow{{"--cli"}, false, ""}, RecoverOptionRow{{"--cli", "--recover"}, true, ""},
                      RecoverOptionRow{{"--recover"}, true, ""},  // the dialog
                      RecoverOptionRow{{"--recover", "--serial", "SN1", "--cli"}, true, ""},
                      RecoverOptionRow{{"--list", "--recover"}, false, "--recover cannot be combined with --list"},
                      RecoverOptionRow{
                          {"--recover", "--identify", "SN1"}, false, "--recover cannot be combined with --identify"},
                      RecoverOptionRow{{"--recover=1"}, false, "unknown option '--recover=1'"}),
    [](const ::testing::TestParamInfo<RecoverOptionRow>& row) {
        std::string text;
        for (const std::string& argument : row.param.arguments) text += argument + " ";
        return std::to_string(row.index) + "_" + RowNameOf(text);
    });

TEST(RecoverOptionUsage, HelpNamesIt) { EXPECT_TRUE(Contains(UsageText("zemk-r4b-update"), "  --recover  ")); }

class RecoverCli : public ::testing::Test {
protected:
    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
};

TEST_F(RecoverCli, SimulatedBoxInItsLoaderIsRecoveredOnlyWithTheOption) {
    const CliRun refused = RunCli({"--cli", "--simulate", "--sim-box", "loader"});
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_TRUE(Contains(refused.out, "Error: Updating uCOM.\n")) << refused.out;

    const CliRun recovered = RunCli({"--cli", "--simulate", "--sim-box", "loader", "--recover"});
    EXPECT_EQ(recovered.status, 0) << recovered.out << recovered.err;
    EXPECT_TRUE(Contains(recovered.out, "update ver.1.0.1\nUpdate succeeded.\n")) << recovered.out;
}

}  // namespace
