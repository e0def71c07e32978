// The terminal program's dispatch: after the program has started
// (app/launch: the command line, the bus), runs the mode asked for - the
// update dialog, one update in the terminal (app/terminal), several boxes or
// the station (app/fleet), the box listing, the boxes' status or the LED
// identification (app/inspect), or the checks of --doctor (app/doctor). The terminal modes touch no toolkit; the
// dialog is reached through a function that the executable supplies when it
// was built with one.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "app/fleet/FleetOptions.h"
#include "app/launch/CommandLine.h"
#include "app/launch/ProgramLaunch.h"
#include "app/pass/ToolNames.h"
#include "app/pass/UpdatePass.h"

class IPassSleepGuard;
class IUpdatePassObserver;

namespace platform {
class DoctorProbe;
}

// Runs the modal dialog on the current HID bus, its passes run with
// `passOptions` (--recover); returns the exit status.
using DialogRunner = std::function<int(int argc, char** argv, const UpdatePassOptions& passOptions)>;

// What a test or another program replaces.
struct ToolHooks {
    // Keeps the machine awake during a --cli pass (--doctor asks for it
    // once); null: logind's inhibitor.
    IPassSleepGuard* sleepGuard = nullptr;
    // Also told every report of a --cli pass, after the tool's own observers.
    IUpdatePassObserver* passObserver = nullptr;
    // The time stamps of --trace, in milliseconds; empty: since the program
    // started, on the steady clock.
    std::function<uint64_t()> traceClock;
    // The name the program gives itself in its usage errors and --version.
    std::string program = kToolProgram;
    // The system's checks of --doctor; null: the platform's own.
    platform::DoctorProbe* doctorProbe = nullptr;
};

// What the several-box modes take of the command line.
FleetOptions FleetOptionsOf(const CommandLineOptions& options);

// Returns the process's exit status: 0 succeeded (also --help, --version,
// --list with boxes, --status with every box read, --identify, --doctor
// with nothing that blocks an update), 1 a stage failed (--status: a box
// could not be read; --doctor: something blocks an update), 2 usage error (also a
// trace file that cannot be created, a --sim-replay trace that cannot be
// read), 3 device not detected (also --doctor; no box, no box
// with the serial number asked for, or a box that could not be opened).
// With --sim-replay, a pass whose requests differ from the trace's prints the
// first difference and never exits 0.
// `runDialog` empty: this build has no dialog (then only the terminal modes run).
// With --cli or --identify, call it before any other thread of the process
// starts (it takes the stop signals; see platform/StopSource.h).
int ToolMain(int argc, char** argv, const ToolStreams& streams, const DialogRunner& runDialog,
             const ToolHooks& hooks = {});
