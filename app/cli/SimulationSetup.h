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
// microseconds on the real clock, 0..1000000). A fault naming a box beyond
// `setup.boxCount` is wrong too. False on the first text that
// is wrong; `error` then names it and says what is wrong.
bool ParseSimulationSetup(const std::vector<std::string>& faultTexts, const std::vector<std::string>& boxOptions,
                          SimulationSetup& setup, std::string& error);
