// --simulate: the HID bus of the process holds one built-in simulated box
// instead of the real devices, for as long as this object lives.
#pragma once

#include "app/cli/SimulationSetup.h"
#include "sim/SimBus.h"

class BuiltInSimulation {
public:
    // The box of `setup` with its faults, behind a link paced as it says.
    explicit BuiltInSimulation(const SimulationSetup& setup = {});

private:
    sim::ScopedSimBus m_bus;
};
