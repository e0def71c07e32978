// zemk-r4b-update-cli.exe double-clicked in Explorer: Windows gives it a
// console window of its own, which closes as the program ends. Then the
// program says what it is about to do and changes no box before Enter, and
// keeps the window (and the result in it) until Enter. Started from a console
// or a script, which keep the output, it runs at once and ends at once.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "app/launch/CommandLine.h"

struct ProgramConsole {
    // True when the console belongs to this program alone (its window was
    // opened for it) and both standard input and output are that console.
    bool ownWindow = false;
    // Waits for Enter in the console; false when its input ended or failed.
    std::function<bool()> waitForEnter;
};

// This process's console, as Windows tells it (GetConsoleProcessList).
ProgramConsole ThisProgramsConsole();

// What an update with `options` changes, for the line before the wait:
// "the first box found", "the box with serial number SN", ...
std::string UpdateTarget(const CommandLineOptions& options);

// Runs `update` and returns its exit status. In a console window of its own:
// first the line saying what it updates and a wait for Enter (input that
// ends before it: nothing is changed, exit status 0), then, after the
// update, a wait for Enter before the window closes.
int RunInOwnWindowWithPauses(const ProgramConsole& console, const std::string& target, std::ostream& out,
                             const std::function<int()>& update);
