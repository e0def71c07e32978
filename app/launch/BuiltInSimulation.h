// --simulate: the HID bus of the process holds one built-in simulated box
// instead of the real devices, for as long as this object lives.
#pragma once

#include <string>

#include "app/launch/SimulationSetup.h"
#include "sim/SimBus.h"

class BuiltInSimulation {
public:
    // The box of `setup` with its faults, behind a link paced as it says.
    explicit BuiltInSimulation(const SimulationSetup& setup = {});

    // A replayed box (--sim-replay): the first difference from the trace;
    // empty when the tool sent every recorded request and nothing else.
    std::string ReplayDifference() const { return m_box->ReplayDifference(); }

private:
    sim::ScopedSimBus m_bus;
    sim::SimBox* m_box = nullptr;
};
