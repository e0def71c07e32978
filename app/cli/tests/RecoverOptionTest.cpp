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

// One parsing case: the arguments handed to ParseCommandLine, the recover flag expected if they
// parse, and the exact error text expected otherwise.
struct RecoverOptionRow {
    std::vector<std::string> arguments;
    // Read only for rows whose error is empty, so rows that expect an error carry false without it
    // being checked.
    bool recover;
    std::string error;  // empty: none expected
};

class RecoverOption : public ::testing::TestWithParam<RecoverOptionRow> {};

TEST_P(RecoverOption, Parses) {
    const ParsedCommandLine parsed = ParseCommandLine(GetParam().arguments);
    // Compared exactly, so a row expecting no error also fails if parsing reports any error at
    // all.
    EXPECT_EQ(parsed.error, GetParam().error);
    if (GetParam().error.empty()) {
        // The options are checked only when parsing succeeded, since after an error they hold
        // nothing the rows rely on.
        EXPECT_EQ(parsed.options.recover, GetParam().recover);
    }
}

// --recover alone is accepted (the dialog's run) and in any order with --serial and --cli; with
// --list or --identify the error names both options; a value after '=' makes the whole word an
// unknown option.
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
        // The arguments joined, each followed by a space (e.g. "--cli --recover "), give RowNameOf
        // its text; the row's index before it keeps every name distinct whatever RowNameOf
        // returns.
        std::string text;
        for (const std::string& argument : row.param.arguments) text += argument + " ";
        return std::to_string(row.index) + "_" + RowNameOf(text);
    });

// Two spaces on each side make the option stand as its own entry, so a longer option name or a
// mention inside other text does not match.
TEST(RecoverOptionUsage, HelpNamesIt) { EXPECT_TRUE(Contains(UsageText("zemk-r4b-update"), "  --recover  ")); }

class RecoverCli : public ::testing::Test {
protected:
    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
};

TEST_F(RecoverCli, SimulatedBoxInItsLoaderIsRecoveredOnlyWithTheOption) {
    // A simulated box in its loader without --recover: status 1, the uCOM stage's error on
    // standard output, and the reason and the next step on standard error.
    const CliRun refused = RunCli({"--cli", "--simulate", "--sim-box", "loader"});
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_TRUE(Contains(refused.out, "Error: Updating uCOM.\n")) << refused.out;
    // Why, and the option that finishes it.
    EXPECT_TRUE(Contains(refused.err, "Why: the box runs its loader (version 0.1.0): an earlier update was cut off.\n"))
        << refused.err;
    EXPECT_TRUE(Contains(refused.err, "Next: run the update again with --recover to finish it.\n")) << refused.err;

    // The same box with the option: the pass succeeds and the main-program line shows the loader's
    // version and the release number before and after.
    const CliRun recovered = RunCli({"--cli", "--simulate", "--sim-box", "loader", "--recover"});
    EXPECT_EQ(recovered.status, 0) << recovered.out << recovered.err;
    EXPECT_TRUE(Contains(recovered.out, "update ver.1.0.1\nUpdate succeeded.\n")) << recovered.out;
    EXPECT_TRUE(Contains(recovered.err,
                         "The box runs its loader 0.1.0: an earlier update was cut off. --recover sends "
                         "it its main program now.\n"))
        << recovered.err;
    EXPECT_TRUE(Contains(recovered.err, "Main program: loader 0.1.0 -> 0.5.10; release No.: not read -> 1.0.1\n"))
        << recovered.err;
}

// Only SIM0002 is put in its loader; both streams are searched, so the test does not depend on
// which one carries the line.
TEST_F(RecoverCli, SeveralBoxesSayWhichBoxWasFoundInItsLoader) {
    const CliRun run =
        RunCli({"--cli", "--all", "--simulate=2", "--sim-box", "SIM0002:loader", "--recover", "--skip-current"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out + run.err,
                         "[SIM0002] in its loader 0.1.0 after a cut-off update: recovering it (--recover)\n"))
        << run.out << run.err;
    // SIM0001 is not in its loader, so no line of that kind may name it.
    EXPECT_FALSE(Contains(run.out + run.err, "[SIM0001] in its loader")) << run.out << run.err;
}

}  // namespace
