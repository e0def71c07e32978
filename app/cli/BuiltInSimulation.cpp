/*
 * Puts one simulated box, with its faults and link pacing, on the process's bus while this object
 * lives.
 */
#include "app/cli/BuiltInSimulation.h"

BuiltInSimulation::BuiltInSimulation(const SimulationSetup& setup) {
    m_bus->SetOutputPacing(setup.outputPacing);
    // An empty port lets the bus choose the box's port; otherwise the box is added on the port the
    // setup names.
    sim::SimBox& box = setup.port.empty() ? m_bus->AddBox(setup.config) : m_bus->AddBox(setup.config, setup.port);
    m_box = &box;
    for (const sim::Fault& fault : setup.faults) box.AddFault(fault);
}
