// zemk-r4b-update-cli.exe: the command line for Windows consoles and scripts.
// Runs the update in the console by default (--cli is accepted), and offers
// everything the Linux command line does, with the same exit statuses.
// Double-clicked in Explorer, it asks before it changes a box and keeps its
// window open at the end (ExplorerStart.h).
// Output is UTF-8 and escape sequences are processed (the console's output
// code page and mode are set for the run and given back at the end).
#include <iostream>
#include <string>
#include <vector>

#include "app/cli/ToolMain.h"
#include "app/launch/CommandLine.h"
#include "app/pass/ExitStatus.h"
#include "app/windows/ConsoleUsage.h"
#include "app/windows/ExplorerStart.h"
#include "app/windows/WideCommandLine.h"
#include "platform/Terminal.h"
#include "platform/windows/ConsoleEscapes.h"
#include "platform/windows/WindowsApi.h"

namespace {

constexpr const char* kConsoleProgram = "zemk-r4b-update-cli";

// The console's output code page is the console's, not the program's: give
// it back as it was.
class Utf8ConsoleOutput {
public:
    Utf8ConsoleOutput() : m_previous(GetConsoleOutputCP()) {
        if (m_previous != 0 && m_previous != CP_UTF8) SetConsoleOutputCP(CP_UTF8);
    }
    ~Utf8ConsoleOutput() {
        if (m_previous != 0 && m_previous != CP_UTF8) SetConsoleOutputCP(m_previous);
    }
    Utf8ConsoleOutput(const Utf8ConsoleOutput&) = delete;
    Utf8ConsoleOutput& operator=(const Utf8ConsoleOutput&) = delete;

private:
    UINT m_previous;  // 0: no console (output redirected from a detached process)
};

}  // namespace

int main() {
    // No thread runs yet: ToolMain takes Ctrl+C and Ctrl+Break before any starts.
    const Utf8ConsoleOutput utf8;
    // The live table and the bar need escape processing; a console without
    // it is no terminal to the views (plain lines), see ConsoleEscapes.h.
    const platform::ConsoleEscapes escapes;
    WideCommandLine arguments;
    const ParsedCommandLine parsed = ParseCommandLine(arguments.Options());
    const CommandLineOptions& options = parsed.options;
    if (parsed.error.empty() && options.help) {
        std::cout << ConsoleUsageText(kConsoleProgram);
        return kExitSucceeded;
    }
    // The update in the console is this program's default mode, also for the
    // options that need --cli (--all, --serial given twice).
    std::vector<std::string> asUpdate = arguments.Options();
    asUpdate.push_back("--cli");
    const ParsedCommandLine update = ParseCommandLine(asUpdate);
    const bool updates = update.error.empty() && !update.options.list && update.options.identify.empty() &&
                         !update.options.version && !update.options.status && !update.options.help;
    if (!options.cli && updates) arguments.Append("--cli");
    const ToolStreams streams{std::cout, std::cerr, platform::StandardOutputIsTerminal(), platform::StandardInput(),
                              platform::WayToStop()};
    ToolHooks hooks;
    hooks.program = kConsoleProgram;
    const auto run = [&] { return ToolMain(arguments.Count(), arguments.Values(), streams, DialogRunner{}, hooks); };
    // Double-clicked in Explorer: a word first, and the result kept on screen.
    if (updates) return RunInOwnWindowWithPauses(ThisProgramsConsole(), UpdateTarget(update.options), std::cout, run);
    return run();
}
