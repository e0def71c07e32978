// zemk-r4b-update.exe: the update dialog. Takes the options of the dialog:
// --simulate, --sim-fault, --sim-box, --trace, --serial, --recover (and --help,
// --version, which need a console or a redirection to be seen). The terminal
// modes are zemk-r4b-update-cli.exe's.
#include <iostream>

#include "app/dialog/windows/Application.h"
#include "app/launch/CommandLine.h"
#include "app/launch/ProgramLaunch.h"
#include "app/pass/ExitStatus.h"
#include "app/pass/PassProtection.h"
#include "app/pass/ToolNames.h"
#include "app/windows/ConsoleUsage.h"
#include "app/windows/WideCommandLine.h"
#include "platform/Terminal.h"
#include "platform/windows/WindowsApi.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    WideCommandLine arguments;
    const ParsedCommandLine parsed = ParseCommandLine(arguments.Options());
    const CommandLineOptions& options = parsed.options;
    if (parsed.error.empty() && (options.cli || options.list || options.status || !options.identify.empty())) {
        std::cerr << kToolProgram
                  << ": --cli, --list, --status and --identify are options of "
                     "zemk-r4b-update-cli.exe\n";
        return kExitUsage;
    }
    if (parsed.error.empty() && options.doctor) {
        std::cerr << kToolProgram << ": --doctor is an option of zemk-r4b-update-cli.exe\n";
        return kExitUsage;
    }
    ProgramModes modes;
    modes.usage = DialogUsageText;
    modes.run = [instance](const LaunchedMode& launched) {
        // The machine is kept awake during each pass; the worker asks for
        // it as each pass starts. A note that it cannot be goes to stderr
        // (seen only when redirected: the dialog shows no message boxes).
        SystemSleepGuard systemGuard;
        PassSleepGuard sleepGuard(systemGuard, std::cerr);
        UpdatePassOptions passOptions;
        passOptions.recoverLoader = launched.options.recover;
        return RunDialogApplication(instance, &sleepGuard, passOptions);
    };
    const ToolStreams streams{std::cout, std::cerr, false, platform::StandardInput()};
    return LaunchProgram(arguments.Count(), arguments.Values(), streams, modes);
}
