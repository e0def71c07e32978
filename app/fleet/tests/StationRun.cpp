/*
 * Runs the station in-process on the current clock while a helper thread plays out the timed
 * moments. The stop at stopAtMs and any later stops join the moments, which fire in time order, so
 * the first stop ends RunStation; the caller then waits until every moment has fired before
 * joining the thread.
 */
#include "app/fleet/tests/StationRun.h"

#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>

#include "app/cli/ToolMain.h"
#include "app/fleet/Station.h"
#include "platform/Clock.h"

sim::BoxConfig StationBox(const std::wstring& serial, std::vector<sim::PresenceChange> changes) {
    sim::BoxConfig config;
    config.path = L"sim:1209:0001:" + serial;
    config.serialNumber = serial;
    config.presenceChanges = std::move(changes);
    return config;
}

CliRun RunStationUntil(const ParsedCommandLine& parsed, IPassSleepGuard& guard, uint32_t stopAtMs,
                       std::vector<StationMoment> moments, const std::function<void(const FleetRun&)>& afterLook,
                       const StationRunExtras& extras) {
    FleetStop stop;
    moments.push_back(StationMoment{stopAtMs, [&stop] { stop.Request("Received SIGINT"); }});
    for (const auto& [atMs, why] : extras.laterStops) {
        moments.push_back(StationMoment{atMs, [&stop, why] { stop.Request(why); }});
    }
    // The stable sort keeps moments with equal times in their given order, so a caller's moment at
    // stopAtMs runs before that stop.
    std::stable_sort(moments.begin(), moments.end(),
                     [](const StationMoment& a, const StationMoment& b) { return a.atMs < b.atMs; });
    // This registration happens before the thread starts; the ClockThreadExit inside the thread
    // pairs with it.
    platform::CurrentClock().AddThread();
    std::atomic<bool> allDone{false};
    std::thread stopper([&moments, &allDone] {
        const platform::ClockThreadExit exit;
        uint32_t now = 0;
        for (const StationMoment& moment : moments) {
            // Sleeps only the gap since the previous moment: moments at 3000 and 5000 sleep 3000,
            // then 2000.
            platform::Sleep(moment.atMs - now);
            now = moment.atMs;
            moment.action();
        }
        allDone = true;
    });
    std::ostringstream out, err;
    CliRun run;
    run.status = RunStation(FleetOptionsOf(parsed.options),
                            FleetOutput{out, err, false, {}, extras.stopWay, extras.events}, stop, guard, afterLook);
    // A station that ended before the last moment (refused at its start)
    // lets the clock run on to it.
    while (!allDone) platform::Sleep(kArrivalPollMs);
    stopper.join();
    run.out = out.str();
    run.err = err.str();
    return run;
}
