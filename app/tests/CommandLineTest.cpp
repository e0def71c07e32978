// The command line, one row per case.
#include <gtest/gtest.h>

#include "app/cli/CommandLine.h"

// Table-driven checks of ParseCommandLine. Each row gives an argument list and either the four
// flags it should set or a piece of text the error must contain. The single parameterized test
// runs every row from the instantiation below. When errorMentions is set, only the error text is
// checked and the flags in that row are not compared.
struct CommandLineRow {
    std::vector<std::string> arguments;
    bool cli, simulate, help, version;
    std::string errorMentions;  // empty: no error expected
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineRow> {};

TEST_P(CommandLineTest, Parses) {
    const CommandLineRow& row = GetParam();
    const ParsedCommandLine parsed = ParseCommandLine(row.arguments);
    if (!row.errorMentions.empty()) {
        EXPECT_NE(parsed.error.find(row.errorMentions), std::string::npos) << parsed.error;
        return;
    }
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.cli, row.cli);
    EXPECT_EQ(parsed.options.simulate, row.simulate);
    EXPECT_EQ(parsed.options.help, row.help);
    EXPECT_EQ(parsed.options.version, row.version);
}

// The rows show several rules. Options may come in either order. -h and -V are aliases. A repeated
// --cli is accepted. Names match exactly and are case-sensitive, so "--CLI" and "--cli=1" are
// unknown. A word without a leading dash, or a lone "-", is an unexpected argument rather than an
// unknown option. In "--cli -x" the error names -x, so a valid earlier option does not hide a
// later bad one.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLineTest,
    ::testing::Values(CommandLineRow{{}, false, false, false, false, ""},
                      CommandLineRow{{"--cli"}, true, false, false, false, ""},
                      CommandLineRow{{"--simulate"}, false, true, false, false, ""},
                      CommandLineRow{{"--cli", "--simulate"}, true, true, false, false, ""},
                      CommandLineRow{{"--simulate", "--cli"}, true, true, false, false, ""},
                      CommandLineRow{{"--help"}, false, false, true, false, ""},
                      CommandLineRow{{"-h"}, false, false, true, false, ""},
                      CommandLineRow{{"--version"}, false, false, false, true, ""},
                      CommandLineRow{{"-V"}, false, false, false, true, ""},
                      CommandLineRow{{"--cli", "--cli"}, true, false, false, false, ""},
                      CommandLineRow{{"--bogus"}, false, false, false, false, "unknown option '--bogus'"},
                      CommandLineRow{{"--cli", "-x"}, false, false, false, false, "unknown option '-x'"},
                      CommandLineRow{{"--CLI"}, false, false, false, false, "unknown option '--CLI'"},
                      CommandLineRow{{"--cli=1"}, false, false, false, false, "unknown option '--cli=1'"},
                      CommandLineRow{{"update"}, false, false, false, false, "unexpected argument 'update'"},
                      CommandLineRow{{"-"}, false, false, false, false, "unexpected argument '-'"}));
