// The console program's pieces that need no console: its arguments from the
// wide command line, and its --help text.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/launch/ProgramLaunch.h"
#include "app/windows/ConsoleUsage.h"
#include "app/windows/ExplorerStart.h"
#include "app/windows/WideCommandLine.h"

// A quoted argument containing a space stays one argument. Characters outside ASCII, including one
// outside the basic plane, come out as their UTF-8 bytes.
TEST(WideCommandLineTest, SplitsAsWindowsDoesAndGivesUtf8) {
    WideCommandLine arguments(
        L"C:\\zemk\\zemk-r4b-update-cli.exe --serial \"SN 0002\" --trace C:\\t\\w\u00e4re-\U0001F600.txt");
    // The count includes the program path: 1 plus the 4 options.
    ASSERT_EQ(arguments.Count(), 5);
    const std::vector<std::string> expected{"--serial", "SN 0002", "--trace",
                                            "C:\\t\\w\xc3\xa4re-\xf0\x9f\x98\x80.txt"};
    EXPECT_EQ(arguments.Options(), expected);
    EXPECT_STREQ(arguments.Values()[0], "C:\\zemk\\zemk-r4b-update-cli.exe");
    // As with main's argv, Values()[Count()] is null.
    EXPECT_EQ(arguments.Values()[5], nullptr);
}

// Append must rebuild the pointer array, so the new argument can be reached through Values() and
// the array stays null-terminated.
TEST(WideCommandLineTest, AppendedArgumentEndsArgv) {
    WideCommandLine arguments(L"zemk-r4b-update-cli.exe --simulate");
    arguments.Append("--cli");
    ASSERT_EQ(arguments.Count(), 3);
    EXPECT_STREQ(arguments.Values()[1], "--simulate");
    EXPECT_STREQ(arguments.Values()[2], "--cli");
    EXPECT_EQ(arguments.Values()[3], nullptr);
}

// Only an argument that is exactly "/?" becomes --help. "/?x" and "/?" inside a path value are
// kept as written.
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
    // rfind with position 0 is a starts-with test. Words ending in a comma continue the list. For
    // "  -h, --help, /?  show help", -h and --help are taken with their commas dropped, then /?
    // has no comma, so the loop stops before "show".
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

// Both help texts must fit 80-column lines, use no Linux-only words, contain no CR or tab, list
// "-h, --help, /?" together, and end in a newline.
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

// The dialog's help must list exactly its own options. It must not show a usage line of the
// console program (that name followed by a space).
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
    // The console program's help lists every option of the dialog plus its own terminal modes.
    for (const std::string& option : expected) EXPECT_EQ(console.count(option), 1u) << option;
    for (const char* option : {"--cli", "--all", "--watch", "--list", "--status", "--identify", "--report"})
        EXPECT_EQ(console.count(option), 1u) << option;
}

// LaunchProgram answers "/?" with the usage function it is given, prints nothing to stderr and
// returns 0, not the 7 that the run mode would return.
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

namespace {

// A console whose Enter presses a test hands out: each wait takes the next
// answer (true: Enter, false: the input ended) and notes itself in `events`.
struct ScriptedConsole {
    // Answers are used front first; once they run out, every further wait reports that the input
    // ended.
    std::vector<bool> answers;
    std::vector<std::string> events;
    ProgramConsole Console(bool ownWindow) {
        // The lambda captures this, so the ScriptedConsole must outlive the ProgramConsole it
        // returns. Each loop iteration below keeps both alive for the call.
        return {ownWindow, [this] {
                    events.push_back("wait");
                    if (answers.empty()) return false;
                    const bool answer = answers.front();
                    answers.erase(answers.begin());
                    return answer;
                }};
    }
};

}  // namespace

TEST(ExplorerStartTest, AWindowOfItsOwnAsksFirstAndStaysUntilEnter) {
    struct Case {
        const char* what;
        bool ownWindow;
        std::vector<bool> answers;
        std::vector<std::string> events;
        int status;
        bool asks;
        bool holds;
    };
    // Case by case: outside its own window the update runs with no waits. A refusal at the
    // question never runs the update and gives 0. Input ending at the closing wait still returns
    // the update's 1.
    const std::vector<Case> cases{
        {"started from a console or a script", false, {}, {"update"}, 1, false, false},
        {"double-clicked, Enter twice", true, {true, true}, {"wait", "update", "wait"}, 1, true, true},
        {"double-clicked, the window closed at the question", true, {false}, {"wait"}, 0, true, false},
        {"double-clicked, the window closed at the end",
         true,
         {true, false},
         {"wait", "update", "wait"},
         1,
         true,
         true},
    };
    for (const Case& c : cases) {
        ScriptedConsole console;
        console.answers = c.answers;
        std::ostringstream out;
        const int status =
            RunInOwnWindowWithPauses(console.Console(c.ownWindow), "the first ZEMK R4 B box found", out, [&] {
                console.events.push_back("update");
                out << "Error: Updating FPGA.\n";
                return 1;
            });
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(console.events, c.events) << c.what;
        const std::string text = out.str();
        // The release in the question is kToolVersion, which these tests expect to be 1.0.1.
        const auto question = text.find("This updates the first ZEMK R4 B box found to release 1.0.1.\n");
        EXPECT_EQ(question != std::string::npos, c.asks) << c.what << "\n" << text;
        EXPECT_EQ(question != std::string::npos && text.find("Press Enter to start") != std::string::npos, c.asks)
            << c.what;
        const auto closing = text.find("Press Enter to close this window.\n");
        EXPECT_EQ(closing != std::string::npos, c.holds) << c.what << "\n" << text;
        if (c.holds) {
            // The update's own output must come before the closing prompt, so the result stays on
            // screen.
            EXPECT_LT(text.find("Error: Updating FPGA."), closing) << text;
        }
        // Outside a window of its own, not a character is added to the update's output.
        if (!c.ownWindow) {
            EXPECT_EQ(text, "Error: Updating FPGA.\n");
        }
    }
}

TEST(ExplorerStartTest, SaysWhichBoxesItIsAboutToChange) {
    struct Case {
        std::vector<std::string> arguments;
        std::string target;
    };
    const std::vector<Case> cases{
        {{"--cli"}, "the first ZEMK R4 B box found"},
        {{"--cli", "--serial", "SN0002"}, "the ZEMK R4 B box with serial number SN0002"},
        {{"--cli", "--all"}, "every ZEMK R4 B box on the USB bus"},
        {{"--cli", "--serial", "A", "--serial", "B"}, "the ZEMK R4 B boxes given with --serial"},
        {{"--cli", "--watch"}, "every ZEMK R4 B box present and every box plugged in later, until Ctrl+C"},
        {{"--cli", "--simulate"}, "the first ZEMK R4 B box found (simulated)"},
    };
    // ASSERT stops at the first argument list that fails to parse, since its options would mean
    // nothing.
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
        ASSERT_EQ(parsed.error, "") << c.target;
        EXPECT_EQ(UpdateTarget(parsed.options), c.target);
    }
}
