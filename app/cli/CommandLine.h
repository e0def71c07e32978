// The command line of zemk-r4b-update:
//   (no option)   the update dialog on the real HID bus
//   --cli         the same update pass in the terminal, without a display
//   --simulate    one built-in simulated box instead of the real HID bus
//   --help, -h    usage;  --version, -V  the version
#pragma once

#include <string>
#include <vector>

struct CommandLineOptions {
    bool cli = false;
    bool simulate = false;
    bool help = false;
    bool version = false;
};

struct ParsedCommandLine {
    CommandLineOptions options;
    std::string error;  // empty when the arguments were understood
};

// `arguments` are argv[1..]: the program name is not among them. An unknown
// option or a stray argument gives an error text that names it.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The --help text for the program named `program`.
std::string UsageText(const std::string& program);
