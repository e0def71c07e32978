// --cli --all, or --cli with --serial given several times: every chosen box
// of the current bus updated at once, each by a pass of its own (FleetRun.h),
// shown on a BoxBoard and summed up at the end as a table and, with
// --report, as JSON.
//
// Boxes with one serial number are told apart by their port; two that even
// the port cannot tell apart are both refused before anything is written.
// The release number is read (IICR) before the first request that changes a
// box, for the summary. A stop signal (Ctrl+C, SIGTERM, SIGHUP) ends the
// passes that have not yet changed their box; the others finish.
#pragma once

#include "app/fleet/FleetOptions.h"
#include "app/fleet/FleetRun.h"

class IPassSleepGuard;

namespace platform {
class StopSource;
}

// Returns 0 when every box succeeded; 1 when any failed, did not open, was
// refused or stopped, a box named with --serial is absent, or the report
// could not be written at the end; 2 when the report or a trace file cannot be
// created (before any box is touched); 3 when no target box is on the bus at all. `signals` null: not
// watched.
int RunSeveralBoxes(const FleetOptions& options, const FleetOutput& output, platform::StopSource* signals,
                    IPassSleepGuard& sleepGuard);
