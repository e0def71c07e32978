// Runs the program's entry logic in-process, as the executable would, and
// keeps what it printed.
#pragma once

#include <string>
#include <vector>

#include "app/cli/ToolMain.h"
#include "app/cli/tests/TextChecks.h"
#include "platform/Terminal.h"

struct CliRun {
    int status = -1;
    std::string out, err;
};

// `arguments` without the program name. `input`: what --identify reads.
CliRun RunCli(std::vector<std::string> arguments, const ToolHooks& hooks = {}, platform::InputHandle input = {});
// As RunCli, with standard output a terminal (redrawn lines, the board's table).
CliRun RunCliOnTerminal(std::vector<std::string> arguments, const ToolHooks& hooks = {});
