// --simulate: the HID bus of the process holds one built-in simulated box
// instead of the real devices, for as long as this object lives.
#pragma once

#include "sim/SimBus.h"

class BuiltInSimulation {
public:
    // One box running a main program older than the embedded one, serial
    // "SIM0001", that leaves the bus for 3 s after each restart (well within
    // the tool's re-open waits).
    BuiltInSimulation();

private:
    sim::ScopedSimBus m_bus;
};
