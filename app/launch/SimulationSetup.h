// What --simulate builds: the built-in simulated box, its faults and its link,
// as given by --sim-fault and --sim-box.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "sim/SimBox.h"

struct SimulationSetup {
    // One box running a main program older than the embedded one, serial
    // "SIM0001", that leaves the bus for 3 s after each restart (well within
    // the tool's re-open waits).
    sim::BoxConfig config = DefaultBoxConfig();
    std::vector<sim::Fault> faults;  // in the order given
    // --simulate=N: that many boxes like `config`, serials SIM0001, SIM0002 ...
    // on ports 1, 2 ...; a fault that names its box goes to that box only,
    // the others to every box. Set before ParseSimulationSetup.
    unsigned boxCount = 1;
    // Box options that name their box ("SIM0002:arrive@5000"): applied to
    // that box's config after `config`'s, in the order given. Checked.
    struct BoxOnlyOption {
        unsigned box = 1;  // 1-based, as SIM0001 = 1
        std::string text;  // without the box
    };
    std::vector<BoxOnlyOption> boxOnlyOptions;
    // Output pacing of the bus (SimBus::SetOutputPacing); zero: none.
    std::chrono::microseconds outputPacing{0};
    // The port the box sits on; empty: the bus's first free one.
    std::wstring port;

    static sim::BoxConfig DefaultBoxConfig();
};

// Fills `setup` from the texts of --sim-fault (sim::ParseFaultText syntax)
// and --sim-box. Box options: those of sim::ParseBoxOption ("loader",
// "main"), and for benchmarks and tests "departure=MS" (time off the bus
// after each restart, 0..600000 ms) and "pacing=US" (one output report per US
// microseconds on the real clock, 0..1000000). "arrive@MS" and "leave@MS"
// script the box's arrivals on and departures from the bus. "BOX:" in front
// (SIM0002: or 2:) names the one box an option of sim::ParseBoxOption is for.
// A fault or an option naming a box beyond
// `setup.boxCount` is wrong too. False on the first text that
// is wrong; `error` then names it and says what is wrong.
bool ParseSimulationSetup(const std::vector<std::string>& faultTexts, const std::vector<std::string>& boxOptions,
                          SimulationSetup& setup, std::string& error);
