// The program's entry logic: parses the command line and runs the dialog or
// the terminal front end, on the real HID bus or the built-in simulated box.
// The terminal path touches no toolkit; the dialog is reached through a
// function that the executable supplies when it was built with one.
#pragma once

#include <functional>
#include <ostream>

// Runs the modal dialog on the current HID bus; returns the exit status.
using DialogRunner = std::function<int(int argc, char** argv)>;

struct ToolStreams {
    std::ostream& out;
    std::ostream& err;
    bool outIsTerminal = false;
};

// Returns the process's exit status: with --cli 0 succeeded, 1 a stage
// failed, 3 device not detected; 2 for a usage error; 0 after --help or
// --version. `runDialog` empty: this build has no dialog (then only --cli runs).
int ToolMain(int argc, char** argv, const ToolStreams& streams, const DialogRunner& runDialog);
