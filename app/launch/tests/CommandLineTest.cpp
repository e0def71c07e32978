// The command line, one row per case.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "app/launch/CommandLine.h"
#include "app/pass/tests/TestSupport.h"

// One case of ParseCommandLine. The four flags are checked only when errorMentions is empty; on an
// error row their values are not looked at.
struct CommandLineRow {
    std::vector<std::string> arguments;
    bool cli, simulate, help, version;
    std::string errorMentions;  // empty: no error expected
};

// Runs once for each row of the Rows instantiation below.
class CommandLineTest : public ::testing::TestWithParam<CommandLineRow> {};

TEST_P(CommandLineTest, Parses) {
    const CommandLineRow& row = GetParam();
    const ParsedCommandLine parsed = ParseCommandLine(row.arguments);
    // An error row passes when its text appears anywhere in the error, so a row may give only part
    // of the message, as "'--trace' needs a value" does.
    if (!row.errorMentions.empty()) {
        EXPECT_NE(parsed.error.find(row.errorMentions), std::string::npos) << parsed.error;
        return;
    }
    // A row without an error must parse to exactly these four flags; options the row does not
    // list, such as --list, are not checked.
    EXPECT_EQ(parsed.error, "");
    // cli and simulate are set independently of each other and of their order on the line.
    EXPECT_EQ(parsed.options.cli, row.cli);
    EXPECT_EQ(parsed.options.simulate, row.simulate);
    EXPECT_EQ(parsed.options.help, row.help);
    EXPECT_EQ(parsed.options.version, row.version);
}

// The rows cover the flags in either order, the short forms -h and -V, case ("--CLI") and a value
// on a flag that takes none ("--cli=1"), positional words including "-", values as a separate word
// and after '=', and the pairs of options refused together.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLineTest,
    ::testing::Values(
        CommandLineRow{{}, false, false, false, false, ""}, CommandLineRow{{"--cli"}, true, false, false, false, ""},
        CommandLineRow{{"--simulate"}, false, true, false, false, ""},
        CommandLineRow{{"--cli", "--simulate"}, true, true, false, false, ""},
        CommandLineRow{{"--simulate", "--cli"}, true, true, false, false, ""},
        CommandLineRow{{"--help"}, false, false, true, false, ""},
        CommandLineRow{{"-h"}, false, false, true, false, ""},
        CommandLineRow{{"--version"}, false, false, false, true, ""},
        CommandLineRow{{"-V"}, false, false, false, true, ""},
        CommandLineRow{{"--cli", "--cli"}, false, false, false, false, "option '--cli' given twice"},
        CommandLineRow{{"--bogus"}, false, false, false, false, "unknown option '--bogus'"},
        CommandLineRow{{"--cli", "-x"}, false, false, false, false, "unknown option '-x'"},
        CommandLineRow{{"--CLI"}, false, false, false, false, "unknown option '--CLI'"},
        CommandLineRow{{"--cli=1"}, false, false, false, false, "unknown option '--cli=1'"},
        CommandLineRow{{"update"}, false, false, false, false, "unexpected argument 'update'"},
        CommandLineRow{{"-"}, false, false, false, false, "unexpected argument '-'"},
        CommandLineRow{{"--list"}, false, false, false, false, ""},
        CommandLineRow{{"--cli", "--serial", "SN1", "--trace=t.log"}, true, false, false, false, ""},
        CommandLineRow{{"--simulate", "--sim-fault", "VER=seq", "--sim-box", "loader"}, false, true, false, false, ""},
        CommandLineRow{{"--trace"}, false, false, false, false, "'--trace' needs a value (FILE)"},
        CommandLineRow{{"--trace", "--cli"}, false, false, false, false, "'--trace' needs a value"},
        CommandLineRow{{"--serial="}, false, false, false, false, "'--serial' needs a non-empty SN"},
        CommandLineRow{{"--trace", "a", "--trace", "b"}, false, false, false, false, "'--trace' given twice"},
        CommandLineRow{{"--sim-fault", "VER=seq"}, false, false, false, false, "--sim-fault needs --simulate"},
        CommandLineRow{{"--list", "--cli"}, false, false, false, false, "--list cannot be combined with --cli"},
        CommandLineRow{
            {"--identify", "SN1", "--list"}, false, false, false, false, "--list cannot be combined with --identify"},
        CommandLineRow{
            {"--identify", "SN1", "--cli"}, false, false, false, false, "--identify cannot be combined with --cli"},
        CommandLineRow{{"--identify", "SN1", "--serial", "SN2"},
                       false,
                       false,
                       false,
                       false,
                       "--identify cannot be combined with --serial"},
        CommandLineRow{{"--serial-number", "SN1"}, false, false, false, false, "unknown option '--serial-number'"},
        CommandLineRow{{"--cli", "--sim-replay", "wire.txt"}, true, false, false, false, ""},
        CommandLineRow{{"--sim-replay=wire.txt", "--simulate"}, false, true, false, false, ""},
        CommandLineRow{{"--sim-replay", "w", "--simulate", "--sim-fault", "VER=seq"},
                       false,
                       false,
                       false,
                       false,
                       "--sim-replay cannot be combined with --sim-fault"},
        CommandLineRow{{"--sim-replay", "w", "--simulate", "--sim-box", "loader"},
                       false,
                       false,
                       false,
                       false,
                       "--sim-replay cannot be combined with --sim-box"},
        CommandLineRow{
            {"--sim-replay", "a", "--sim-replay", "b"}, false, false, false, false, "'--sim-replay' given twice"},
        CommandLineRow{{"--cli", "--watch", "--force", "--report", "r.json"}, true, false, false, false, ""},
        CommandLineRow{{"--watch"}, false, false, false, false, "--watch needs --cli"},
        CommandLineRow{{"--cli", "--force"}, false, false, false, false, "--force needs several boxes"},
        CommandLineRow{{"--cli", "--all", "--skip-current"}, true, false, false, false, ""},
        CommandLineRow{{"--cli", "--watch", "--skip-current", "--report", "r.json"}, true, false, false, false, ""},
        CommandLineRow{{"--cli", "--skip-current"}, false, false, false, false, "--skip-current needs several boxes"},
        CommandLineRow{{"--cli", "--all", "--skip-current", "--force"},
                       false,
                       false,
                       false,
                       false,
                       "--force cannot be combined with --skip-current"},
        CommandLineRow{{"--cli", "--force", "--watch", "--skip-current"},
                       false,
                       false,
                       false,
                       false,
                       "--force cannot be combined with --skip-current"}),
    [](const ::testing::TestParamInfo<CommandLineRow>& row) {
        // Names each test by its index and its arguments, each followed by a space. The index
        // keeps names apart whatever RowNameOf makes of the text, and the empty first row becomes
        // "0_" plus RowNameOf of an empty string.
        std::string text;
        for (const std::string& argument : row.param.arguments) text += argument + " ";
        return std::to_string(row.index) + "_" + RowNameOf(text);
    });

