// The --help texts of the two Windows programs, in a Windows console's words
// (Ctrl+C and the console, no signals), each listing only what its program
// takes, within 80 columns. Their option lines come from the one option table
// that the Linux text uses too (app/launch/OptionHelp.h); the rest is theirs.
#pragma once

#include <string>

// zemk-r4b-update-cli.exe: the update runs without --cli; Ctrl+C and
// Ctrl+Break are the stops; a closed console cannot be held.
std::string ConsoleUsageText(const std::string& program);

// zemk-r4b-update.exe: the dialog's options only.
std::string DialogUsageText(const std::string& program);
