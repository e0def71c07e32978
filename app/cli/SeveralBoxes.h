// --cli --all, or --cli with --serial given several times: every chosen box
// of the current bus updated at once, each by a pass of its own (UpdatePass
// with its own CDevice, lock, log file and, with --trace, trace file) on a
// thread of its own, so that one box's failure, departure or hang never
// stops or slows the others. Shown by a BoxBoard; summed up at the end as a
// table and, with --report, as JSON.
//
// Boxes with one serial number are told apart by their port; two that even
// the port cannot tell apart are both refused before anything is written.
// The release number is read (IICR) before the first request that changes a
// box, for the summary. A stop signal (Ctrl+C, SIGTERM, SIGHUP) ends the
// passes that have not yet changed their box; the others finish.
#pragma once

#include <ostream>

#include "app/cli/CommandLine.h"

class IPassSleepGuard;

namespace platform {
class StopSource;
}

// Returns 0 when every box succeeded; 1 when any failed, did not open, was
// refused or stopped, a box named with --serial is absent, or the report
// could not be written; 2 when a trace file cannot be created (before any box
// is touched); 3 when no target box is on the bus at all. `signals` null: not
// watched.
int RunSeveralBoxes(const CommandLineOptions& options, std::ostream& out, std::ostream& err, bool terminal,
                    platform::StopSource* signals, IPassSleepGuard& sleepGuard);