// Options given twice, and pairs where one would have no effect beside the
// other: refused, naming both. The repeatable options stay repeatable.
struct RefusedRow {
    // Arguments that must be refused.
    std::vector<std::string> arguments;
    // The text the error must begin with.
    const char* says;
};

class CommandLineRefusedTest : public ::testing::TestWithParam<RefusedRow> {};

TEST_P(CommandLineRefusedTest, NamesWhy) {
    const ParsedCommandLine parsed = ParseCommandLine(GetParam().arguments);
    // rfind(says, 0) == 0 holds only when the error begins with `says`, a stricter test than the
    // substring match above; the error may go on after it with an explanation.
    EXPECT_EQ(parsed.error.rfind(GetParam().says, 0), 0U) << parsed.error;
}

// A long and a short form count as one option (-h then --help names --help), and --simulate with
// and without =N is the same option. --serial twice is refused without --cli, while the accepted
// rows below repeat it under --cli. A single --serial does not count as several boxes for
// --report.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLineRefusedTest,
    ::testing::Values(
        // Repeated.
        RefusedRow{{"--simulate", "--simulate=3"}, "option '--simulate' given twice"},
        RefusedRow{{"--simulate=3", "--simulate"}, "option '--simulate' given twice"},
        RefusedRow{{"--simulate=2", "--simulate=3"}, "option '--simulate' given twice"},
        RefusedRow{{"--simulate", "--simulate"}, "option '--simulate' given twice"},
        RefusedRow{{"--cli", "--all", "--all"}, "option '--all' given twice"},
        RefusedRow{{"--cli", "--watch", "--watch"}, "option '--watch' given twice"},
        RefusedRow{{"--list", "--list"}, "option '--list' given twice"},
        RefusedRow{{"--status", "--status"}, "option '--status' given twice"},
        RefusedRow{{"--recover", "--recover"}, "option '--recover' given twice"},
        RefusedRow{{"--cli", "--all", "--force", "--force"}, "option '--force' given twice"},
        RefusedRow{{"--cli", "--all", "--skip-current", "--skip-current"}, "option '--skip-current' given twice"},
        RefusedRow{{"-h", "--help"}, "option '--help' given twice"},
        RefusedRow{{"-V", "-V"}, "option '--version' given twice"},
        RefusedRow{{"--identify", "A", "--identify=A"}, "option '--identify' given twice"},
        RefusedRow{{"--cli", "--all", "--report", "a", "--report=b"}, "option '--report' given twice"},
        RefusedRow{{"--trace=a", "--trace=a"}, "option '--trace' given twice"},
        RefusedRow{{"--cli", "--log-dir", "a", "--log-dir=b"}, "option '--log-dir' given twice"},
        RefusedRow{{"--cli", "--log-dir"}, "option '--log-dir' needs a value (DIR)"},
        RefusedRow{{"--cli", "--log-dir="}, "option '--log-dir' needs a non-empty DIR"},
        // One has no effect beside the other.
        RefusedRow{{"--status", "--recover"}, "--recover cannot be combined with --status"},
        RefusedRow{{"--list", "--recover"}, "--recover cannot be combined with --list"},
        RefusedRow{{"--identify", "A", "--recover"}, "--recover cannot be combined with --identify"},
        RefusedRow{{"--list", "--trace", "t"}, "--trace cannot be combined with --list"},
        RefusedRow{{"--cli", "--watch", "--all"}, "--all cannot be combined with --watch"},
        RefusedRow{{"--cli", "--all", "--watch"}, "--all cannot be combined with --watch"},
        RefusedRow{{"--status", "--list"}, "--status cannot be combined with --list"},
        RefusedRow{{"--status", "--cli"}, "--status cannot be combined with --cli"},
        RefusedRow{{"--status", "--identify", "A"}, "--status cannot be combined with --identify"},
        RefusedRow{{"--list", "--cli"}, "--list cannot be combined with --cli"},
        RefusedRow{{"--list", "--identify", "A"}, "--list cannot be combined with --identify"},
        RefusedRow{{"--identify", "A", "--cli"}, "--identify cannot be combined with --cli"},
        RefusedRow{{"--identify", "A", "--serial", "A"}, "--identify cannot be combined with --serial"},
        RefusedRow{{"--list", "--all"}, "--all needs --cli"},
        RefusedRow{{"--status", "--watch"}, "--watch needs --cli"},
        RefusedRow{{"--status", "--report", "r"}, "--report needs several boxes"},
        RefusedRow{{"--cli", "--serial", "A", "--report", "r"}, "--report needs several boxes"},
        RefusedRow{{"--list", "--force"}, "--force needs several boxes"},
        // The dialog, --list, --status and --identify save no device log.
        RefusedRow{{"--log-dir", "d"}, "--log-dir needs --cli"},
        RefusedRow{{"--list", "--log-dir", "d"}, "--log-dir needs --cli"},
        RefusedRow{{"--status", "--log-dir", "d"}, "--log-dir needs --cli"},
        RefusedRow{{"--identify", "A", "--log-dir", "d"}, "--log-dir needs --cli"},
        RefusedRow{{"--cli", "--skip-current"}, "--skip-current needs several boxes"},
        RefusedRow{{"--cli", "--watch", "--force", "--skip-current"}, "--force cannot be combined with --skip-current"},
        RefusedRow{{"--serial", "A", "--serial", "B"}, "--serial more than once needs --cli"},
        RefusedRow{{"--status", "--serial", "A", "--serial", "B"}, "--serial more than once needs --cli"},
        RefusedRow{{"--sim-replay", "w", "--simulate=2"}, "--sim-replay cannot be combined with --simulate=N"},
        // --json where nothing tells events.
        RefusedRow{{"--json"}, "--json needs --cli, --status, --list or --doctor"},
        RefusedRow{{"--simulate", "--json", "--trace", "t"}, "--json needs --cli, --status, --list or --doctor"},
        RefusedRow{{"--identify", "A", "--json"}, "--json cannot be combined with --identify"},
        RefusedRow{{"--cli", "--json", "--json"}, "option '--json' given twice"}),
    [](const ::testing::TestParamInfo<RefusedRow>& row) {
        // Names the tests the same way as the first suite.
        std::string text;
        for (const std::string& argument : row.param.arguments) text += argument + " ";
        return std::to_string(row.index) + "_" + RowNameOf(text);
    });

