// The command line of zemk-r4b-update:
//   (no option)        the update dialog on the real HID bus
//   --cli              the same update pass in the terminal, without a display
//   --simulate         one built-in simulated box instead of the real HID bus
//   --list             the boxes present, one line each, none opened
//   --status           each box's program, versions and release number; changes nothing
//   --serial SN        only the box with this serial number (dialog, --cli, --list)
//   --identify SN      blink that box's LED until Enter or Ctrl+C
//   --trace FILE       every HID report in both directions into FILE
//   --sim-fault FAULT  a fault of the simulated box (repeatable; needs --simulate)
//   --sim-box OPTION   an option of the simulated box (repeatable; needs --simulate)
//   --help, -h         usage;  --version, -V  the version and the built-in images
// A value follows its option as the next argument or after '=' (--trace=FILE).
#pragma once

#include <string>
#include <vector>

struct CommandLineOptions {
    bool cli = false;
    bool simulate = false;
    bool help = false;
    bool version = false;
    bool list = false;
    bool status = false;
    std::string serial;                  // empty: the first box found
    std::string identify;                // empty: no --identify
    std::string trace;                   // empty: no wire trace
    std::vector<std::string> simFaults;  // in the order given
    std::vector<std::string> simBoxOptions;
};

struct ParsedCommandLine {
    CommandLineOptions options;
    std::string error;  // empty when the arguments were understood
};

// `arguments` are argv[1..]: the program name is not among them. An unknown
// option, a stray argument, a missing or empty value, a single-valued option
// given twice or options that cannot go together give an error text that
// names them. The texts of --sim-fault and --sim-box are checked later
// (SimulationSetup.h); here only their presence.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The --help text for the program named `program`.
std::string UsageText(const std::string& program);
