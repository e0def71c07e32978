// The command line of zemk-r4b-update:
//   (no option)        the update dialog on the real HID bus
//   --cli              the same update pass in the terminal, without a display
//   --simulate         one built-in simulated box instead of the real HID bus
//   --simulate=N       N built-in simulated boxes (SIM0001 ...), 1..64
//   --list             the boxes present, one line each, none opened
//   --status           each box's program, versions and release number; changes nothing
//   --doctor           why a box would not update: each check's finding and its fix; changes nothing
//   --serial SN        only the box with this serial number (dialog, --cli, --list);
//                      given several times (with --cli): exactly those boxes, in parallel
//   --all              with --cli: every target box on the bus, in parallel
//   --watch            with --cli: a station, every box present or arriving, until stopped (implies --all)
//   --skip-current     with several boxes: leave a box that holds this release and main program
//   --force            with several boxes: update every box (the default; not with --skip-current)
//   --report FILE      with several boxes: the summary as JSON in FILE
//   --log-dir DIR      with --cli: the device log files in folder DIR (default: the current one);
//                      with --doctor: the folder checked
//   --identify SN      blink that box's LED until Enter or Ctrl+C
//   --trace FILE       every HID report in both directions into FILE
//   --recover          a box found running its loader gets its main program through it
//   --sim-fault FAULT  a fault of the simulated box (repeatable; needs --simulate)
//   --sim-box OPTION   an option of the simulated box (repeatable; needs --simulate)
//   --sim-replay FILE  a box replayed from a wire trace on the simulated bus
//   --json             with --cli, --status, --list or --doctor: events as JSON lines on stdout, the text on stderr
//   --help, -h         usage;  --version, -V  the version and the built-in images
// A value follows its option as the next argument or after '=' (--trace=FILE).
#pragma once

#include <string>
#include <vector>

// The most boxes --simulate=N puts on the simulated bus.
constexpr unsigned kMaxSimulatedBoxes = 64;

struct CommandLineOptions {
    bool cli = false;
    bool simulate = false;
    bool help = false;
    bool version = false;
    bool list = false;
    bool status = false;                 // --status
    bool doctor = false;                 // --doctor
    bool recover = false;                // a box found running its loader is recovered, not refused
    std::string serial;                  // empty: the first box found; else the first --serial
    std::vector<std::string> serials;    // every --serial, in the order given
    bool all = false;                    // --all (also set by --watch)
    bool watch = false;                  // --watch
    bool force = false;                  // --force: accepted, does nothing more than the default
    bool skipCurrent = false;            // --skip-current
    bool json = false;                   // --json: standard output carries the events (app/events/)
    std::string report;                  // --report FILE; empty: none
    std::string logDir;                  // --log-dir DIR; empty: the current directory
    unsigned simulatedBoxes = 1;         // --simulate=N
    std::string identify;                // empty: no --identify
    std::string trace;                   // empty: no wire trace
    std::vector<std::string> simFaults;  // in the order given
    std::vector<std::string> simBoxOptions;
    std::string simReplay;  // empty: no replayed box

    // --all, or --serial more than once: every chosen box gets a pass of its
    // own, all at once.
    bool SeveralBoxes() const { return all || serials.size() > 1; }
};

struct ParsedCommandLine {
    CommandLineOptions options;
    std::string error;  // empty when the arguments were understood
};

// `arguments` are argv[1..]: the program name is not among them. An unknown
// option, a stray argument, a missing or empty value, an option given twice
// (--serial, --sim-fault and --sim-box are the repeatable ones; --simulate
// and --simulate=N are one option), or options that cannot go together - one
// that would have no effect beside the other among them - give an error text
// that names them. --help and --version, when the rest is sound, answer
// and leave the rest unused. The texts of --sim-fault and --sim-box are
// checked later (SimulationSetup.h); here only their presence.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The --help text for the program named `program`.
std::string UsageText(const std::string& program);