// The repeatable options, and the pairs where each option does its part.
class CommandLineAcceptedTest : public ::testing::TestWithParam<std::vector<std::string>> {};

// Only the absence of an error is checked; which fields were set is left to the tests after it.
TEST_P(CommandLineAcceptedTest, Accepts) { EXPECT_EQ(ParseCommandLine(GetParam()).error, ""); }

// --serial repeated under --cli, even with the same value twice; --sim-fault and --sim-box
// repeated under --simulate; --help beside --cli; and --version beside --simulate.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLineAcceptedTest,
    ::testing::Values(std::vector<std::string>{"--cli", "--serial", "A", "--serial=B", "--serial", "C"},
                      std::vector<std::string>{"--cli", "--serial", "A", "--serial", "A"},
                      std::vector<std::string>{"--simulate", "--sim-fault", "VER=seq", "--sim-fault=VER#2=seq"},
                      std::vector<std::string>{"--simulate=2", "--sim-box", "loader", "--sim-box", "SIM0002:absent"},
                      std::vector<std::string>{"--cli", "--all", "--serial", "A"},
                      std::vector<std::string>{"--cli", "--watch", "--serial", "A", "--serial", "B", "--skip-current"},
                      std::vector<std::string>{"--cli", "--all", "--recover", "--trace", "t", "--report", "r"},
                      std::vector<std::string>{"--cli", "--log-dir", "d", "--serial", "A", "--recover"},
                      std::vector<std::string>{"--cli", "--all", "--log-dir=d", "--report", "r"},
                      std::vector<std::string>{"--cli", "--serial", "A", "--serial", "B", "--log-dir", "d"},
                      std::vector<std::string>{"--cli", "--watch", "--log-dir", "d", "--simulate=2"},
                      std::vector<std::string>{"--status", "--serial", "A", "--trace", "t", "--simulate=3"},
                      std::vector<std::string>{"--cli", "--json", "--serial", "A"},
                      std::vector<std::string>{"--cli", "--all", "--json", "--report", "r"},
                      std::vector<std::string>{"--cli", "--watch", "--json"},
                      std::vector<std::string>{"--status", "--json"},
                      std::vector<std::string>{"--list", "--json", "--serial", "A"},
                      std::vector<std::string>{"--list", "--serial", "A", "--simulate=3"},
                      std::vector<std::string>{"--identify", "A", "--trace", "t", "--simulate"},
                      std::vector<std::string>{"--recover", "--serial", "A", "--trace", "t"},
                      std::vector<std::string>{"--cli", "--help"}, std::vector<std::string>{"--version", "--simulate"}),
    [](const ::testing::TestParamInfo<std::vector<std::string>>& row) {
        // Same naming as the two suites above.
        std::string text;
        for (const std::string& argument : row.param) text += argument + " ";
        return std::to_string(row.index) + "_" + RowNameOf(text);
    });

