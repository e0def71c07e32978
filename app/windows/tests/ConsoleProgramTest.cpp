// The console program's pieces that need no console: its arguments from the
// wide command line, and its --help text.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/launch/ProgramLaunch.h"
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

TEST(WideCommandLineTest, SlashQuestionMarkAsksForHelp) {
    WideCommandLine arguments(L"C:\\zemk\\zemk-r4b-update.exe /? /?x --trace /tmp/?");
    const std::vector<std::string> expected{"--help", "/?x", "--trace", "/tmp/?"};
    EXPECT_EQ(arguments.Options(), expected);
    EXPECT_STREQ(arguments.Values()[1], "--help");
}

namespace {

// The options a help text lists: the first word of each line that starts
// with "  -" ("-h, --help, /?" gives all three).
std::set<std::string> ListedOptions(const std::string& text) {
    std::set<std::string> options;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("  -", 0) != 0) continue;
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            const bool more = !word.empty() && word.back() == ',';
            if (more) word.pop_back();
            options.insert(word);
            if (!more) break;
        }
    }
    return options;
}

}  // namespace

TEST(ConsoleUsageTest, BothHelpsSpeakWindowsAndFitTheConsole) {
    for (const std::string& text : {ConsoleUsageText("zemk-r4b-update-cli"), DialogUsageText("zemk-r4b-update")}) {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) EXPECT_LE(line.size(), 80u) << line;
        for (const char* linuxWord : {"terminal", "signal", "SIGINT", "SIGTERM", "SIGHUP", "README", "\r", "\t"})
            EXPECT_EQ(text.find(linuxWord), std::string::npos) << linuxWord << " in\n" << text;
        EXPECT_NE(text.find("-h, --help, /?"), std::string::npos) << text;
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST(ConsoleUsageTest, TheDialogsHelpListsOnlyTheDialogsOptions) {
    const std::string text = DialogUsageText("zemk-r4b-update");
    EXPECT_EQ(text.rfind("Usage: zemk-r4b-update [", 0), 0u) << text;
    const std::set<std::string> expected{"--serial",    "--trace",   "--recover",    "--simulate",
                                         "--sim-fault", "--sim-box", "--sim-replay", "-h",
                                         "--help",      "/?",        "-V",           "--version"};
    EXPECT_EQ(ListedOptions(text), expected) << text;
    EXPECT_EQ(text.find("zemk-r4b-update-cli "), std::string::npos) << text;
    // The console program lists the dialog's and its own.
    const std::set<std::string> console = ListedOptions(ConsoleUsageText("zemk-r4b-update-cli"));
    for (const std::string& option : expected) EXPECT_EQ(console.count(option), 1u) << option;
    for (const char* option : {"--cli", "--all", "--watch", "--list", "--status", "--identify", "--report"})
        EXPECT_EQ(console.count(option), 1u) << option;
}

TEST(ConsoleUsageTest, TheProgramsHelpIsTheOneItIsGiven) {
    WideCommandLine arguments(L"zemk-r4b-update.exe /?");
    std::ostringstream out, err;
    ProgramModes modes;
    modes.usage = DialogUsageText;
    modes.run = [](const LaunchedMode&) { return 7; };
    EXPECT_EQ(LaunchProgram(arguments.Count(), arguments.Values(), ToolStreams{out, err, false}, modes), 0);
    EXPECT_EQ(out.str(), DialogUsageText("zemk-r4b-update"));
    EXPECT_EQ(err.str(), "");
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
