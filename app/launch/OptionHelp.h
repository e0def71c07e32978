// The option lines of the three --help texts (the Linux program's, and the
// Windows console and dialog programs'), written once: each option's
// description is kept in one table, with the Windows words beside it where a
// Windows console says it otherwise (Ctrl+C, not a stop signal; the console,
// not the terminal).
#pragma once

#include <string>

enum class HelpOf {
    Linux,           // zemk-r4b-update (UsageText)
    WindowsConsole,  // zemk-r4b-update-cli.exe
    WindowsDialog,   // zemk-r4b-update.exe
};

// The options that `program` takes, one "  --option ARG      description"
// entry each, in the table's order; every line ends in '\n'.
std::string OptionLines(HelpOf program);
