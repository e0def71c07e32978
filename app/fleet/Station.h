// --cli --watch: a station that waits for boxes. Every target box on the bus
// at the start, and every one that arrives later, gets a pass of its own
// (FleetRun.h) as soon as it is listed, beside the others. A box is known by
// its identity (platform::HidBoxIdentity: bus and port): one that leaves and
// returns during its pass (its restarts, or a loose cable) stays in that
// pass, whose own re-open waits take it back; the station never starts a
// second pass for it. Its row keeps the result until the box leaves the bus;
// a box that comes back after that is a new arrival.
//
// The bus is looked at every kArrivalPollMs on the current clock. A stop
// request (Ctrl+C, SIGTERM, SIGHUP) starts no new pass, ends the passes that
// have not yet sent a request that changes their box, waits for the others
// (saying which) and ends with the summary and --report of every box seen.
// The --report file is written before the first look at the bus and again,
// whole, as each box's row gets its result (FleetRun::RewriteReport).
#pragma once

#include <cstdint>
#include <functional>

#include "app/fleet/FleetOptions.h"
#include "app/fleet/FleetRun.h"
#include "app/fleet/FleetStop.h"

class IPassSleepGuard;

// How often the station lists the bus for arrivals and departures.
constexpr uint32_t kArrivalPollMs = 500;

// Returns 0 when every box seen succeeded or was up to date; 1 when any
// failed, did not open (a box whose trace file cannot be created is not
// opened), was refused or was stopped before its changes, or the report could
// not be written at the stop; 2 when the report cannot be written at the start
// (nothing is touched); 3 when no target box was seen before the stop.
// `afterLook`, if given, is called on the station's own thread after each look
// at the bus, with the run (soak tests and benchmarks read its figures there
// and may request the stop).
int RunStation(const FleetOptions& options, const FleetOutput& output, FleetStop& stop, IPassSleepGuard& sleepGuard,
               const std::function<void(const FleetRun&)>& afterLook = {});