// --cli --watch sets `all` as well, while force and skipCurrent stay off until given.
TEST(CommandLineWatchTest, WatchImpliesAll) {
    const ParsedCommandLine parsed = ParseCommandLine({"--cli", "--watch"});
    // ASSERT stops the test here, so no field is read from a failed parse.
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.options.watch);
    EXPECT_TRUE(parsed.options.all);
    EXPECT_FALSE(parsed.options.force);
    EXPECT_FALSE(parsed.options.skipCurrent);
    // Each of --force and --skip-current sets its own field once --all gives several boxes.
    EXPECT_TRUE(ParseCommandLine({"--cli", "--all", "--force"}).options.force);
    EXPECT_TRUE(ParseCommandLine({"--cli", "--all", "--skip-current"}).options.skipCurrent);
}

// The values of the options that take one, in the order given.
TEST(CommandLineValuesTest, KeepsEachValueAndTheOrderOfRepeatedOnes) {
    // Fails because "--odd name" after "--trace" starts with "--" and is not taken as the trace's
    // value.
    const ParsedCommandLine parsed =
        ParseCommandLine({"--simulate", "--sim-fault", "LOAD.end=crc", "--serial=SN 7", "--sim-box", "loader",
                          "--sim-fault=FLW2.blockend@3#every=crc", "--trace", "--odd name"});
    // A value that starts with "--" is taken only after '='.
    EXPECT_NE(parsed.error, "");
    // The same arguments, with the value after '=' and --identify added: the only error left is
    // the --identify and --serial conflict, so every earlier argument parsed.
    const ParsedCommandLine good =
        ParseCommandLine({"--simulate", "--sim-fault", "LOAD.end=crc", "--serial=SN 7", "--sim-box", "loader",
                          "--sim-fault=FLW2.blockend@3#every=crc", "--trace=--odd name", "--identify", "X"});
    // --identify and --serial do not go together; everything before is read.
    EXPECT_EQ(good.error, "--identify cannot be combined with --serial (--identify names the box itself)");
    // Without --identify the arguments parse, and each value comes back as given: the space in "SN
    // 7", the leading "--" of the trace name, and both --sim-fault texts.
    const ParsedCommandLine values =
        ParseCommandLine({"--simulate", "--sim-fault", "LOAD.end=crc", "--serial=SN 7", "--sim-box", "loader",
                          "--sim-fault=FLW2.blockend@3#every=crc", "--trace=--odd name"});
    // ASSERT keeps the value checks from running on a failed parse.
    ASSERT_EQ(values.error, "");
    EXPECT_EQ(values.options.serial, "SN 7");
    EXPECT_EQ(values.options.trace, "--odd name");
    // Repeated --sim-fault values keep the order given, whether written as a separate word or
    // after '='.
    EXPECT_EQ(values.options.simFaults, (std::vector<std::string>{"LOAD.end=crc", "FLW2.blockend@3#every=crc"}));
    EXPECT_EQ(values.options.simBoxOptions, std::vector<std::string>{"loader"});
    // identify stays empty when it is not given; when given, its value keeps its space.
    EXPECT_EQ(values.options.identify, "");
    EXPECT_EQ(ParseCommandLine({"--identify", "SN 9"}).options.identify, "SN 9");
}

