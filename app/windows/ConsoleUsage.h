// The --help text of zemk-r4b-update-cli.exe: the command line's, with what
// differs in a Windows console (the update runs without --cli; Ctrl+C and
// Ctrl+Break are the stops; a closed console cannot be held).
#pragma once

#include <string>

std::string ConsoleUsageText(const std::string& program);
