// How every program of the tool starts: the command line read, --help and
// --version answered, and the bus set up the way the options ask (the real
// HID bus or the simulated one, a replayed box, the --serial filter, the
// wire trace, the stop signals) before the mode that was asked for runs on
// it. The dialog programs and the terminal's dispatch (app/cli) both start
// here; neither the fleet nor the terminal views know of it.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "app/launch/CommandLine.h"
#include "app/pass/ToolNames.h"
#include "platform/LineOrStop.h"
#include "platform/Terminal.h"

namespace platform {
class StopSource;
class TraceFile;
}  // namespace platform

struct ToolStreams {
    std::ostream& out;
    std::ostream& err;
    bool outIsTerminal = false;
    // --identify stops at a line read here; none: only on a stop signal.
    platform::InputHandle input = platform::StandardInput();
    // What a station's first line says stops it (platform::WayToStop()).
    platform::StopWay stopWay = platform::StopWay::CtrlC;
};

// What a mode is given once the bus is set up.
struct LaunchedMode {
    int argc;
    char** argv;
    const CommandLineOptions& options;
    const ToolStreams& streams;
    // With --cli: the stop signals, taken before any thread started; null
    // when their watcher could not start (they keep their usual effect).
    platform::StopSource* signals;
    // With --identify: raised by a stop signal; null when not watched.
    platform::StopRequest* stopRequest;
    // The one wire trace of a single box (--trace without several boxes);
    // null when none. Closed after the mode returns.
    platform::TraceFile* trace = nullptr;
};

struct ProgramModes {
    // The name the program gives itself in its usage errors, --help and
    // --version.
    std::string program = kToolProgram;
    // The --help text for `program`; empty: the command line's (UsageText).
    std::function<std::string(const std::string& program)> usage;
    // Called once the command line is understood, before anything is set
    // up: a reason the program does not take these options (a usage error,
    // said after the program's name), or empty.
    std::function<std::string(const CommandLineOptions&)> refuse;
    // Runs the mode the options ask for and returns the exit status.
    std::function<int(const LaunchedMode&)> run;
};

struct LaunchHooks {
    // The time stamps of --trace, in milliseconds; empty: since the program
    // started, on the steady clock.
    std::function<uint64_t()> traceClock;
};

// Returns the process's exit status: the mode's, or 0 for --help and
// --version, 2 for a usage error (also a trace file that cannot be created,
// a --sim-replay trace that cannot be read). With --sim-replay, a pass whose
// requests differ from the trace's prints the first difference and never
// exits 0. With --cli or --identify, call it before any other thread of the
// process starts (it takes the stop signals; see platform/StopSource.h).
int LaunchProgram(int argc, char** argv, const ToolStreams& streams, const ProgramModes& modes,
                  const LaunchHooks& hooks = {});
