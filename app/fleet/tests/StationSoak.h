// A station that runs all day, shortened on the virtual clock: several
// simulated boxes come and go a thousand times through one --watch --trace
// run (RunStation, as the command line runs it). Most passes end early - a
// box found in its loader (refused without --recover), a box that does not
// answer VER, a box pulled out during its first stage, a box whose loader
// transfer fails its CRC - and a few are whole passes (each such box comes
// back afterwards holding this release: up to date).
//
// The arrivals come in rounds of kSoakRoundMs: every box of a round arrives
// at its start and leaves before its end, so that between rounds no pass
// runs; the figures (platform/ProcessFigures.h and the run's pass threads)
// are taken there, on the station's own thread, once after the first passes
// and once after the last, and the stop is requested then. A run that frees
// what each pass took keeps the figures flat between the two.
//
// For the soak test and the benchmark of many boxes. Needs the virtual clock,
// a fresh current directory (trace and log files, the report) and the
// caller's firmware images (the simulated boxes take any).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ProcessFigures.h"

class IPassSleepGuard;

constexpr uint32_t kSoakRoundMs = 5000;

struct StationSoakPlan {
    size_t passes = 1000;     // the station stops at the first quiet moment after this many
    size_t firstPasses = 50;  // the first figures: at the first quiet moment after this many
    size_t wholePasses = 3;   // boxes that get one whole pass each (then come back up to date)
};

struct StationSoakFigures {
    size_t passes = 0;           // passes started when the figures were taken
    size_t passThreadsHeld = 0;  // FleetRun::PassThreadsHeld
    platform::ProcessFigures process;
};

struct StationSoakResult {
    int status = -1;  // RunStation's
    std::optional<StationSoakFigures> first;
    std::optional<StationSoakFigures> last;  // none: the station did not get that far
    // The rows at the last figures, and the bytes their strings took on the
    // heap, on average (StringHeapBytes).
    size_t rows = 0;
    double rowStringBytes = 0;
    std::string report;  // the --report file's text
    std::string err;     // the station's remarks (its lines are not kept)
};

StationSoakResult RunStationSoak(const StationSoakPlan& plan, IPassSleepGuard& sleepGuard);

struct BoxPassRecord;
// The heap bytes of the record's strings: each string's capacity and its
// terminator, for a string longer than fits in the string object itself.
size_t StringHeapBytes(const BoxPassRecord& record);
