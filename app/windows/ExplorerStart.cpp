/*
 * Tells whether this program's console window was opened for it alone, and only then wraps an
 * update between an Enter that confirms the start and an Enter that closes the window. The line
 * before the first wait describes which boxes the options select.
 */
#include "app/windows/ExplorerStart.h"

#include <iostream>

#include "app/pass/ExitStatus.h"
#include "app/pass/ToolNames.h"
#include "platform/windows/WindowsApi.h"

namespace {

// GetConsoleMode fails on a handle that is not a console, such as one redirected to a file or a
// pipe.
bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

ProgramConsole ThisProgramsConsole() {
    ProgramConsole console;
    // A console started for this program lists this process alone; one of
    // cmd.exe, PowerShell or a terminal lists them too.
    DWORD processes[2] = {};
    // A buffer of two entries is enough: the call returns the total number of attached processes,
    // so 1 means this process alone and anything more means a shell shares the console. Both
    // standard handles must also be the console, so a redirected run never stops to wait.
    console.ownWindow =
        GetConsoleProcessList(processes, 2) == 1 && IsConsole(STD_INPUT_HANDLE) && IsConsole(STD_OUTPUT_HANDLE);
    // Returns false at end of input or on a read error of std::cin.
    console.waitForEnter = [] {
        std::string line;
        return static_cast<bool>(std::getline(std::cin, line));
    };
    return console;
}

std::string UpdateTarget(const CommandLineOptions& options) {
    std::string target;
    // --watch is checked first, so its wording wins over the several-box wording even if
    // SeveralBoxes also holds.
    if (options.watch) {
        target = "every ZEMK R4 B box present and every box plugged in later, until Ctrl+C";
    } else if (options.SeveralBoxes()) {
        target = options.all ? "every ZEMK R4 B box on the USB bus" : "the ZEMK R4 B boxes given with --serial";
    } else if (!options.serial.empty()) {
        target = "the ZEMK R4 B box with serial number " + options.serial;
    } else {
        target = "the first ZEMK R4 B box found";
    }
    if (options.simulate) target += " (simulated)";
    return target;
}

int RunInOwnWindowWithPauses(const ProgramConsole& console, const std::string& target, std::ostream& out,
                             const std::function<int()>& update) {
    // Outside a window of its own the update runs at once and nothing is added to its output.
    if (!console.ownWindow) return update();
    out << "This updates " << target << " to release " << kToolVersion
        << ".\nDo not unplug the box until it says the update ended.\n"
           "Press Enter to start, or close this window to leave the box as it is.\n"
        << std::flush;
    // Input that ends before Enter returns success without ever running the update.
    if (!console.waitForEnter()) {
        out << "Nothing was changed.\n" << std::flush;
        return kExitSucceeded;
    }
    const int status = update();
    out << "\nPress Enter to close this window.\n" << std::flush;
    // The answer of the closing wait is ignored: the update's own status is returned either way.
    console.waitForEnter();
    return status;
}