// --help says what --skip-current cannot see, and that --force is the default.
TEST(CommandLineUsageTest, SaysWhatTheSkipCannotSee) {
    const std::string text = UsageText("zemk-r4b-update");
    // Read as one text, whatever the line breaks: each break and the indent
    // after it are one space.
    std::string usage;
    // Joins the lines: a '\n' and the spaces after it become one space, so "a dialog or\n
    // single" reads "a dialog or single".
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\n') {
            usage += text[at];
            continue;
        }
        while (at + 1 < text.size() && text[at + 1] == ' ') ++at;
        // The break itself becomes the single space; the indent was skipped just above.
        usage += ' ';
    }
    // Each phrase must appear in the joined text, so a change of line breaks in --help does not
    // fail this test.
    for (const char* says :
         {"--skip-current", "a dialog or single --cli pass failed on the box after an earlier success",
          "another build with the same version number updated it", "update every box (the default"}) {
        // A failure prints the missing phrase and the whole joined text.
        EXPECT_NE(usage.find(says), std::string::npos) << says << "\n" << usage;
    }
}

// --help fits a terminal of 80 columns, and so does the manual page made of it.
TEST(CommandLineUsageTest, FitsEightyColumns) {
    const std::string usage = UsageText("zemk-r4b-update");
    size_t lineNumber = 1;
    // lineNumber starts at 1 and goes up once per line, for the failure message only.
    for (size_t start = 0; start < usage.size(); ++lineNumber) {
        // find returns npos on a last line without '\n'; min then ends that line at the text's
        // end.
        const size_t end = std::min(usage.find('\n', start), usage.size());
        // The length leaves out the '\n', so a line of exactly 80 characters plus its break
        // passes.
        EXPECT_LE(end - start, 80U) << "line " << lineNumber << ": " << usage.substr(start, end - start);
        // After a text ending in '\n', start reaches size() and the loop stops without counting an
        // empty extra line.
        start = end + 1;
    }
    // The text must end in a line break, which the loop above does not check.
    EXPECT_EQ(usage.back(), '\n');
}
