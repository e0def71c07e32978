// The station (--cli --watch) run in-process on the current (virtual) clock
// until a stop request, with things done at given moments of the run: for
// the station's tests and the report samples (ReportSamples.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/tests/CliRun.h"
#include "app/fleet/FleetRun.h"
#include "app/launch/CommandLine.h"
#include "app/pass/PassProtection.h"
#include "sim/SimBox.h"

// A simulated box named `serial`, with its scripted arrivals and departures.
sim::BoxConfig StationBox(const std::wstring& serial, std::vector<sim::PresenceChange> changes = {});

// Something done at `atMs` of the run, on a thread of its own.
struct StationMoment {
    uint32_t atMs;
    std::function<void()> action;
};

// What a run may add: further stop requests (when, and the line they say)
// and the way to stop the station's first line names; the events of --json
// (null: none).
struct StationRunExtras {
    std::vector<std::pair<uint32_t, std::string>> laterStops;
    platform::StopWay stopWay = platform::StopWay::CtrlC;
    EventStream* events = nullptr;
};

// Runs the station with `parsed` until a stop request at `stopAtMs`; the
// moments come in their order, before or after the stop. `afterLook`:
// RunStation's, on the station's thread after each look at the bus.
CliRun RunStationUntil(const ParsedCommandLine& parsed, IPassSleepGuard& guard, uint32_t stopAtMs,
                       std::vector<StationMoment> moments = {},
                       const std::function<void(const FleetRun&)>& afterLook = {}, const StationRunExtras& extras = {});
