#include "app/cli/BuiltInSimulation.h"

BuiltInSimulation::BuiltInSimulation(const SimulationSetup& setup) {
    m_bus->SetOutputPacing(setup.outputPacing);
    sim::SimBox& box = m_bus->AddBox(setup.config);
    for (const sim::Fault& fault : setup.faults) box.AddFault(fault);
}
