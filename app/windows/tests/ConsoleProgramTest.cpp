// The console program's pieces that need no console: its arguments from the
// wide command line, and its --help text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/windows/ConsoleUsage.h"
#include "app/windows/WideCommandLine.h"

TEST(WideCommandLineTest, SplitsAsWindowsDoesAndGivesUtf8) {
    WideCommandLine arguments(
        L"C:\\zemk\\zemk-r4b-update-cli.exe --serial \"SN 0002\" --trace C:\\t\\w\u00e4re-\U0001F600.txt");
    ASSERT_EQ(arguments.Count(), 5);
    const std::vector<std::string> expected{"--serial", "SN 0002", "--trace",
                                            "C:\\t\\w\xc3\xa4re-\xf0\x9f\x98\x80.txt"};
    EXPECT_EQ(arguments.Options(), expected);
    EXPECT_STREQ(arguments.Values()[0], "C:\\zemk\\zemk-r4b-update-cli.exe");
    EXPECT_EQ(arguments.Values()[5], nullptr);
}

TEST(WideCommandLineTest, AppendedArgumentEndsArgv) {
    WideCommandLine arguments(L"zemk-r4b-update-cli.exe --simulate");
    arguments.Append("--cli");
    ASSERT_EQ(arguments.Count(), 3);
    EXPECT_STREQ(arguments.Values()[1], "--simulate");
    EXPECT_STREQ(arguments.Values()[2], "--cli");
    EXPECT_EQ(arguments.Values()[3], nullptr);
}

TEST(ConsoleUsageTest, SaysWhatTheConsoleDoesAndWhatCannotBeHeld) {
    const std::string text = ConsoleUsageText("zemk-r4b-update-cli");
    EXPECT_EQ(text.rfind("Usage: zemk-r4b-update-cli ", 0), 0u) << text;
    EXPECT_NE(text.find("(no option)        run one update in this console\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Ctrl+C and Ctrl+Break while the box is being changed do not stop the update"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("console window (or logging off) cannot be held"), std::string::npos) << text;
    // Nothing of the Linux text that does not hold in a Windows console.
    EXPECT_EQ(text.find("SIGHUP"), std::string::npos) << text;
    EXPECT_EQ(text.find("show the update dialog"), std::string::npos) << text;
    // Everything else is the command line's own.
    EXPECT_NE(text.find("--identify SN"), std::string::npos) << text;
    EXPECT_NE(text.find("Exit status: 0 success, 1 a stage failed, 2 usage error, 3 device not detected"),
              std::string::npos)
        << text;
}
